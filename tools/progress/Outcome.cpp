/*
 * Keeps where the running command is and says once on standard error how it ended. Constructing an
 * outcome makes it the current one; At and Writing then record the stage and the file being
 * written, and Done, Failed or Interrupted builds both a JSON object and a plain line for Say,
 * which prints the one its style asks for. What a written file holds is found by examining it on
 * disk at that moment, not from a frame count.
 */
#include "tools/progress/Outcome.h"

#include <cstdio>
#include <filesystem>

#include "examine/AviExamine.h"
#include "io/PathText.h"
#include "tools/progress/ExitStatus.h"
#include "tools/text/Json.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

// The innermost living outcome. Each one remembers its predecessor in m_outer and restores it when
// destroyed, so nested outcomes must end in the reverse order of their making.
COutcome* g_current = nullptr;

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::CommandLine: return "command line";
        case Stage::Checks: return "checks";
        case Stage::Open: return "open";
        case Stage::Frames: return "frames";
        case Stage::Close: return "close";
        case Stage::Finish: return "finish";
        case Stage::Hashes: return "hashes";
        case Stage::Md5: return "md5";
        case Stage::Read: return "read";
        case Stage::Join: return "join";
        case Stage::Repair: return "repair";
    }
    return "checks";
}

}  // namespace

COutcome::COutcome(ProgressStyle style, std::string output)
    : m_style(style), m_output(std::move(output)), m_start(std::chrono::steady_clock::now()),
      m_outer(g_current) {
    g_current = this;
}

COutcome::~COutcome() { g_current = m_outer; }

COutcome* COutcome::Current() { return g_current; }

void COutcome::At(Stage stage, std::string file) {
    m_stage = stage;
    m_file = std::move(file);
}

void COutcome::Writing(std::string path, bool replacing) {
    m_writing = std::move(path);
    m_replacing = replacing;
}

double COutcome::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// Returns JSON text, so the bare null is a value and not a string. A file cut short after 217
// whole frames gives "unfinished", 217 and the command that repairs it; a missing file, or one
// examined as neither complete nor cut short, gives "none" with 0 frames.
std::string COutcome::Holds() const {
    if (m_writing.empty()) return "null";
    json::CObject holds;
    holds.Text("file", m_writing);
    std::error_code error;
    if (!std::filesystem::exists(io::NativePath(m_writing), error)) {
        holds.Text("state", "none").Number("frames", 0);
    } else {
        const examine::Examination found = examine::Examine(m_writing);
        if (found.state == examine::State::Complete) {
            holds.Text("state", "whole").Unsigned("frames", found.wholeFrames);
        } else if (found.state == examine::State::CutShort) {
            holds.Text("state", "unfinished")
                .Unsigned("frames", found.wholeFrames)
                .Text("repair", words::RepairCommand(m_writing));
        } else {
            holds.Text("state", "none").Number("frames", 0);
        }
    }
    return holds.Flag("output_as_it_was", m_replacing).Text();
}

void COutcome::Say(const std::string& json, const std::string& line) {
    // The first ending wins: a Failed that follows Done prints nothing. The mark is set even for
    // styles that print neither form.
    if (m_said) return;
    m_said = true;
    if (m_style == ProgressStyle::Json) std::fprintf(stderr, "%s\n", json.c_str());
    if (m_style == ProgressStyle::Lines) std::fprintf(stderr, "%s\n", Printable(line).c_str());
    std::fflush(stderr);
}

void COutcome::Done(long long frames, std::uint64_t bytes, const char* result) {
    json::CObject done;
    done.Text("output", m_output).Number("frames", frames).Unsigned("bytes", bytes).Decimal("seconds", Seconds(), 3);
    if (result) done.Text("result", result);
    char seconds[32];
    // The plain line rounds to one decimal where the JSON asks for three: 4.237 s reads as 4.2
    // here.
    std::snprintf(seconds, sizeof seconds, "%.1f", Seconds());
    Say(done.Text("event", "done").Text(), "done: " + m_output + ": " + std::to_string(frames) + " frames, " +
                                               std::to_string(bytes) + " bytes, " + seconds + " s" +
                                               (result ? std::string(", ") + result : std::string()));
}

void COutcome::Failed(const std::string& message, int status) {
    // A usage error overrides whatever stage At recorded, and its "holds" is then null without the
    // disk being looked at.
    const Stage stage = status == kUsage ? Stage::CommandLine : m_stage;
    Say(json::CObject()
            .Text("output", m_output)
            .Text("stage", StageName(stage))
            .Text("file", m_file.empty() ? m_output : m_file)
            .Text("cause", message)
            .Json("holds", stage == Stage::CommandLine ? "null" : Holds())
            .Text("event", "failed")
            .Text(),
        std::string("failed: ") + StageName(stage) + ": " + message);
}

void COutcome::Interrupted(const std::string& message, long long nextFrame, const std::string& continueWith) {
    json::CObject interrupted;
    interrupted.Text("output", m_output).Json("holds", Holds());
    // Frame 0 is a real place to go on from, so only a negative number leaves the field out.
    if (nextFrame >= 0) interrupted.Number("next_frame", nextFrame);
    Say(interrupted.Text("continue", continueWith).Text("event", "interrupted").Text(), "interrupted: " + message);
}

}  // namespace tool
