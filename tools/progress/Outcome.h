// How a command ended, said last for the programs that follow its progress
// on standard error: with --progress json one object whose "event" is
// "done", "failed" or "interrupted"; with lines one plain line of the same:
//   done: out.avi: 250 frames, 230401234 bytes, 4.2 s
//   failed: frames: cannot write out.avi: the disk is full; out.avi holds ...
//   interrupted: out.avi holds frames 0 to 216 of 3000, a whole video; ...
// Only those two styles asked for by name do: the bar, none, and auto (the
// bar or lines chosen for a person or a log) say nothing more than the
// tool's own lines, so that a failure stays one line.
//
// One outcome is the command's while it runs; the one line of a failure
// (Fail) tells it, so that every failure of the command is said this way
// too, at the stage the command had reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/progress/Progress.h"

namespace tool {

enum class Stage {
    CommandLine,  // a wrong command line: nothing read or written
    Checks,       // before anything is written: inputs, the output, its disk
    Open,         // the stream opened
    Frames,       // frames made and added
    Close,        // the stream closed
    Finish,       // a replacement put in the output's place
    Hashes,       // the frames' hash list written
    Md5,          // the file's MD5 line written
    Read,         // a video read (verify)
    Join,         // a join's copy and close
    Repair,       // a repair
};

class COutcome {
public:
    // The outcome of a command shown in `style`, of `output` (the file it
    // writes or reads, as the user named it).
    COutcome(ProgressStyle style, std::string output);
    ~COutcome();
    COutcome(const COutcome&) = delete;
    COutcome& operator=(const COutcome&) = delete;

    // The running command's outcome; none outside a command.
    static COutcome* Current();

    // The output, once the command knows it.
    void Names(std::string output) { m_output = std::move(output); }
    // Where the command is, and the file that a failure there is about
    // (none: the output).
    void At(Stage stage, std::string file = {});
    // The file that holds what was written, whose state a failure or an
    // interrupt reports; `replacing`: the output stays as it was until that
    // file takes its place.
    void Writing(std::string path, bool replacing);

    // The command did what it was asked: `frames` of `bytes`; `result` for
    // a check's answer ("pass", "fail"), null for none.
    void Done(long long frames, std::uint64_t bytes, const char* result = nullptr);
    // The command failed with `message`, its one line; `status` 2 for a
    // wrong command line.
    void Failed(const std::string& message, int status);
    // An interrupt stopped it: `message` its line, `nextFrame` the first
    // frame not written (negative: none), `continueWith` what goes on.
    void Interrupted(const std::string& message, long long nextFrame, const std::string& continueWith);

private:
    std::string Holds() const;  // JSON: what the written file holds; null when nothing was written
    double Seconds() const;
    void Say(const std::string& json, const std::string& line);

    ProgressStyle m_style;
    std::string m_output, m_file, m_writing;
    bool m_replacing = false;
    Stage m_stage = Stage::Checks;
    bool m_said = false;
    std::chrono::steady_clock::time_point m_start;
    COutcome* m_outer;
};

}  // namespace tool
