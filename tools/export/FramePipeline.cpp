/*
 * Hands numbered frames from worker threads to one consumer in order, through a ring of slots
 * guarded by one mutex. A slot goes from Free to Filling, then to Ready or Failed, and only Done
 * frees it again, so a frame taken without its Done stalls the ring when it comes round to that
 * slot. Pixels are written with the mutex released: the slot's state alone says whose the buffer
 * is.
 */
#include "tools/export/FramePipeline.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace tool {

int ProcessorsAvailable() {
#if defined(__linux__)
    // The processors of this process's affinity (taskset, containers), not
    // all those of the machine.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        // Each step clears the lowest set bit: a mask of 1011 gives 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#endif
    // hardware_concurrency may answer 0 when the number is not known.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

FramePipeline::FramePipeline(std::vector<std::uint32_t*> buffers, int frames, int workers, Prepare prepare)
    : m_buffers(std::move(buffers)), m_frames(frames), m_prepare(std::move(prepare)), m_slots(m_buffers.size()) {
    m_workers.reserve(static_cast<std::size_t>(workers));
    try {
        for (int k = 0; k < workers; ++k) m_workers.emplace_back(&FramePipeline::Work, this);
    } catch (...) {  // no further thread to start: end those started, as no destructor will
        Stop();
        throw;
    }
}

FramePipeline::~FramePipeline() { Stop(); }

void FramePipeline::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a worker between its test and its sleep cannot miss the
        // wake-up.
        m_stop = true;
    }
    m_slotFree.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

void FramePipeline::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // m_next is read afresh at each wake, as another worker may have taken that frame
        // meanwhile.
        m_slotFree.wait(lock, [this] {
            return m_stop || m_next >= m_frames || m_slots[SlotOf(m_next)].state == State::Free;
        });
        if (m_stop || m_next >= m_frames) return;
        const int frame = m_next++;
        Slot& slot = m_slots[SlotOf(frame)];
        slot = {State::Filling, frame, {}, {}};
        lock.unlock();

        std::string error;
        std::exception_ptr thrown;
        bool ok = false;
        try {
            ok = m_prepare(frame, m_buffers[SlotOf(frame)], error);
        } catch (...) {
            // An exception leaving the thread's function would end the process, so the slot
            // carries it to Take.
            thrown = std::current_exception();
        }

        lock.lock();
        slot.state = ok ? State::Ready : State::Failed;
        slot.error = std::move(error);
        slot.thrown = thrown;
        // Frames before this one are all taken already and finish; none after.
        if (!ok) m_stop = true;
        m_slotDone.notify_all();
    }
}

int FramePipeline::Take(int frame, std::string& error) {
    if (m_workers.empty()) return m_prepare(frame, m_buffers.front(), error) ? 0 : -1;
    std::unique_lock lock(m_mutex);
    Slot& slot = m_slots[SlotOf(frame)];
    // With three buffers, frame 5 waits on the slot that frame 2 used. After a failure, take no
    // later frame: it may never be started, and this wait would not end.
    m_slotDone.wait(lock, [&] { return slot.frame == frame && (slot.state == State::Ready || slot.state == State::Failed); });
    if (slot.thrown) std::rethrow_exception(slot.thrown);
    if (slot.state == State::Failed) return error = slot.error, -1;
    return static_cast<int>(SlotOf(frame));
}

void FramePipeline::Done(int frame) {
    if (m_workers.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        m_slots[SlotOf(frame)].state = State::Free;
    }
    m_slotFree.notify_all();
}

}  // namespace tool
