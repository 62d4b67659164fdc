/*
 * Rewrites one progress line on standard error, its rate and time left averaged over the whole run
 * since construction.
 */
#include "ProgressLine.h"

#include <cstdio>

namespace tool {

ProgressLine::ProgressLine(bool enabled, int total)
    : m_enabled(enabled), m_total(total), m_start(std::chrono::steady_clock::now()), m_last(m_start) {}

void ProgressLine::Update(int done) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // The last frame passes this limit, so the line ends on the full count; m_last begins at
    // m_start, so nothing else shows in the first 100 ms.
    if (done != m_total && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    const double left = rate > 0 ? (m_total - done) / rate : 0.0;
    std::fprintf(stderr, "\rframe %d/%d  %.1f fps  %.1f s left  ", done, m_total, rate, left);
    std::fflush(stderr);
}

void ProgressLine::Finish() {
    if (m_enabled) std::fputs("\n", stderr);
}

}  // namespace tool
