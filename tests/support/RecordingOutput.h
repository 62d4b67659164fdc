// An export's output held in memory that records what the module's writes
// would hand the system: each run of bytes up to a flush, a seek or a
// barrier as one write at its offset, and each barrier as a sync.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CrashStates.h"
#include "io/StreamOutput.h"

class CRecordingOutput final : public CStreamOutput {
public:
    explicit CRecordingOutput(std::vector<FileOp>& log) : m_log(log) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_pending.insert(m_pending.end(), bytes, bytes + size);
    }
    void SeekTo(std::uint64_t offset) override {
        Flush();
        m_at = offset;
    }
    void Barrier() override {
        Flush();
        m_log.push_back({FileOp::Sync, 0, {}});
    }
    void Flush() override {
        if (m_pending.empty()) return;
        m_log.push_back({FileOp::Write, m_at, m_pending});
        m_at += m_pending.size();
        m_pending.clear();
    }
    bool Failed() const override { return false; }
    bool Close() override {
        Flush();
        return true;
    }

private:
    std::vector<FileOp>& m_log;
    std::vector<unsigned char> m_pending;
    std::uint64_t m_at = 0;
};
