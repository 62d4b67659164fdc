// A writer's bytes put into a file changed in place, only where the file
// differs from them: differing bytes close together leave in one write
// (with the file's own bytes between them), bytes from `compareBelow` on
// are appended as they come, and every write is at most 1 MiB, so that
// what is held stays small whatever is written. A barrier sends what is
// pending and syncs the file, when anything reached it since the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/ByteSink.h"
#include "io/PatchTarget.h"

class CPatchWriter final : public CByteSink {
public:
    // Bytes within this distance of a pending change go out with it: a
    // sector, so that the changes of one sector leave in one write.
    static constexpr std::uint64_t kJoinGap = 512;
    static constexpr std::size_t kMostPending = std::size_t{1} << 20;
    static constexpr std::size_t kStage = std::size_t{64} << 10;  // bytes compared at once

    // The writer's bytes below `compareBelow` are compared with what `file`
    // holds there.
    CPatchWriter(CPatchTarget& file, std::uint64_t compareBelow) : m_file(file), m_compareBelow(compareBelow) {}

    void Barrier() override;

    // Sends what is pending; false once any write or sync has failed, after
    // which nothing more is tried.
    bool Finish();
    // Whether anything reached the file.
    bool Changed() const { return m_changed; }

protected:
    void Take(const void* data, std::size_t size) override;
    void MoveTo(std::uint64_t offset) override;

private:
    std::uint64_t RunEnd() const { return m_runStart + m_run.size(); }
    void Process();
    void Place(std::uint64_t at, const unsigned char* data, std::size_t size);
    void Compare(std::uint64_t at, const unsigned char* data, std::size_t size);
    void Change(std::uint64_t at, const unsigned char* data, std::size_t size);
    void Keep(std::uint64_t at, const unsigned char* data, std::size_t size);
    void Append(std::uint64_t at, const unsigned char* data, std::size_t size);
    void Send();

    CPatchTarget& m_file;
    std::uint64_t m_compareBelow;
    std::uint64_t m_runStart = 0;
    std::vector<unsigned char> m_run;   // to be written at m_runStart
    std::vector<unsigned char> m_kept;  // the file's bytes right after the run, already as written
    std::vector<unsigned char> m_held;  // the file's bytes under a write
    std::unique_ptr<unsigned char[]> m_stage{new unsigned char[kStage]};  // the writer's bytes not yet placed
    std::size_t m_staged = 0;     // of them
    std::uint64_t m_stagedAt = 0;  // where the first goes
    bool m_ok = true;
    bool m_changed = false;
    bool m_unsynced = false;  // written since the last barrier
};
