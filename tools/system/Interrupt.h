// Ctrl+C as a request to stop where the work can stop cleanly.
//
// While a watch is alive, the first interrupt (SIGINT or SIGTERM; on
// Windows the console's Ctrl+C, Ctrl+Break and close events) is only
// noted: the export stops preparing frames and closes its stream after the
// last answered one, a repair or a join finishes what it does. A second
// interrupt ends the program at once, as a kill does (what is then left is
// a file for `repair`).
#pragma once

namespace tool {

class CInterruptWatch {
public:
    // `notice`: a line shown at once on the first interrupt (a repair or a
    // join that will finish first, say); null for none. It must outlive the watch.
    explicit CInterruptWatch(const char* notice = nullptr);
    ~CInterruptWatch();  // the default handling again (and, on Windows, a closing console let go)
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // Whether an interrupt came since the watch began.
    static bool Requested();
};

// What main returns: `status`, or, after an interrupt, the end that tells
// the caller the program was interrupted: on POSIX the signal itself, so
// that a shell running a loop of us stops too (`$?` 130 for SIGINT, 143
// for SIGTERM); on Windows 130.
int EndOfRun(int status);

}  // namespace tool
