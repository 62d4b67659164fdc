// An export's output held in memory, as the module's file behaves on a
// device that fills or fails: bytes beyond `capacity` are refused, and so is
// every write from the `failFrom`-th on (a device that stops taking them),
// and the `failBarrier`-th barrier (a sync that the device does not
// confirm). Like the module's file, it remembers its first failure and
// tries nothing after it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Files.h"
#include "io/StreamOutput.h"

class CMemoryOutput final : public CStreamOutput {
public:
    struct Device {
        Bytes bytes;  // what reached it
        std::uint64_t capacity = std::numeric_limits<std::uint64_t>::max();
        std::size_t failFrom = std::numeric_limits<std::size_t>::max();  // writes that succeed before it fails
        std::size_t failBarrier = std::numeric_limits<std::size_t>::max();  // counted from 1
        std::size_t writes = 0;
        std::size_t barriers = 0;  // that succeeded
        std::size_t barriersTried = 0;
        bool discarded = false;    // the output was closed and what its opening created removed
    };

    explicit CMemoryOutput(Device& device) : m_device(device) {}

    void Barrier() override {
        if (m_failed) return;
        if (++m_device.barriersTried == m_device.failBarrier) m_failed = true;
        else ++m_device.barriers;
    }
    void Flush() override {}
    bool Failed() const override { return m_failed; }
    bool Close() override { return !m_failed; }
    void Discard() override { m_device.discarded = true; }

protected:
    void Take(const void* data, std::size_t size) override {
        if (m_failed || size == 0) return;
        if (m_device.writes++ >= m_device.failFrom) {
            m_failed = true;
            return;
        }
        const std::uint64_t at = Position();
        const std::uint64_t room = at < m_device.capacity ? m_device.capacity - at : 0;
        const auto fits = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
        if (m_device.bytes.size() < at + fits) m_device.bytes.resize(static_cast<std::size_t>(at + fits));
        if (fits > 0) std::memcpy(m_device.bytes.data() + at, data, fits);
        if (fits < size) m_failed = true;
    }

private:
    Device& m_device;
    bool m_failed = false;
};
