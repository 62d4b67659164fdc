// Offsets and sizes of chunks in file order, kept as runs of chunks of one
// size at equal steps: this module's frames and indexes take a run per RIFF
// whatever their number, and chunks of no order take at most 12 bytes each.
// Read in order, as the checks read them, each look-up is O(1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace probe {

class CChunkRuns {
public:
    struct Entry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint64_t Data() const { return offset + 8; }  // after the chunk head at `offset`
    };

    void Add(std::uint64_t offset, std::uint32_t size) {
        if (!m_runs.empty()) {
            Run& last = m_runs.back();
            if (size == last.size && last.count == 1 && offset > last.first) {
                last.step = offset - last.first;
                ++last.count;
                ++m_count;
                return;
            }
            if (size == last.size && offset == last.first + last.step * last.count) {
                ++last.count;
                ++m_count;
                return;
            }
        }
        m_runs.push_back({offset, 0, size, 1});
        ++m_count;
    }

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    // Entry k; fastest when k grows from one call to the next.
    Entry At(std::size_t k) const {
        if (k < m_cursorStart) m_cursor = 0, m_cursorStart = 0;
        while (k >= m_cursorStart + m_runs[m_cursor].count) m_cursorStart += m_runs[m_cursor++].count;
        const Run& run = m_runs[m_cursor];
        return {run.first + run.step * (k - m_cursorStart), run.size};
    }

private:
    struct Run {
        std::uint64_t first;
        std::uint64_t step;
        std::uint32_t size;
        std::uint32_t count;
    };

    std::vector<Run> m_runs;
    std::size_t m_count = 0;
    mutable std::size_t m_cursor = 0, m_cursorStart = 0;  // the run that holds entry m_cursorStart
};

}  // namespace probe
