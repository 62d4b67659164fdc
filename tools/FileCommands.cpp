/*
 * Carries out the probe, repair and join commands and turns their results into messages and exit
 * codes. Each hands the work on the video to its own module and decides here what to tell the
 * user. Join does the most: it expands the arguments, chooses between appending in place and
 * writing a replacement, and then settles that replacement according to the outcome.
 */
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "FileSequence.h"
#include "Interrupt.h"
#include "OutputGuard.h"
#include "Printable.h"
#include "Progress.h"
#include "Replacement.h"
#include "examine/AviExamine.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "join/AviJoin.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"

namespace tool::command {

namespace {

// The frames of a finished export, for parts numbered by their frames.
std::optional<long long> FramesOfVideo(const std::string& file) {
    const examine::Examination found = examine::Examine(file);
    // Only a complete export has a frame count to rely on; for any other file the caller gets
    // none.
    if (found.state != examine::State::Complete || !found.plan) return std::nullopt;
    return static_cast<long long>(found.plan->frames);
}

}  // namespace

// Prints the report even for an inconsistent file, then examines the file a second time to say
// what kind of trouble it is in. Only a consistent file gives 0.
int Probe(const std::string& file) {
    const probe::AviReport report = probe::ProbeAvi(file);
    if (!report.readable) return Fail("cannot read " + file + ": " + Because(report.unreadable));
    std::printf("%s:\n%s", Printable(file).c_str(), probe::Describe(report).c_str());
    if (report.Consistent()) return 0;
    const examine::Examination cut = examine::Examine(file);
    if (cut.state == examine::State::CutShort) {
        // What its header declares, as the export opened it.
        const avi::StreamPlan& plan = *cut.plan;
        const std::uint32_t riffs = plan.odml ? plan.odml->Riffs() : 1;
        const std::string repair = "mireltio-avi repair " + Printable(ShellWord(file));
        const std::string holds =
            cut.wholeFrames == 0 ? "with no whole frame yet (" + repair + " closes it as a video of none)"
                                 : "with " + examine::WholeFrames(cut.wholeFrames) + "; " + repair + " restores " +
                                       (cut.wholeFrames == 1 ? "it" : "them");
        std::printf("  cut short: an unfinished export of Mireltio_AVI, declared for %s in %u RIFF%s (%s), %s\n",
                    Frames(plan.frames).c_str(), riffs, riffs == 1 ? "" : "s", plan.odml ? "OpenDML" : "AVI 1.0",
                    holds.c_str());
    }
    if (cut.state == examine::State::Damaged) std::printf("  %s; repair leaves it as it is\n", cut.reason.text.c_str());
    if (cut.state == examine::State::BeingWritten)
        std::printf("  held: it %s; probe it again once %s has ended\n", io::HeldText(cut.holder).c_str(),
                    io::HolderNoun(cut.holder).c_str());
    return kFailed;
}

int Repair(const Common& common, const std::string& file) {
    // Named so that it lives to the end of the function; a temporary would be gone before the
    // repair starts.
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the repair first (interrupt again to stop at once: the next repair takes it up)\n");
    const repair::Result result = repair::Repair(file);
    // Asked before `ok`, because an unconfirmed result has a message of its own.
    if (result.unconfirmed) return Fail(UnconfirmedKept(file));
    const std::string line = file + (result.afterColon ? ": " : " ") + result.message;
    if (!result.ok) return Fail(line);
    if (!common.quiet) std::fprintf(stderr, "%s\n", Printable(line).c_str());
    return 0;
}

// Without an output the parts are appended to the first file; with one, the joined video goes to a
// replacement of it. `common` is a copy, so setting its output stays within this call.
int Join(Common common, const std::vector<std::string>& arguments, const std::string& output,
         const SequenceOptions& sequences) {
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the join first (interrupt again to stop at once, as a kill would: what it "
        "leaves is then one for repair)\n");
    int status = 0;
    // Folders, lists and patterns are expanded first, so the count of files below is that of real
    // inputs and not of arguments.
    const std::optional<std::vector<std::string>> taken =
        TakeFiles(arguments, FileKind::Video, sequences, status, FramesOfVideo);
    if (!taken) return status;
    const std::vector<std::string>& files = *taken;
    if (files.size() < 2) return Fail("join needs FIRST and at least one PART", kUsage);
    const std::string& first = files.front();
    const std::vector<std::string> parts(files.begin() + 1, files.end());
    std::optional<std::string> into;
    if (!output.empty()) {
        common.output = output;
        if (const int refused = RefuseVideoOutput(common, files, "input", true)) return refused;
        into = output;
    }
    // FIRST the file that an earlier replacement of OUT left: the parts are
    // appended to it in place, and it then takes OUT's place.
    const bool continuing = into && SameFile(first, PartialOf(*into));
    const bool inPlace = !into || continuing;
    // Appending a file to itself would read from the file that is growing. With a separate output
    // the same file may be given twice.
    for (const std::string& part : parts)
        if (inPlace && SameFile(part, first))
            return Fail(first + " is also one of its parts: give -o OUT to join it with itself", kUsage);
    std::unique_ptr<CReplacement> replacement;
    std::string error;
    // Either call gives null on failure, with the reason in `error`.
    if (into && !(replacement = continuing ? CReplacement::Continue(*into, error) : CReplacement::Begin(*into, error)))
        return Fail(error);
    const std::string& written = inPlace ? first : *into;  // the file the room is asked for
    std::unique_ptr<CProgress> progress;  // once the join knows how many frames it copies
    bool noRoom = false;
    // A path is passed only for a fresh replacement. Without one, the join appends to `first`,
    // which is also what continuing an earlier replacement needs.
    const join::Outcome outcome = join::JoinFiles(
        first, parts, replacement && !continuing ? std::optional(replacement->Path()) : std::nullopt,
        [&](std::uint64_t done, std::uint64_t total) {
            if (!progress)
                progress = std::make_unique<CProgress>(common.Progress(), static_cast<long long>(total),
                                                       into ? *into : first);
            progress->Update(static_cast<long long>(done));
        },
        [&](std::uint64_t bytes) {
            std::string line = RoomProblem(common, written, bytes, inPlace ? " more" : "");
            // An empty line means that there is room. The flag is kept because a refusal for lack
            // of room is settled differently below from other failures.
            noRoom = !line.empty();
            return line;
        });
    progress.reset();  // its last line before the outcome's
    const std::string asItWas = continuing ? "; " + *into + " is as it was" : std::string();
    if (noRoom) {
        if (replacement && !continuing) replacement->Unfinished();  // the empty file begun beside the output goes
        return Fail(outcome.message + asItWas);
    }
    if (outcome.unconfirmed) {
        // In place, the file that stays behind is `first`; otherwise the replacement knows what it
        // left and words the message.
        if (!replacement || continuing) return Fail(UnconfirmedKept(first) + asItWas);
        return Fail(replacement->Unconfirmed());
    }
    if (!outcome.ok)
        return Fail(outcome.message + (replacement && !continuing ? replacement->Unfinished() : asItWas));
    // Reached only after a successful join, so an output that already exists is not given up for a
    // failed one.
    if (replacement && !replacement->Finish(error)) return Fail(error);
    // The plan is read only here, where the join is known to have succeeded.
    const avi::StreamPlan& stream = outcome.joining->stream;
    // The header keeps the time of a frame in microseconds: 40000 prints as 25 fps and 33367 as
    // 29.97.
    if (!common.quiet)
        std::fprintf(stderr, "%s %s: %s of %dx%d at %.4g fps, from %zu files\n", into ? "wrote" : "joined",
                     Printable(into ? *into : first).c_str(), Frames(outcome.joining->total).c_str(), stream.nx,
                     stream.ny, 1e6 / stream.microSecPerFrame, files.size());
    return 0;
}

}  // namespace tool::command
