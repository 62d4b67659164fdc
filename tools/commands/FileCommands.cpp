#include <cstdio>
#include <filesystem>
#include <memory>

#include "examine/AviExamine.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "tools/commands/Commands.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/inputs/FileSequence.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/outputs/Replacement.h"
#include "tools/outputs/Sidecars.h"
#include "tools/progress/Outcome.h"
#include "tools/progress/Progress.h"
#include "tools/system/FileSystem.h"
#include "tools/system/Interrupt.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

// The frames of a finished export, for parts numbered by their frames.
std::optional<long long> FramesOfVideo(const std::string& file) {
    const examine::Examination found = examine::Examine(file);
    if (found.state != examine::State::Complete || !found.plan) return std::nullopt;
    return static_cast<long long>(found.plan->frames);
}

// Frame k of a repair's file against line k of `hashes`, in framemd5's form.
repair::FrameProof ProofAgainst(const std::vector<FrameHash>& hashes) {
    return [&hashes, row = std::vector<unsigned char>(), packed = std::vector<unsigned char>()](
               const avi::StreamPlan& plan, std::uint32_t k, CByteSource& file, std::uint64_t data) mutable {
        if (k >= hashes.size()) return repair::Proof::NoLine;
        const auto width = static_cast<std::uint32_t>(plan.nx), height = static_cast<std::uint32_t>(plan.ny);
        packed.resize(std::size_t{width} * 3 * height);
        bool paddingNotZero = false;  // the module pads its rows with zeros: other bytes are not as written
        const bool read = ReadPacked(file, data, width, height, false, row, packed.data(), paddingNotZero);
        return read && !paddingNotZero && HashOf(packed.data(), packed.size()) == hashes[k] ? repair::Proof::Matches
                                                                          : repair::Proof::Differs;
    };
}

// "x.avi: removing 3120 bytes from byte 55480 on (frames 6 to 9): damaged at
// byte 55568 (frame 6's chunk head)".
std::string RemovalText(const std::string& file, const repair::Removal& removal, const std::string& list) {
    std::string text = file + ": removing " + std::to_string(removal.bytes) + " bytes from byte " +
                       std::to_string(removal.from) + " on";
    const std::uint32_t first = removal.firstFrame, last = removal.firstFrame + removal.frames - 1;
    if (removal.frames > 0)
        text += " (" + words::Noun(removal.frames, "frame") + " " + std::to_string(first) +
                (removal.frames > 1 ? " to " + std::to_string(last) : std::string()) + ")";
    if (!removal.unproven) return text + ": " + removal.damage;
    const repair::Unproven& unproven = *removal.unproven;
    return text + ": frame " + std::to_string(unproven.frame) +
           (unproven.proof == repair::Proof::NoLine ? " has no line in " : " differs from its line in ") + list;
}

}  // namespace

int Repair(const Common& common, const RepairRequest& request) {
    const std::string& file = request.file;
    HashList list;
    repair::Options options;
    options.salvage = request.salvage;
    if (!request.against.empty()) {
        if (std::string error; !ReadHashList(request.against, list, error)) return Fail(error);
        options.proof = ProofAgainst(list.hashes);
        options.listName = request.against;
    }
    // What goes is said before it goes, whatever -q asks.
    options.removing = [&](const repair::Removal& removal) {
        std::fprintf(stderr, "%s\n", Printable(RemovalText(file, removal, options.listName)).c_str());
    };
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the repair first (interrupt again to stop at once: the next repair takes it up)\n");
    COutcome outcome(common.Progress(), file);
    outcome.At(Stage::Repair);
    outcome.Writing(file, false);
    const repair::Result result = repair::Repair(file, options);
    if (result.unconfirmed) return Fail(words::UnconfirmedKept(file));
    std::string line = file + (result.afterColon ? ": " : " ") + result.message;
    if (result.salvageable > 0)
        line += ": " + words::WholeFrames(result.salvageable) + " come before the damage, and " +
                words::SalvageCommand(file) + " keeps " + words::ItOrThem(result.salvageable);
    if (!result.ok) return Fail(line);
    if (!common.quiet) std::fprintf(stderr, "%s\n", Printable(line).c_str());
    outcome.Done(result.frames, FileBytes(file));
    return 0;
}

int Join(Common common, const std::vector<std::string>& arguments, const std::string& output,
         const SequenceOptions& sequences) {
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the join first (interrupt again to stop at once, as a kill would: what it "
        "leaves is then one for repair)\n");
    COutcome ending(common.Progress(), output);
    int status = 0;
    const std::optional<std::vector<std::string>> taken =
        TakeFiles(arguments, FileKind::Video, sequences, status, FramesOfVideo);
    if (!taken) return status;
    const std::vector<std::string>& files = *taken;
    if (files.size() < 2) return Fail("join needs FIRST and at least one PART", kUsage);
    const std::string joined = output.empty() ? files.front() : output;
    ending.Names(joined);
    const std::string& first = files.front();
    const std::vector<std::string> parts(files.begin() + 1, files.end());
    std::optional<std::string> into;
    if (!output.empty()) {
        common.output = output;
        // The join writes at places in its output and reads them back: a
        // pipe or a device would take the first bytes and then block or fail.
        if (const int refused = RefuseVideoOutput(common, files, "input", true)) return refused;
        into = output;
    }
    // FIRST the file that an earlier replacement of OUT left: the parts are
    // appended to it in place, and it then takes OUT's place.
    const bool continuing = into && SameFile(first, PartialOf(*into));
    const bool inPlace = !into || continuing;
    for (const std::string& part : parts)
        if (inPlace && SameFile(part, first))
            return Fail(first + " is also one of its parts: give -o OUT to join it with itself", kUsage);
    common.output = joined;
    CSidecars sidecars(common.Sidecars());
    if (const OutputRefusal refusal = sidecars.Refusal(files)) return Fail(refusal.line, refusal.status);
    std::unique_ptr<CReplacement> replacement;
    std::string error;
    if (into && !(replacement = continuing ? CReplacement::Continue(*into, error) : CReplacement::Begin(*into, error)))
        return Fail(error);
    const std::string& grown = inPlace ? first : *into;  // the file the room is asked for
    ending.Writing(replacement ? replacement->Path() : first, replacement && replacement->Replacing());
    ending.At(Stage::Join);
    std::unique_ptr<CProgress> progress;  // once the join knows how many frames it copies
    bool noRoom = false;
    const join::Outcome outcome = join::JoinFiles(
        first, parts, replacement && !continuing ? std::optional(replacement->Path()) : std::nullopt,
        [&](std::uint64_t done, std::uint64_t total) {
            if (!progress)
                progress = std::make_unique<CProgress>(common.Progress(), static_cast<long long>(total),
                                                       into ? *into : first);
            progress->Update(static_cast<long long>(done));
        },
        [&](std::uint64_t bytes) {
            std::string line = RoomProblem(common, grown, bytes, inPlace ? " more" : "");
            noRoom = !line.empty();
            return line;
        });
    progress.reset();  // its last line before the outcome's
    const std::string asItWas = continuing ? "; " + words::AsItWas(*into) : std::string();
    if (noRoom) {
        if (replacement && !continuing) replacement->Unfinished();  // the empty file begun beside the output goes
        return Fail(outcome.message + asItWas);
    }
    if (outcome.unconfirmed) {
        if (!replacement || continuing) return Fail(words::UnconfirmedKept(first) + asItWas);
        return Fail(replacement->Unconfirmed());
    }
    if (!outcome.ok)
        return Fail(outcome.message + (replacement && !continuing ? replacement->Unfinished() : asItWas));
    const avi::StreamPlan& stream = outcome.joining->stream;
    // The joined frames are bytes copied, not pixels made: their list is
    // read from the joined video, before it takes its place.
    const std::string written = replacement ? replacement->Path() : first;
    if (!sidecars.Begin(HeaderOf(stream.nx, stream.ny, stream.microSecPerFrame, avi::kStreamRate), error) ||
        !sidecars.ListFramesOf(written, error) || !sidecars.FinishHashes(error)) {
        sidecars.DropHashes();
        return Fail(error + (replacement && !continuing ? replacement->Unfinished() : asItWas));
    }
    ending.At(Stage::Finish);
    if (replacement && !replacement->Finish(error)) return Fail(error);
    if (!sidecars.WriteMd5(joined, error)) return Fail(error);
    if (!common.quiet)
        std::fprintf(stderr, "%s %s: %s of %dx%d at %.4g fps, from %zu files\n", into ? "wrote" : "joined",
                     Printable(into ? *into : first).c_str(), words::Frames(outcome.joining->total).c_str(), stream.nx,
                     stream.ny, 1e6 / stream.microSecPerFrame, files.size());
    ending.Done(outcome.joining->total, FileBytes(joined));
    return 0;
}

}  // namespace tool::command
