#include "repair/AviRepair.h"

#include <memory>

#include "format/CloseInPlace.h"
#include "io/FileHold.h"
#include "io/File.h"
#include "io/PatchWriter.h"

namespace repair {

namespace {

using examine::Examination;
using examine::State;

// An answer that says `said` of a file left as it was.
Result Saying(Said said) {
    Result result;
    result.said = said;
    return result;
}

Result HeldBy(io::Holder holder) {
    Result held = Saying(Said::Held);
    held.holder = holder;
    return held;
}

// Why a file could not be opened to be read.
Result Unopened(const CFile::Refusal& refusal) {
    Result unopened = Saying(Said::Unopened);
    unopened.opened = refusal.outcome;
    unopened.holder = refusal.holder;
    return unopened;
}

// A name that names no file to repair; none for a file that is there.
bool NotAFile(const CFile::Refusal& refusal) {
    using io::HoldOutcome;
    const HoldOutcome o = refusal.outcome;
    return o == HoldOutcome::Missing || o == HoldOutcome::LinkLoop || o == HoldOutcome::Directory ||
           o == HoldOutcome::NotRegular;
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
    bool changed;     // something reached the file
    Said failure;     // when not ok
    int error = 0;    // CannotWrite
};

// A failed write to `target`: the system's cause where it says one.
Written CannotWrite(const CPatchTarget& target) {
    if (target.SyncFailed()) return {false, true, Said::Unconfirmed};
    return {false, true, Said::CannotWrite, target.LastError()};
}

// What a repair keeps of an examined file: every whole frame as the
// examination found them, or the first `frames` of them.
struct Keeping {
    bool asExamined;
    std::uint32_t frames;
};

// The answer for what the examination found; `write` makes the repair, and
// is called only when something needs to change.
template <class Write>
Result Answer(CByteSource& file, const Examination& e, const Options& options, Write&& write) {
    const bool damaged = e.state == State::Damaged;
    Result answer = Saying(Said::NotRepairable);
    answer.examination = e;
    switch (e.state) {
        case State::Damaged:
            if (options.salvage || options.proof) break;
            answer.damaged = true;
            answer.salvageable = e.plan ? e.wholeFrames : 0;
            return answer;
        case State::BeingWritten: return HeldBy(e.holder);
        case State::NotOurs:
        case State::HeaderCut: return answer;
        case State::Complete:
        case State::CutShort: break;
    }
    answer.proven = static_cast<bool>(options.proof);
    const std::optional<Unproven> unproven =
        options.proof ? FirstUnproven(file, *e.plan, e.wholeFrames, options.proof) : std::nullopt;
    const std::uint32_t kept = unproven ? unproven->frame : e.wholeFrames;
    answer.frames = kept;
    if (e.state == State::Complete && !unproven) {
        answer.ok = true;
        answer.said = Said::NothingToRepair;
        return answer;
    }
    const bool asExamined = e.state == State::CutShort && !unproven;
    if (!asExamined && options.removing) {
        Removal removal = RemovalOf(*e.plan, kept, file.Size());
        removal.damage = e.damage;
        removal.unproven = unproven;
        options.removing(removal);
    }
    const Written written = write(Keeping{asExamined, kept});
    answer.changed = written.changed;
    if (!written.ok) {
        answer.said = written.failure;
        answer.error = written.error;
        answer.unconfirmed = written.failure == Said::Unconfirmed;
        return answer;
    }
    answer.ok = true;
    answer.said = damaged ? Said::Salvaged : Said::Repaired;
    answer.unproven = unproven;
    return answer;
}

// Makes what `keeping` keeps of the examined file.
bool Keep(CPatchTarget& file, const Examination& found, const Keeping& keeping) {
    return keeping.asExamined ? Apply(file, found) : KeepFrames(file, *found.plan, keeping.frames);
}

}  // namespace

Result Repair(CPatchTarget& file, const Options& options) {
    const Examination found = examine::Examine(file);
    return Answer(file, found, options, [&](const Keeping& keeping) {
        if (Keep(file, found, keeping)) return Written{true, true, Said::Repaired};
        return CannotWrite(file);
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
            if (closed && applied) return Written{true, true, Said::Repaired};
            if (applied) return Written{false, true, Said::Unconfirmed};  // every write taken, the close not
            return CannotWrite(*file);
        });
    }
    if (NotAFile(refusal)) return Unopened(refusal);
    // Refused as a writer: a reader (a join reading it; on Windows any
    // program that has it open, a player among them) keeps the repair from
    // writing, not from seeing that nothing needs writing; nor does a file
    // that may only be read.
    const bool busy = refusal.outcome == io::HoldOutcome::Busy;
    const bool reader = refusal.holder == io::Holder::JoinReading || refusal.holder == io::Holder::Program;
    if (busy && (!reader || options.proof)) return HeldBy(refusal.holder);
    CFile::Refusal unread;
    const std::unique_ptr<CFile> readOnly = CFile::Open(path, io::HoldMode::Shared, io::Holder::None, &unread);
    if (!readOnly) return unread.outcome == io::HoldOutcome::Busy ? HeldBy(unread.holder) : Unopened(unread);
    if (busy) {
        if (examine::Examine(*readOnly).state != State::Complete) return HeldBy(refusal.holder);
        Result complete = Saying(Said::NothingToRepair);
        complete.ok = true;
        return complete;
    }
    if (const io::Holder holder = io::HolderOf(path.c_str()); holder != io::Holder::None) return HeldBy(holder);
    const Examination found = examine::Examine(*readOnly);
    return Answer(*readOnly, found, options, [&](const Keeping&) {
        return Written{false, false, refusal.outcome == io::HoldOutcome::Denied ? Said::ReadOnly : Said::NotWritable};
    });
}

}  // namespace repair
