// Frames prepared ahead of the thread that exports them.
//
// The export takes frames 0, 1, 2, ... in order, one at a time, from a ring
// of pixel buffers that the caller owns (the host's colour maps). Workers
// fill the next buffers meanwhile, each frame into the buffer k modulo the
// ring's size, so at most that many frames exist at once whatever the frame
// count, and what frame k holds does not depend on which worker made it.
// With no worker, Take fills the one buffer on the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tool {

// The processors this process may run on (at least 1).
int ProcessorsAvailable();

class FramePipeline {
public:
    // Fills `pixels` with frame k; false with a reason in `error`. Called on
    // worker threads, several at once, so it must not share state unguarded.
    using Prepare = std::function<bool(int frame, std::uint32_t* pixels, std::string& error)>;

    // The buffers to fill in turn: one for no worker, workers + 1 otherwise
    // (each worker filling one while the export holds another).
    static int BuffersFor(int workers) { return workers + 1; }

    FramePipeline(std::vector<std::uint32_t*> buffers, int frames, int workers, Prepare prepare);
    ~FramePipeline();  // waits for the workers; frames they were preparing are dropped
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Frame k, the one after the last taken: the index of its buffer, or -1
    // with the reason in `error` when it could not be prepared (workers then
    // start no further frame). What the preparation threw, Take throws.
    int Take(int frame, std::string& error);
    // The export is done with the frame last taken: its buffer may be refilled.
    void Done(int frame);

private:
    enum class State { Free, Filling, Ready, Failed };
    struct Slot {
        State state = State::Free;
        int frame = -1;
        std::string error;
        std::exception_ptr thrown;
    };

    void Work();
    void Stop();  // ends the workers once their frame in hand is done
    std::size_t SlotOf(int frame) const { return static_cast<std::size_t>(frame) % m_buffers.size(); }

    const std::vector<std::uint32_t*> m_buffers;
    const int m_frames;
    const Prepare m_prepare;

    std::mutex m_mutex;
    std::condition_variable m_slotFree;   // workers wait for it
    std::condition_variable m_slotDone;   // the export waits for it
    std::vector<Slot> m_slots;
    int m_next = 0;         // the next frame a worker takes
    bool m_stop = false;    // a frame failed, or the export is over
    std::vector<std::thread> m_workers;
};

}  // namespace tool
