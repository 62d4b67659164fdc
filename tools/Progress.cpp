/*
 * Reports a job's progress on stderr as a bar, as lines or as JSON. Update stores the count and
 * passes on to Report only when enough time has gone by; Finish, called directly or by the
 * destructor, prints the closing report once. Report works out rate and time left from the start
 * time, so they are averages over the whole run.
 */
#include "Progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define ISATTY _isatty
#else
#include <unistd.h>
#define ISATTY isatty
#endif

#include "Printable.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

// A name as a JSON string's contents: the printable form, its quotes and
// backslashes escaped.
std::string JsonText(const std::string& name) {
    // Printable runs first, so control characters are already \xNN; doubling that backslash then
    // keeps the string valid JSON, which has no \x escape.
    std::string out;
    for (const char c : Printable(name)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::optional<ProgressStyle> ProgressStyleNamed(const std::string& name) {
    if (name == "auto") return ProgressStyle::Auto;
    if (name == "bar") return ProgressStyle::Bar;
    if (name == "lines") return ProgressStyle::Lines;
    if (name == "json") return ProgressStyle::Json;
    if (name == "none") return ProgressStyle::None;
    return std::nullopt;
}

// Auto is settled here by whether descriptor 2, stderr, is a terminal, so Report never meets it.
// `m_last` begins at the start time, so the first report waits a full interval too.
CProgress::CProgress(ProgressStyle style, long long total, std::string output)
    : m_style(style == ProgressStyle::Auto ? (ISATTY(2) ? ProgressStyle::Bar : ProgressStyle::Lines) : style),
      m_total(total),
      m_output(std::move(output)),
      m_start(Clock::now()),
      m_last(m_start) {}

CProgress::~CProgress() { Finish(); }

void CProgress::Update(long long done) {
    m_done = done;
    // `m_done` is stored before this return, so Finish still reports the full count.
    if (m_style == ProgressStyle::None || done == m_total) return;  // the end is Finish's
    const auto now = Clock::now();
    const auto every = m_style == ProgressStyle::Bar ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    if (now - m_last < every) return;
    m_last = now;
    Report(false);
}

void CProgress::Finish() {
    // An explicit Finish is followed by the destructor's, which must not print a second closing
    // report. When a job ends early, the report shows the count reached, not the total.
    if (m_finished) return;
    m_finished = true;
    if (m_style != ProgressStyle::None) Report(true);
}

void CProgress::Report(bool last) {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
    // After 30 of 120 frames in 3 s the rate is 10, the time left 9 s and the percentage 25. The
    // guards keep a zero time, rate or total from being divided by; a total of 0 counts as 100
    // percent.
    const double left = rate > 0 ? static_cast<double>(m_total - m_done) / rate : 0.0;
    const double percent = m_total > 0 ? 100.0 * static_cast<double>(m_done) / static_cast<double>(m_total) : 100.0;
    switch (m_style) {
        case ProgressStyle::Bar:
            // The carriage return draws each report over the one before, so only the last ends the
            // line.
            std::fprintf(stderr, "\rframe %lld/%lld  %.1f fps  %.1f s left  %s", m_done, m_total, rate, left,
                         last ? "\n" : "");
            break;
        case ProgressStyle::Lines:
            std::fprintf(stderr, "frame %lld/%lld %.1f%% %.1f fps eta %.0f s\n", m_done, m_total, percent, rate, left);
            break;
        case ProgressStyle::Json:
            std::fprintf(stderr,
                         "{\"output\":\"%s\",\"frame\":%lld,\"frames\":%lld,\"percent\":%.1f,\"fps\":%.1f,"
                         "\"eta_s\":%.0f}\n",
                         JsonText(m_output).c_str(), m_done, m_total, percent, rate, left);
            break;
        default: break;
    }
    // A bar has no newline until its end, so it is flushed to show at once even if the stream is
    // buffered.
    std::fflush(stderr);
}

}  // namespace tool
