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

    void Barrier() override {
        Flush();
        m_log.push_back({FileOp::Sync, 0, {}});
    }
    void Flush() override {
        if (!m_pending.empty()) m_log.push_back({FileOp::Write, Position() - m_pending.size(), m_pending});
        m_pending.clear();
    }
    bool Failed() const override { return false; }
    bool Close() override {
        Flush();
        return true;
    }

protected:
    void Take(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_pending.insert(m_pending.end(), bytes, bytes + size);
    }
    void MoveTo(std::uint64_t) override { Flush(); }

private:
    std::vector<FileOp>& m_log;
    std::vector<unsigned char> m_pending;  // the bytes just before Position()
};
