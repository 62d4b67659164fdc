// repair: an export cut short finished in place, or a damaged one cut to
// the whole frames before its damage (--salvage), or to those that match
// a saved list (--against).
#include <cstdio>

#include "repair/AviRepair.h"
#include "tools/commands/Commands.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/progress/Outcome.h"
#include "tools/system/Interrupt.h"
#include "tools/text/Printable.h"
#include "tools/words/FileCauses.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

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
    if (!removal.unproven) return text + ": " + (removal.damage ? words::Damage(*removal.damage) : std::string());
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
    }
    // What goes is said before it goes, whatever -q asks.
    options.removing = [&](const repair::Removal& removal) {
        std::fprintf(stderr, "%s\n", Printable(RemovalText(file, removal, request.against)).c_str());
    };
    const CInterruptWatch interrupts(
        "mireltio-avi: finishing the repair first (interrupt again to stop at once: the next repair takes it up)\n");
    COutcome outcome(common.Progress(), file);
    outcome.At(Stage::Repair);
    outcome.Writing(file, false);
    const repair::Result result = repair::Repair(file, options);
    if (result.unconfirmed) return Fail(words::UnconfirmedKept(file));
    std::string line = words::RepairAnswer(result, request.against).Of(file);
    if (result.salvageable > 0)
        line += ": " + words::WholeFrames(result.salvageable) + " come before the damage, and " +
                words::SalvageCommand(file) + " keeps " + words::ItOrThem(result.salvageable);
    if (!result.ok) return Fail(line);
    if (!common.quiet) std::fprintf(stderr, "%s\n", Printable(line).c_str());
    outcome.Done(result.frames, FileBytes(file));
    return 0;
}

}  // namespace tool::command
