#include "io/PatchWriter.h"

#include <algorithm>

void CPatchWriter::Take(const void* data, std::size_t size) {
    // The writer's bytes come a field at a time: they are gathered, and
    // compared with the file a block at a time.
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (m_staged + size > kStage) Process();
    if (size >= kStage) return Place(Position(), bytes, size);
    if (m_staged == 0) m_stagedAt = Position();
    std::copy_n(bytes, size, m_stage.get() + m_staged);
    m_staged += size;
}

void CPatchWriter::Process() {
    if (m_staged == 0) return;
    Place(m_stagedAt, m_stage.get(), m_staged);
    m_staged = 0;
}

void CPatchWriter::Place(std::uint64_t at, const unsigned char* bytes, std::size_t size) {
    if (at < m_compareBelow) {
        const auto compared = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_compareBelow - at));
        Compare(at, bytes, compared);
        bytes += compared;
        size -= compared;
        at += compared;
    }
    if (size > 0) Append(at, bytes, size);
}

void CPatchWriter::MoveTo(std::uint64_t) {
    Process();
    Send();
}

void CPatchWriter::Barrier() {
    Process();
    Send();
    if (m_ok && m_unsynced) m_ok = m_file.Sync();
    m_unsynced = false;
}

bool CPatchWriter::Finish() {
    Process();
    Send();
    return m_ok;
}

void CPatchWriter::Compare(std::uint64_t at, const unsigned char* data, std::size_t size) {
    m_held.resize(size);
    if (size > 0 && !m_file.Read(at, m_held.data(), size)) return Change(at, data, size);
    // Stretches the file already holds, and clusters of changes no further
    // apart than kJoinGap (with the bytes between them), in turn.
    const unsigned char* held = m_held.data();
    for (std::size_t k = 0; k < size;) {
        const std::size_t first =
            static_cast<std::size_t>(std::mismatch(held + k, held + size, data + k).first - held);
        if (first > k) Keep(at + k, data + k, first - k);
        if (first == size) break;
        std::size_t last = first;
        for (std::size_t e = first + 1; e < size && e - last <= kJoinGap; ++e)
            if (held[e] != data[e]) last = e;
        Change(at + first, data + first, last + 1 - first);
        k = last + 1;
    }
}

// Bytes the file already holds: kept aside, as far as a change that follows
// close enough would take them into its write.
void CPatchWriter::Keep(std::uint64_t at, const unsigned char* data, std::size_t size) {
    if (m_run.empty() || at != RunEnd() + m_kept.size()) return;
    const std::size_t room = kJoinGap - std::min<std::size_t>(kJoinGap, m_kept.size());
    m_kept.insert(m_kept.end(), data, data + std::min(size, room));
}

void CPatchWriter::Change(std::uint64_t at, const unsigned char* data, std::size_t size) {
    if (!m_run.empty() && (at < RunEnd() || at - RunEnd() > kJoinGap || m_run.size() >= kMostPending)) Send();
    if (m_run.empty()) {
        m_runStart = at;
    } else {
        // The bytes between two changes go out as the file holds them, so
        // that neighbouring changes leave in one write.
        m_run.insert(m_run.end(), m_kept.begin(), m_kept.end());
        const std::uint64_t gap = RunEnd();
        if (gap < at) {
            const auto n = static_cast<std::size_t>(at - gap);
            m_run.resize(m_run.size() + n);
            if (!m_file.Read(gap, m_run.data() + (m_run.size() - n), n)) m_ok = false;
        }
    }
    m_kept.clear();
    m_run.insert(m_run.end(), data, data + size);
    if (m_run.size() >= kMostPending) Send();
}

void CPatchWriter::Append(std::uint64_t at, const unsigned char* data, std::size_t size) {
    if (!m_run.empty() && at != RunEnd()) Send();
    if (m_run.empty()) m_runStart = at;
    while (size > 0) {
        const std::size_t n = std::min(size, kMostPending - m_run.size());
        m_run.insert(m_run.end(), data, data + n);
        data += n;
        size -= n;
        at += n;
        if (m_run.size() == kMostPending) {
            Send();
            m_runStart = at;
        }
    }
}

void CPatchWriter::Send() {
    if (!m_run.empty() && m_ok) {
        m_ok = m_file.WriteAt(m_runStart, m_run.data(), m_run.size());
        m_changed = true;
        m_unsynced = true;
    }
    m_run.clear();
    m_kept.clear();
}
