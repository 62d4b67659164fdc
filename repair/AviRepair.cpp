#include "repair/AviRepair.h"

#include <memory>

#include "io/FileHold.h"
#include "io/OutputFile.h"
#include "io/PatchWriter.h"
#include "io/SystemMessage.h"

namespace repair {

namespace {

using examine::Examination;
using examine::State;

// A refusal of a file that another holds.
std::string HeldBy(io::Holder holder) {
    return io::HeldText(holder) + ": repair it after " + io::HolderNoun(holder) + " has ended";
}

// What to say when `target` refused a change: the system's cause where it says one.
std::string CannotWrite(const CPatchTarget& target) {
    const std::string cause = target.LastError() == 0 ? " (is the disk full?)" : ": " + io::ErrorText(target.LastError());
    return "cannot be written" + cause + "; no frame was lost, repair it again";
}

// Makes the repair: the cut, then the close, each group on the device
// before the next begins. Stopped anywhere, or by a power cut, it leaves a
// file that a second repair finishes: the whole frames, then a part of the
// tail, and counts as opened or as closed.
bool Apply(CByteSource& file, const Examination& found, CPatchTarget& target) {
    if (found.cut && !target.Truncate(*found.cut)) return false;
    return Close(file, target, *found.plan, found.wholeFrames, found.tailStart, found.cut.value_or(file.Size()));
}

// How the writing of a repair went.
struct Written {
    bool ok;
    bool changed;         // something reached the file
    std::string failure;  // when not ok
};

// The answer for what the examination found; `write` makes the repair, and
// is called only when something needs to change.
template <class Write>
Result Answer(const Examination& e, Write&& write) {
    switch (e.state) {
        case State::Damaged: return {false, false, 0, e.reason.text + "; nothing changed", e.reason.afterColon};
        case State::BeingWritten: return {false, false, 0, HeldBy(e.holder)};
        case State::NotOurs:
        case State::HeaderCut: return {false, false, 0, e.reason.text, e.reason.afterColon};
        case State::Complete: return {true, false, e.wholeFrames, "nothing to repair", true};
        case State::CutShort: break;
    }
    const Written written = write();
    if (!written.ok) return {false, written.changed, e.wholeFrames, written.failure};
    return {true, true, e.wholeFrames, "repaired: " + examine::WholeFrames(e.wholeFrames) + " kept", true};
}

}  // namespace

bool Close(CByteSource& file, CPatchTarget& target, const avi::StreamPlan& plan, std::uint32_t frames,
           std::uint64_t tailStart, std::uint64_t compareBelow) {
    CPatchWriter writer(file, target, compareBelow);
    writer.SeekTo(tailStart);
    avi::WriteTail(writer, plan, frames);
    return writer.Finish() && target.Sync();
}

Result Repair(CByteSource& file, CPatchTarget& target) {
    const Examination found = examine::Examine(file);
    return Answer(found, [&] {
        if (Apply(file, found, target)) return Written{true, true, {}};
        return Written{false, true, CannotWrite(target)};
    });
}

Result Repair(const std::string& path) {
    CFileReader file;
    std::string why;
    if (!file.Open(path, why)) {
        if (file.HeldBy() != io::Holder::None) return {false, false, 0, HeldBy(file.HeldBy())};
        return {false, false, 0, why, why == CFileReader::kNoSuchFile};
    }
    // The hold comes first: a running export is never read as cut short.
    io::HeldStream refusal;
    std::unique_ptr<CPatchFile> target = CPatchFile::OpenExisting(path.c_str(), io::Holder::Repair, &refusal);
    if (refusal.outcome == io::HoldOutcome::Busy) {
        // A reader (a join reading it; on Windows any program that has it
        // open, a player among them) keeps the repair from writing, not from
        // seeing that nothing needs writing.
        const bool reader = refusal.holder == io::Holder::JoinReading || refusal.holder == io::Holder::Program;
        if (reader && examine::Examine(file).state == State::Complete)
            return {true, false, 0, "nothing to repair", true};
        return {false, false, 0, HeldBy(refusal.holder)};
    }
    if (!target) {
        if (const io::Holder holder = io::HolderOf(path.c_str()); holder != io::Holder::None)
            return {false, false, 0, HeldBy(holder)};
    }
    const io::HoldOutcome outcome = refusal.outcome;
    const Examination found = examine::Examine(file);
    return Answer(found, [&] {
        if (!target) {
            return Written{false, false,
                           outcome == io::HoldOutcome::Denied ? "is read-only: make it writable, then repair it"
                                                              : "cannot be opened for writing"};
        }
        const bool applied = Apply(file, found, *target);
        if (target->Close() && applied) return Written{true, true, {}};
        return Written{false, true, CannotWrite(*target)};
    });
}

}  // namespace repair
