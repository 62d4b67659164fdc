// join: the frames of finished exports appended to the first, in place, or
// joined into a new file that takes the place of OUT once finished.
#include <cstdio>
#include <memory>

#include "examine/AviExamine.h"
#include "join/AviJoin.h"
#include "tools/commands/Commands.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/inputs/FileSequence.h"
#include "tools/outputs/Replacement.h"
#include "tools/outputs/Sidecars.h"
#include "tools/progress/Outcome.h"
#include "tools/progress/Progress.h"
#include "tools/system/FileSystem.h"
#include "tools/system/Interrupt.h"
#include "tools/text/Printable.h"
#include "tools/words/FileCauses.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

// The frames of a finished export, for parts numbered by their frames.
std::optional<long long> FramesOfVideo(const std::string& file) {
    const examine::Examination found = examine::Examine(file);
    if (found.state != examine::State::Complete || !found.plan) return std::nullopt;
    return static_cast<long long>(found.plan->frames);
}

// What a join joins, and where.
struct JoinPlan {
    std::vector<std::string> files;  // FIRST, then each PART
    std::optional<std::string> into;  // -o OUT; none: in place
    bool continuing = false;  // FIRST is the file that an earlier replacement of OUT left beside it
    bool inPlace = true;      // the parts are appended to FIRST: no OUT, or continuing
    std::string joined;       // the video that the join leaves, as the user named it
    const std::string& First() const { return files.front(); }
    std::vector<std::string> Parts() const { return {files.begin() + 1, files.end()}; }
};

// The files that `arguments` name, and where they are joined; 0, or the status of the refusal said.
int PlanJoin(Common& common, const std::vector<std::string>& arguments, const std::string& output,
             const SequenceOptions& sequences, COutcome& ending, JoinPlan& plan) {
    int status = 0;
    std::optional<std::vector<std::string>> taken =
        TakeFiles(arguments, FileKind::Video, sequences, status, FramesOfVideo);
    if (!taken) return status;
    plan.files = std::move(*taken);
    if (plan.files.size() < 2) return Fail(words::kJoinNeedsParts, kUsage);
    plan.joined = output.empty() ? plan.First() : output;
    ending.Names(plan.joined);
    if (!output.empty()) {
        common.output = output;
        // The join writes at places in its output and reads them back: a
        // pipe or a device would take the first bytes and then block or fail.
        if (const int refused = RefuseVideoOutput(common, plan.files, "input", true)) return refused;
        plan.into = output;
    }
    // FIRST the file that an earlier replacement of OUT left: the parts are
    // appended to it in place, and it then takes OUT's place.
    plan.continuing = plan.into && SameFile(plan.First(), PartialOf(*plan.into));
    plan.inPlace = !plan.into || plan.continuing;
    for (const std::string& part : plan.Parts())
        if (plan.inPlace && SameFile(part, plan.First()))
            return Fail(plan.First() + " is also one of its parts: give -o OUT to join it with itself", kUsage);
    common.output = plan.joined;
    return 0;
}

// The join's copy of frames, its progress shown once it knows how many it
// copies, and its last line given before the join's outcome is said;
// `noRoom` the line that refused it for want of room before anything was
// written.
join::Outcome CopyFrames(const Common& common, const JoinPlan& plan, const CReplacement* replacement,
                         std::string& noRoom) {
    const std::string& grown = plan.inPlace ? plan.First() : *plan.into;  // the file the room is asked for
    std::unique_ptr<CProgress> progress;
    const join::Outcome outcome = join::JoinFiles(
        plan.First(), plan.Parts(),
        replacement && !plan.continuing ? std::optional(replacement->Path()) : std::nullopt,
        [&](std::uint64_t done, std::uint64_t total) {
            if (!progress)
                progress = std::make_unique<CProgress>(common.Progress(), static_cast<long long>(total),
                                                       plan.into ? *plan.into : plan.First());
            progress->Update(static_cast<long long>(done));
        },
        [&](std::uint64_t bytes) {
            noRoom = RoomProblem(common, grown, bytes, plan.inPlace ? " more" : "");
            return noRoom.empty();
        });
    return outcome;
}

// What follows a failure's line when OUT stays as it was: FIRST was the
// file beside it, left by an earlier replacement.
std::string OutputAsItWas(const JoinPlan& plan) {
    return plan.continuing ? "; " + words::AsItWas(*plan.into) : std::string();
}

// Whether the join writes a new file beside OUT.
bool Beside(const JoinPlan& plan, const CReplacement* replacement) { return replacement && !plan.continuing; }

// What follows a failure's line: what became of the file written and of OUT.
std::string Left(const JoinPlan& plan, CReplacement* replacement) {
    return Beside(plan, replacement) ? replacement->Unfinished() : OutputAsItWas(plan);
}

// The line of a join that failed, with what became of its files.
int JoinFailed(const JoinPlan& plan, CReplacement* replacement, const join::Outcome& outcome,
               const std::string& noRoom) {
    if (!noRoom.empty()) {
        if (Beside(plan, replacement)) replacement->Unfinished();  // the empty file begun beside the output goes
        return Fail(noRoom + OutputAsItWas(plan));
    }
    if (outcome.unconfirmed) {
        if (!Beside(plan, replacement)) return Fail(words::UnconfirmedKept(plan.First()) + OutputAsItWas(plan));
        return Fail(replacement->Unconfirmed());
    }
    return Fail(words::JoinStopped(outcome.stop) + Left(plan, replacement));
}

// The joined video's list, its place and its MD5 line, and the summary.
int Finish(const Common& common, const JoinPlan& plan, CReplacement* replacement, CSidecars& sidecars,
           const join::Outcome& outcome, COutcome& ending) {
    const avi::StreamPlan& stream = outcome.joining->stream;
    // The joined frames are bytes copied, not pixels made: their list is
    // read from the joined video, before it takes its place.
    const std::string written = replacement ? replacement->Path() : plan.First();
    std::string error;
    if (!sidecars.Begin(HeaderOf(stream.nx, stream.ny, stream.microSecPerFrame, avi::kStreamRate), error) ||
        !sidecars.ListFramesOf(written, error) || !sidecars.FinishHashes(error)) {
        sidecars.DropHashes();
        return Fail(error + Left(plan, replacement));
    }
    ending.At(Stage::Finish);
    if (replacement && !replacement->Finish(error)) return Fail(error);
    if (!sidecars.WriteMd5(plan.joined, error)) return Fail(error);
    if (!common.quiet)
        std::fprintf(stderr, "%s %s: %s of %dx%d at %.4g fps, from %zu files\n", plan.into ? "wrote" : "joined",
                     Printable(plan.into ? *plan.into : plan.First()).c_str(),
                     words::Frames(outcome.joining->total).c_str(), stream.nx, stream.ny,
                     1e6 / stream.microSecPerFrame, plan.files.size());
    ending.Done(outcome.joining->total, FileBytes(plan.joined));
    return 0;
}

}  // namespace

int Join(Common common, const std::vector<std::string>& arguments, const std::string& output,
         const SequenceOptions& sequences) {
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the join first (interrupt again to stop at once, as a kill would: what it "
        "leaves is then one for repair)\n");
    COutcome ending(common.Progress(), output);
    JoinPlan plan;
    if (const int refused = PlanJoin(common, arguments, output, sequences, ending, plan)) return refused;
    CSidecars sidecars(common.Sidecars());
    if (const OutputRefusal refusal = sidecars.Refusal(plan.files)) return Fail(refusal.line, refusal.status);
    std::unique_ptr<CReplacement> replacement;
    std::string error;
    if (plan.into && !(replacement = plan.continuing ? CReplacement::Continue(*plan.into, error)
                                                     : CReplacement::Begin(*plan.into, error)))
        return Fail(error);
    ending.Writing(replacement ? replacement->Path() : plan.First(), replacement && replacement->Replacing());
    ending.At(Stage::Join);
    std::string noRoom;
    const join::Outcome outcome = CopyFrames(common, plan, replacement.get(), noRoom);
    if (!noRoom.empty() || outcome.unconfirmed || !outcome.ok) return JoinFailed(plan, replacement.get(), outcome, noRoom);
    return Finish(common, plan, replacement.get(), sidecars, outcome, ending);
}

}  // namespace tool::command
