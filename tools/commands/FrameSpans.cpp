/*
 * Keeps a set of frame numbers as ordered, separate runs and turns them into text. Adding a frame
 * extends the last run or opens a new one, and merging rebuilds the runs from two such sets; both
 * keep the count in step. The text forms read the runs as they stand, so added frames have to come
 * in rising order.
 */
#include "tools/commands/FrameSpans.h"

#include <algorithm>

namespace tool {

namespace {

std::string SpanText(const FrameSpan& span, const char* dash) {
    if (span.first == span.last) return std::to_string(span.first);
    return std::to_string(span.first) + dash + std::to_string(span.last);
}

std::string Joined(const std::vector<FrameSpan>& spans, const char* separator) {
    std::string out;
    for (std::size_t k = 0; k < spans.size(); ++k) out += (k == 0 ? "" : separator) + SpanText(spans[k], "-");
    return out;
}

}  // namespace

void CFrameSpans::Add(std::size_t k) {
    ++m_count;
    // With 5-7 held last, 8 makes it 5-8, while 10 opens 10-10.
    if (!m_spans.empty() && m_spans.back().last + 1 == k) {
        m_spans.back().last = k;
        return;
    }
    m_spans.push_back({k, k});
}

void CFrameSpans::Merge(const CFrameSpans& other) {
    std::vector<FrameSpan> all = m_spans;
    all.insert(all.end(), other.m_spans.begin(), other.m_spans.end());
    std::sort(all.begin(), all.end(), [](const FrameSpan& a, const FrameSpan& b) { return a.first < b.first; });
    m_spans.clear();
    m_count = 0;
    for (const FrameSpan& span : all) {
        // The + 1 joins runs that touch as well as ones that overlap. Only frames past the old end
        // are counted: 5-7 with 6-9 adds 2.
        if (!m_spans.empty() && span.first <= m_spans.back().last + 1) {
            const std::size_t last = std::max(m_spans.back().last, span.last);
            m_count += last - m_spans.back().last;
            m_spans.back().last = last;
            continue;
        }
        m_spans.push_back(span);
        m_count += span.last - span.first + 1;
    }
}

std::string CFrameSpans::Text() const { return Joined(m_spans, ", "); }

std::string CFrameSpans::Json() const {
    std::string out = "[";
    for (std::size_t k = 0; k < m_spans.size(); ++k)
        out += (k == 0 ? "[" : ",[") + std::to_string(m_spans[k].first) + "," + std::to_string(m_spans[k].last) + "]";
    return out + "]";
}

std::string CFrameSpans::Tasks(std::size_t perTask) const {
    CFrameSpans tasks;
    for (const FrameSpan& span : m_spans) {
        const std::size_t from = span.first / perTask, to = span.last / perTask;
        // Starting past the last task added keeps a task that two runs share from being listed
        // twice: with perTask 4, runs 0-1 and 3-9 give 0-2. perTask must not be 0.
        for (std::size_t t = tasks.Empty() ? from : std::max(from, tasks.m_spans.back().last + 1); t <= to; ++t)
            tasks.Add(t);
    }
    return Joined(tasks.m_spans, ",");
}

}  // namespace tool
