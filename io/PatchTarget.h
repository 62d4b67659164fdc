// A file changed in place: its bytes read, written at offsets, cut to a
// length, and synced, through the one object that reads them, so that what
// is read is what the changes left. A file on disk (File.h), or a model of
// one that a test stops or fills at any write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/ByteSource.h"

class CPatchTarget : public CByteSource {
public:
    // Each answers false when the change did not (wholly) reach the target;
    // Size() and Read() show what the changes left.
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
    // The sync itself.
    virtual bool SyncNow() = 0;

private:
    bool m_syncFailed = false;
};
