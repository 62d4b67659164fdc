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

    // Where a reader is among the runs: the run that holds entry `start`.
    // Each reader (a pass of the checks, a thread) keeps its own, so that
    // readers share the runs and nothing else.
    struct Cursor {
        std::size_t run = 0, start = 0;
    };

    // Entry k; fastest when k grows from one call to the next through `at`.
    Entry At(std::size_t k, Cursor& at) const {
        if (k < at.start) at = {};
        while (k >= at.start + m_runs[at.run].count) at.start += m_runs[at.run++].count;
        const Run& run = m_runs[at.run];
        return {run.first + run.step * (k - at.start), run.size};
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
};

}  // namespace probe
