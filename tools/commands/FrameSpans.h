// Frame numbers as runs of consecutive ones: "5-7, 20" for a person, [[5,7],
// [20,20]] for a program, and the tasks that rendered them in the form that
// Slurm's --array takes ("1,3-4").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

struct FrameSpan {
    std::size_t first = 0, last = 0;  // both included
    bool operator==(const FrameSpan&) const = default;
};

class CFrameSpans {
public:
    // Adds frame k, which is after every frame added before.
    void Add(std::size_t k);
    // Adds every frame of `other`; the result is in order whatever the order of the two.
    void Merge(const CFrameSpans& other);

    const std::vector<FrameSpan>& Spans() const { return m_spans; }
    std::size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    std::size_t First() const { return m_spans.front().first; }

    // "5-7, 20".
    std::string Text() const;
    // [[5,7],[20,20]].
    std::string Json() const;
    // The tasks of `perTask` frames each (task t renders frames t * perTask
    // to t * perTask + perTask - 1) that hold these frames: "0,2-3".
    std::string Tasks(std::size_t perTask) const;

private:
    std::vector<FrameSpan> m_spans;
    std::size_t m_count = 0;
};

}  // namespace tool
