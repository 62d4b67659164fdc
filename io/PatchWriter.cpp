#include "io/PatchWriter.h"

#include <algorithm>

void CPatchWriter::Take(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t at = Position();
    if (at < m_compareBelow) {
        const auto compared = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_compareBelow - at));
        Compare(at, bytes, compared);
        bytes += compared;
        size -= compared;
        at += compared;
    }
    if (size > 0) Append(at, bytes, size);
}

void CPatchWriter::MoveTo(std::uint64_t) { Send(); }

void CPatchWriter::Barrier() {
    Send();
    if (m_ok && m_unsynced) m_ok = m_target.Sync();
    m_unsynced = false;
}

bool CPatchWriter::Finish() {
    Send();
    return m_ok;
}

void CPatchWriter::Compare(std::uint64_t at, const unsigned char* data, std::size_t size) {
    m_held.resize(size);
    if (size > 0 && !m_file.Read(at, m_held.data(), size)) return Change(at, data, size);
    // Stretches the file already holds, and stretches that differ, in turn.
    for (std::size_t k = 0; k < size;) {
        const std::size_t same = static_cast<std::size_t>(
            std::mismatch(m_held.begin() + static_cast<std::ptrdiff_t>(k), m_held.end(), data + k).first -
            m_held.begin());
        if (same > k) Keep(at + k, data + k, same - k);
        std::size_t differs = same;
        while (differs < size && m_held[differs] != data[differs]) ++differs;
        if (differs > same) Change(at + same, data + same, differs - same);
        k = differs;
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
        m_ok = m_target.WriteAt(m_runStart, m_run.data(), m_run.size());
        m_changed = true;
        m_unsynced = true;
    }
    m_run.clear();
    m_kept.clear();
}
