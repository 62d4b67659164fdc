// A file held in memory, read and patched as one on disk is. It can stop as
// a killed process does, after a number of writes and half-way through the
// next, or refuse to grow past a capacity, as a full disk does; it records
// every write, cut and sync that reached it, for replaying power cuts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CrashStates.h"
#include "io/PatchTarget.h"

class CMemoryFile final : public CPatchTarget {
public:
    struct Stop {
        std::size_t writes;  // done in full before the stop
        bool halfOfNext;     // and the first half of the next one
    };

    explicit CMemoryFile(Bytes bytes) : m_bytes(std::move(bytes)) {}

    void StopAfter(Stop stop) { m_stop = stop; }
    void LimitTo(std::uint64_t capacity) { m_capacity = capacity; }
    // The `sync`-th sync (counted from 1) fails, as a device that does not confirm it.
    void FailSync(std::size_t sync) { m_failSync = sync; }
    std::size_t SyncsTried() const { return m_syncsTried; }
    const Bytes& Contents() const { return m_bytes; }
    bool Stopped() const { return m_stopped; }
    std::size_t Writes() const { return m_writes; }
    // What reached the file, in order.
    const std::vector<FileOp>& Log() const { return m_log; }

    std::uint64_t Size() const override { return m_bytes.size(); }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override {
        if (offset > m_bytes.size() || size > m_bytes.size() - offset) return false;
        if (size > 0) std::memcpy(out, m_bytes.data() + offset, size);
        return true;
    }

    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        std::size_t allowed = size;
        if (!Begin(allowed)) return false;
        if (offset >= m_capacity) return false;
        const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(allowed, m_capacity - offset));
        if (m_bytes.size() < offset + fits) m_bytes.resize(static_cast<std::size_t>(offset + fits));
        if (fits > 0) std::memcpy(m_bytes.data() + offset, data, fits);
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (fits > 0) m_log.push_back({FileOp::Write, offset, Bytes(bytes, bytes + fits)});
        return !m_stopped && fits == size;
    }
    bool Truncate(std::uint64_t size) override {
        std::size_t allowed = 1;
        if (!Begin(allowed) || allowed == 0) return false;  // half a cut is none
        if (size > m_capacity) return false;
        m_bytes.resize(static_cast<std::size_t>(size));
        m_log.push_back({FileOp::Truncate, size, {}});
        return true;
    }
    bool SyncNow() override {
        if (m_stopped) return false;
        if (++m_syncsTried == m_failSync) return false;
        m_log.push_back({FileOp::Sync, 0, {}});
        return true;
    }

private:
    // Counts a write; false when the file has stopped before it. `size` is
    // what of it may still be done.
    bool Begin(std::size_t& size) {
        if (m_stopped) return false;
        if (m_stop && m_writes == m_stop->writes) {
            m_stopped = true;
            if (!m_stop->halfOfNext) return false;
            size /= 2;
            return true;
        }
        ++m_writes;
        return true;
    }

    Bytes m_bytes;
    std::vector<FileOp> m_log;
    std::optional<Stop> m_stop;
    std::uint64_t m_capacity = ~std::uint64_t{0};
    std::size_t m_writes = 0;
    std::size_t m_failSync = 0, m_syncsTried = 0;
    bool m_stopped = false;
};

// Calls `attempt(stop, finished)` with a stop after 0, 1, 2, ... writes, each
// whole and then with half of the next, each traced, until an attempt sets
// `finished` (it met no stop: the operation made all its writes) or fails
// fatally.
template <class Attempt>
void AtEachStop(Attempt&& attempt) {
    bool finished = false;
    for (std::size_t writes = 0;; ++writes) {
        for (const bool half : {false, true}) {
            SCOPED_TRACE("stopped after " + std::to_string(writes) + (half ? " and a half" : "") + " writes");
            attempt(CMemoryFile::Stop{writes, half}, finished);
            if (finished || ::testing::Test::HasFatalFailure()) return;
        }
    }
}
