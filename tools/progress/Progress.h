// How far a command has got, on standard error, in the style asked for:
//   bar    "frame 120/250  48.1 fps  2.7 s left", rewritten in place (a terminal's);
//   lines  "frame 1200/3000 40.0% 58.1 fps eta 31 s", a line at most once a
//          second and one at the end (a log's, which a farm manager matches);
//   json   {"output":"out.avi","frame":1200,"frames":3000,"percent":40.0,
//          "fps":58.1,"eta_s":31,"event":"progress"}, the same fields, one
//          object a line;
//   none.
// "auto" is the bar on a terminal and lines otherwise. How the command
// ended follows the last of them (Outcome.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tool {

enum class ProgressStyle { Auto, Bar, Lines, Json, None };

// The style that `name` ("auto", "bar", "lines", "json", "none") names.
std::optional<ProgressStyle> ProgressStyleNamed(const std::string& name);
// The style shown: auto made the bar or lines, as standard error is a terminal or not.
ProgressStyle ShownStyle(ProgressStyle style);

class CProgress {
public:
    // `total` things (frames) to do, for `output`, the file that the json style names.
    CProgress(ProgressStyle style, long long total, std::string output);
    ~CProgress();  // the last report, if Finish has not given it
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    void Update(long long done);
    // The last report: `done` of the total, whether or not all were done.
    void Finish();

private:
    void Report(bool last);

    ProgressStyle m_style;
    long long m_total, m_done = 0;
    std::string m_output;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace tool
