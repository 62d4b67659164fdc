// Where an in-place change of a file goes: bytes written at an offset, a cut
// to a length, and a sync that puts them on the device. A file on disk, or
// a model of one that a test stops or fills at any write.
#pragma once

#include <cstddef>
#include <cstdint>

class CPatchTarget {
public:
    CPatchTarget(const CPatchTarget&) = delete;
    CPatchTarget& operator=(const CPatchTarget&) = delete;

    // Each answers false when the change did not (wholly) reach the target.
    virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    virtual bool Truncate(std::uint64_t size) = 0;
    // Puts the changes so far on the device. A sync that failed is final:
    // the system may have dropped what it could not write, so that a later
    // sync would succeed without it; every later one answers false untried.
    bool Sync() {
        if (!m_syncFailed && !SyncNow()) m_syncFailed = true;
        return !m_syncFailed;
    }
    // Whether a sync failed: what the target holds on the device is not known.
    bool SyncFailed() const { return m_syncFailed; }
    // The C library's error number (errno) of the last change that failed;
    // 0 when the target does not say.
    virtual int LastError() const { return 0; }

protected:
    CPatchTarget() = default;
    ~CPatchTarget() = default;  // never deleted through this base
    // The sync itself.
    virtual bool SyncNow() = 0;

private:
    bool m_syncFailed = false;
};
