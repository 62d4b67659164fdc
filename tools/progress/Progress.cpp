/*
 * Reports a command's progress on standard error as a redrawn bar, as lines or as JSON objects.
 * Update records the count and calls Report only when enough time has passed, so it can be called
 * for every frame; Finish makes the closing report once, whether called directly or by the
 * destructor. Rates and the remaining time come from the average since construction.
 */
#include "tools/progress/Progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define ISATTY _isatty
#else
#include <unistd.h>
#define ISATTY isatty
#endif

#include "tools/text/Json.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::optional<ProgressStyle> ProgressStyleNamed(const std::string& name) {
    if (name == "auto") return ProgressStyle::Auto;
    if (name == "bar") return ProgressStyle::Bar;
    if (name == "lines") return ProgressStyle::Lines;
    if (name == "json") return ProgressStyle::Json;
    if (name == "none") return ProgressStyle::None;
    // Names match exactly, case included; the empty optional lets the caller tell an unknown name
    // from "none".
    return std::nullopt;
}

ProgressStyle ShownStyle(ProgressStyle style) {
    if (style != ProgressStyle::Auto) return style;
    // Descriptor 2 is standard error, where the reports go: a terminal gets the bar, a log or pipe
    // gets lines.
    return ISATTY(2) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

CProgress::CProgress(ProgressStyle style, long long total, std::string output)
    : m_style(ShownStyle(style)),
      m_total(total),
      m_output(std::move(output)),
      m_start(Clock::now()),
      m_last(m_start) {}

CProgress::~CProgress() { Finish(); }

void CProgress::Update(long long done) {
    // Stored before the early returns, so that Finish reports the latest count even when this call
    // prints nothing.
    m_done = done;
    if (m_style == ProgressStyle::None || done == m_total) return;  // the end is Finish's
    const auto now = Clock::now();
    // The bar is redrawn at most ten times a second, the other styles once a second. As m_last
    // begins at the start time, the first report waits that long too.
    const auto every = m_style == ProgressStyle::Bar ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    if (now - m_last < every) return;
    m_last = now;
    Report(false);
}

void CProgress::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_style != ProgressStyle::None) Report(true);
}

void CProgress::Report(bool last) {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    // After 50 of 250 frames in 2 s the rate is 25 fps, 200 frames remain, so 8 s are left, at 20
    // percent. The guards avoid dividing by zero: no time or no frames gives 0, and a total of 0
    // counts as 100 percent.
    const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(m_total - m_done) / rate : 0.0;
    const double percent = m_total > 0 ? 100.0 * static_cast<double>(m_done) / static_cast<double>(m_total) : 100.0;
    switch (m_style) {
        case ProgressStyle::Bar:
            // The carriage return redraws the same terminal line; only the last report ends it, so
            // that later output starts on its own line.
            std::fprintf(stderr, "\rframe %lld/%lld  %.1f fps  %.1f s left  %s", m_done, m_total, rate, left,
                         last ? "\n" : "");
            break;
        case ProgressStyle::Lines:
            std::fprintf(stderr, "frame %lld/%lld %.1f%% %.1f fps eta %.0f s\n", m_done, m_total, percent, rate, left);
            break;
        case ProgressStyle::Json:
            std::fprintf(stderr, "%s\n",
                         json::CObject()
                             .Text("output", m_output)
                             .Number("frame", m_done)
                             .Number("frames", m_total)
                             .Decimal("percent", percent, 1)
                             .Decimal("fps", rate, 1)
                             .Decimal("eta_s", left, 0)
                             .Text("event", "progress")
                             .Text()
                             .c_str());
            break;
        default: break;
    }
    std::fflush(stderr);
}

}  // namespace tool
