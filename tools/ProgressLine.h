// The export's progress on standard error.
#pragma once

#include <chrono>

namespace tool {

// "frame 120/250  48.1 fps  2.7 s left", rewritten in place on a terminal.
class ProgressLine {
public:
    ProgressLine(bool enabled, int total);
    void Update(int done);
    void Finish();

private:
    bool m_enabled;
    int m_total;
    std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace tool
