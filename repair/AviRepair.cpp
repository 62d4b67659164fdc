#include "repair/AviRepair.h"

#include <memory>

#include "format/CloseInPlace.h"
#include "io/FileHold.h"
#include "io/File.h"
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

const std::string kNotConfirmed = std::string("cannot be written: ") + io::kNotConfirmed;

// A name that names no file to repair; none for a file that is there.
std::optional<Result> NotAFile(const CFile::Refusal& refusal) {
    switch (refusal.outcome) {
        case io::HoldOutcome::Missing: return Result{false, false, 0, "no such file", true};
        case io::HoldOutcome::LinkLoop: return Result{false, false, 0, "is a loop of links"};
        case io::HoldOutcome::Directory: return Result{false, false, 0, "is a directory"};
        case io::HoldOutcome::NotRegular: return Result{false, false, 0, "is not a regular file"};
        default: return std::nullopt;
    }
}

// Why a file could not be opened to be read.
Result Unread(const CFile::Refusal& refusal) {
    if (const std::optional<Result> notAFile = NotAFile(refusal)) return *notAFile;
    switch (refusal.outcome) {
        case io::HoldOutcome::Busy: return {false, false, 0, HeldBy(refusal.holder)};
        case io::HoldOutcome::Denied: return {false, false, 0, "is not readable: permission denied"};
        default: return {false, false, 0, "cannot be opened"};
    }
}

// What to say when `target` refused a change: the system's cause where it says one.
std::string CannotWrite(const CPatchTarget& target) {
    if (target.SyncFailed()) return kNotConfirmed;
    const std::string cause = target.LastError() == 0 ? " (is the disk full?)" : ": " + io::ErrorText(target.LastError());
    return "cannot be written" + cause + "; no frame was lost, repair it again";
}

// Makes the repair: the cut, then the close, each group on the device
// before the next begins. Stopped anywhere, or by a power cut, it leaves a
// file that a second repair finishes: the whole frames, then a part of the
// tail, and counts as opened or as closed.
bool Apply(CPatchTarget& file, const Examination& found) {
    if (found.cut && !file.Truncate(*found.cut)) return false;
    return avi::CloseInPlace(file, *found.plan, found.wholeFrames, found.tailStart, found.cut.value_or(file.Size()));
}

// Keeps the first `frames` frames of a file of `plan` (a damaged one, or one
// whose later frames a list did not prove): the file cut after their data,
// then closed as the module's close of them, and its header set as that
// close leaves it whatever its counts held, after a barrier. Stopped
// anywhere, it leaves a file that the same repair finishes again.
bool KeepFrames(CPatchTarget& file, const avi::StreamPlan& plan, std::uint32_t frames) {
    const std::uint64_t end = avi::FramesEnd(plan, frames);
    if (file.Size() > end && !file.Truncate(end)) return false;
    CPatchWriter writer(file, end);
    writer.SeekTo(end);
    avi::WriteTail(writer, plan, frames);
    if (frames >= plan.frames) {
        // A close after every declared frame leaves the header as opened,
        // which is then written where the file differs.
        writer.Barrier();
        writer.SeekTo(0);
        avi::WriteClosedHeader(writer, plan, frames);
    }
    return writer.Finish() && file.Sync();
}

// The first of the first `whole` frames that `proof` does not prove; none
// when it proves each of them.
std::optional<Unproven> FirstUnproven(CByteSource& file, const avi::StreamPlan& plan, std::uint32_t whole,
                                      const FrameProof& proof) {
    for (std::uint32_t k = 0; k < whole; ++k) {
        const std::uint64_t data = avi::DataOffset(plan, k);
        if (const Proof proven = proof(plan, k, file, data); proven != Proof::Matches)
            return Unproven{k, data - avi::kChunkHeadSize, proven};
    }
    return std::nullopt;
}

// What cutting a file of `size` bytes after its first `kept` frames removes.
Removal RemovalOf(const avi::StreamPlan& plan, std::uint32_t kept, std::uint64_t size) {
    Removal removal;
    removal.from = avi::FramesEnd(plan, kept);
    removal.bytes = size > removal.from ? size - removal.from : 0;
    removal.firstFrame = kept;
    const std::uint32_t reached = avi::FramesEndingBy(plan, plan.frames, size);
    removal.frames = reached > kept ? reached - kept : 0;
    return removal;
}

// How the writing of a repair went.
struct Written {
    bool ok;
    bool changed;         // something reached the file
    std::string failure;  // when not ok
    bool unconfirmed = false;  // a sync or the close failed
};

// What a repair keeps of an examined file: every whole frame as the
// examination found them, or the first `frames` of them.
struct Keeping {
    bool asExamined;
    std::uint32_t frames;
};

// "6 whole frames kept", with what proved them.
std::string KeptText(std::uint32_t frames, const Options& options, const std::optional<Unproven>& unproven) {
    std::string text = examine::WholeFrames(frames) + " kept";
    if (!options.proof) return text;
    text += ", each proven by " + options.listName;
    if (!unproven) return text;
    return text + "; frame " + std::to_string(unproven->frame) + " (at byte " + std::to_string(unproven->at) + ") " +
           (unproven->proof == Proof::NoLine ? "has no line in it" : "differs from its line");
}

// The answer for what the examination found; `write` makes the repair, and
// is called only when something needs to change.
template <class Write>
Result Answer(CByteSource& file, const Examination& e, const Options& options, Write&& write) {
    const bool damaged = e.state == State::Damaged;
    switch (e.state) {
        case State::Damaged:
            if (options.salvage || options.proof) break;
            {
                Result refused{false, false, 0, e.reason.text + "; nothing changed", e.reason.afterColon};
                refused.damaged = true;
                refused.salvageable = e.plan ? e.wholeFrames : 0;
                return refused;
            }
        case State::BeingWritten: return {false, false, 0, HeldBy(e.holder)};
        case State::NotOurs:
        case State::HeaderCut: return {false, false, 0, e.reason.text, e.reason.afterColon};
        case State::Complete:
        case State::CutShort: break;
    }
    const std::optional<Unproven> unproven =
        options.proof ? FirstUnproven(file, *e.plan, e.wholeFrames, options.proof) : std::nullopt;
    const std::uint32_t kept = unproven ? unproven->frame : e.wholeFrames;
    if (e.state == State::Complete && !unproven) {
        const std::string all = options.proof ? ": its " + std::to_string(kept) + (kept == 1 ? " frame matches " : " frames match ") + options.listName : "";
        return {true, false, e.wholeFrames, "nothing to repair" + all, true};
    }
    const bool asExamined = e.state == State::CutShort && !unproven;
    if (!asExamined && options.removing) {
        Removal removal = RemovalOf(*e.plan, kept, file.Size());
        if (damaged) removal.damage = e.damage;
        removal.unproven = unproven;
        options.removing(removal);
    }
    const Written written = write(Keeping{asExamined, kept});
    if (!written.ok) return {false, written.changed, kept, written.failure, false, written.unconfirmed};
    return {true, true, kept, (damaged ? "salvaged: " : "repaired: ") + KeptText(kept, options, unproven), true};
}

// Makes what `keeping` keeps of the examined file.
bool Keep(CPatchTarget& file, const Examination& found, const Keeping& keeping) {
    return keeping.asExamined ? Apply(file, found) : KeepFrames(file, *found.plan, keeping.frames);
}

}  // namespace

Result Repair(CPatchTarget& file, const Options& options) {
    const Examination found = examine::Examine(file);
    return Answer(file, found, options, [&](const Keeping& keeping) {
        if (Keep(file, found, keeping)) return Written{true, true, {}};
        return Written{false, true, CannotWrite(file), file.SyncFailed()};
    });
}

Result Repair(const std::string& path, const Options& options) {
    // The hold comes first: a running export is never read as cut short.
    CFile::Refusal refusal;
    const std::unique_ptr<CFile> file = CFile::Open(path, io::HoldMode::Update, io::Holder::Repair, &refusal);
    if (file) {
        const Examination found = examine::Examine(*file);
        return Answer(*file, found, options, [&](const Keeping& keeping) {
            const bool applied = Keep(*file, found, keeping);
            const bool closed = file->Close();
            if (closed && applied) return Written{true, true, {}};
            const bool unconfirmed = file->SyncFailed() || (applied && !closed);
            return Written{false, true, unconfirmed ? kNotConfirmed : CannotWrite(*file), unconfirmed};
        });
    }
    if (const std::optional<Result> notAFile = NotAFile(refusal)) return *notAFile;
    // Refused as a writer: a reader (a join reading it; on Windows any
    // program that has it open, a player among them) keeps the repair from
    // writing, not from seeing that nothing needs writing; nor does a file
    // that may only be read.
    const bool busy = refusal.outcome == io::HoldOutcome::Busy;
    const bool reader = refusal.holder == io::Holder::JoinReading || refusal.holder == io::Holder::Program;
    if (busy && (!reader || options.proof)) return {false, false, 0, HeldBy(refusal.holder)};
    CFile::Refusal unread;
    const std::unique_ptr<CFile> readOnly = CFile::Open(path, io::HoldMode::Shared, io::Holder::None, &unread);
    if (!readOnly) return Unread(unread);
    if (busy) {
        if (examine::Examine(*readOnly).state == State::Complete) return {true, false, 0, "nothing to repair", true};
        return {false, false, 0, HeldBy(refusal.holder)};
    }
    if (const io::Holder holder = io::HolderOf(path.c_str()); holder != io::Holder::None)
        return {false, false, 0, HeldBy(holder)};
    const Examination found = examine::Examine(*readOnly);
    return Answer(*readOnly, found, options, [&](const Keeping&) {
        return Written{false, false,
                       refusal.outcome == io::HoldOutcome::Denied ? "is read-only: make it writable, then repair it"
                                                                  : "cannot be opened for writing"};
    });
}

}  // namespace repair
