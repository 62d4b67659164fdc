#include "join/AviJoin.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "io/FileHold.h"
#include "io/PathText.h"
#include "io/File.h"
#include "io/PatchWriter.h"
#include "join/JoinSteps.h"
#include "examine/AviExamine.h"
#include "format/CloseInPlace.h"

namespace join {

namespace {

// --- Where the writer puts things -----------------------------------------------------

// The first frame of the RIFF after the one that holds frame `k`; none
// (the largest count) in a file of one RIFF.
std::uint32_t NextRiffFirstFrame(const avi::StreamPlan& plan, std::uint32_t k) {
    if (!plan.odml || plan.odml->RiffOf(k) + 1 >= plan.odml->Riffs()) return std::numeric_limits<std::uint32_t>::max();
    return plan.odml->FirstFrameOf(plan.odml->RiffOf(k) + 1);
}

// Whether `joined`, of the same frame size, lays the first `frames` frames
// (and the header before them) where `plan` has them. Within a RIFF the
// frames follow each other a chunk apart, and between RIFFs the places jump
// by indexes and heads: a run of `plan` whose first and last frames are at
// their places in `joined` has every frame between them at its place.
bool SameFramePlaces(const avi::StreamPlan& plan, const avi::StreamPlan& joined, std::uint32_t frames) {
    if (avi::FramesEnd(plan, 0) != avi::FramesEnd(joined, 0)) return false;
    for (std::uint32_t k = 0, next = 0; k < frames; k = next) {
        next = std::min(frames, NextRiffFirstFrame(plan, k));
        if (avi::DataOffset(plan, k) != avi::DataOffset(joined, k) ||
            avi::DataOffset(plan, next - 1) != avi::DataOffset(joined, next - 1))
            return false;
    }
    return true;
}

// --- Taking back a close -----------------------------------------------------------------

// The writer of a reopen, which leaves the super index's entries past the
// last RIFF that the joined frames reach as the close left them: zeros, as
// a close after any number of those frames sets them too, so that a header
// that reserves millions of RIFFs costs no more than the RIFFs the join
// fills. Only whole sectors of them are left: a sector that the reopen
// writes holds counts as opened and, after them, as closed, never opened
// again after closed, as the repair knows a write to leave it.
class CReopenSink final : public CByteSink {
public:
    static constexpr std::uint64_t kSector = 512;

    CReopenSink(CPatchWriter& writer, std::uint64_t keptFrom, std::uint64_t keptTo)
        : m_writer(writer), m_keptFrom(keptFrom), m_keptTo(std::max(keptFrom, keptTo / kSector * kSector)) {}

    void Barrier() override { m_writer.Barrier(); }
    std::uint64_t TakesRewritablesFrom(std::uint64_t at) const override {
        return at >= m_keptFrom && at < m_keptTo ? m_keptTo : at;
    }

protected:
    void Take(const void* data, std::size_t size) override { m_writer.Write(data, size); }
    void MoveTo(std::uint64_t offset) override { m_writer.SeekTo(offset); }

private:
    CPatchWriter& m_writer;
    std::uint64_t m_keptFrom, m_keptTo;  // the entries left as they are
};

// Sets the counts of a file closed after `frames` frames back to what
// `stream` opened them with, so that frames can follow as in an export that
// was never closed, up to `total` frames: the close taken back in the
// reverse of its order, only where the file differs: the header (which then
// keeps the declared count again), a barrier, and the head of a further
// RIFF that the close ended early. The file must end at or before
// `framesEnd` already. Stopped anywhere, each count is as opened or as
// closed, which the repair finishes.
bool ReopenCounts(CPatchTarget& file, const avi::StreamPlan& stream, std::uint32_t frames, std::uint32_t total,
                  std::uint64_t framesEnd) {
    CPatchWriter writer(file, framesEnd);
    const std::uint64_t keptFrom =
        stream.odml ? avi::OdmlPlan::SuperIndexEntryOffset(stream.odml->RiffOf(total - 1) + 1) : framesEnd;
    const std::uint64_t keptTo = stream.odml ? avi::OdmlPlan::SuperIndexEntryOffset(stream.odml->Riffs()) : framesEnd;
    CReopenSink reopen(writer, keptFrom, keptTo);
    avi::WriteHeader(reopen, stream);
    if (stream.odml && frames > 0) {
        const avi::OdmlPlan& o = *stream.odml;
        const std::uint32_t last = o.RiffOf(frames - 1);
        if (last > 0) {
            reopen.Barrier();
            reopen.SeekTo(o.RiffOffset(last));
            avi::BeginFrame(reopen, stream, o.FirstFrameOf(last));
        }
    }
    return writer.Finish();
}

// --- Frames after frames ---------------------------------------------------------------

// Sends forward writes from `at` on to the target in large writes.
class CAppendSink final : public CByteSink {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    CAppendSink(CPatchTarget& target, std::uint64_t at) : m_target(target), m_buffer(new unsigned char[kChunk]) {
        SeekTo(at);
    }

    // As the next bytes, `size` bytes of `source` at `offset`, read straight into the buffer.
    bool CopyFrom(CByteSource& source, std::uint64_t offset, std::uint64_t size) {
        while (size > 0) {
            if (m_used == kChunk) Send();
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk - m_used));
            if (!source.Read(offset, m_buffer.get() + m_used, n)) return false;
            m_used += n;
            Advance(n);
            offset += n;
            size -= n;
        }
        return true;
    }
    bool Finish() {
        Send();
        return m_ok;
    }

protected:
    void Take(const void* data, std::size_t size) override {
        if (m_used + size > kChunk) Send();
        if (size >= kChunk) {
            if (m_ok) m_ok = m_target.WriteAt(Position(), data, size);
            return;
        }
        std::copy_n(static_cast<const unsigned char*>(data), size, m_buffer.get() + m_used);
        m_used += size;
    }
    void MoveTo(std::uint64_t) override { Send(); }

private:
    // The buffer holds the bytes just before Position().
    void Send() {
        if (m_used > 0 && m_ok) m_ok = m_target.WriteAt(Position() - m_used, m_buffer.get(), m_used);
        m_used = 0;
    }

    CPatchTarget& m_target;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// How copying the frames ended.
enum class Copy {
    Done,
    ReadFailed,    // an input cannot be read, or is not the file examined
    WriteFailed,
    WrittenMoved,  // the file written in place is no longer the one its name names
};

// Whether two plans lay out the same file.
bool SamePlan(const avi::StreamPlan& a, const avi::StreamPlan& b) {
    return a.nx == b.nx && a.ny == b.ny && a.frames == b.frames && a.microSecPerFrame == b.microSecPerFrame;
}

// --- Inputs that stay the files examined ------------------------------------------------

// How `now` (the file that the input's name names now, or the file opened
// again) stands to the file examined.
Change ChangeOf(const Input& input, const std::optional<io::FileIdentity>& now) {
    if (!input.identity) return Change::None;  // bytes with no file: nothing to compare
    if (!now) return Change::Gone;
    if (!now->SameFile(*input.identity)) return Change::Replaced;
    return input.written || *now == *input.identity ? Change::None : Change::Rewritten;
}

// A stop for `cause`, of the file `name`.
Stop StopOf(Stop::Cause cause, const std::string& name) {
    Stop stop;
    stop.cause = cause;
    stop.file = name;
    return stop;
}

Stop Changed(const std::string& name, Change change) {
    Stop stop = StopOf(Stop::Cause::Changed, name);
    stop.change = change;
    return stop;
}

// A refusal of a file that another holds.
Stop HeldBy(const std::string& name, io::Holder holder) {
    Stop stop = StopOf(Stop::Cause::Held, name);
    stop.holder = holder;
    return stop;
}

// The failed change of `name` that `target` refused: the system's cause
// where it says one.
Stop CannotWrite(const std::string& name, const CPatchTarget& target) {
    if (target.SyncFailed()) return StopOf(Stop::Cause::Unconfirmed, name);
    Stop stop = StopOf(Stop::Cause::CannotWrite, name);
    stop.error = target.LastError();
    return stop;
}

// The first of `inputs` that is not, by its name, the file examined, with
// how in `stop`; none when each still is.
const Input* FirstChanged(const std::vector<const Input*>& inputs, Stop& stop) {
    for (const Input* input : inputs) {
        const Change change = ChangeOf(*input, io::IdentityOf(input->name.c_str()));
        if (change != Change::None) return stop = Changed(input->name, change), input;
    }
    return nullptr;
}

// The file of `input` opened again, held against writers, when it is still
// the file examined, that export; none, with why in `stop`.
std::unique_ptr<CFile> Reopen(const Input& input, Stop& stop) {
    CFile::Refusal refusal;
    std::unique_ptr<CFile> reopened = CFile::Open(input.name, io::HoldMode::Read, io::Holder::JoinReading, &refusal);
    if (!reopened) {
        if (refusal.outcome == io::HoldOutcome::Missing) return stop = Changed(input.name, Change::Gone), nullptr;
        stop = StopOf(Stop::Cause::CannotRead, input.name);
        stop.opened = refusal.outcome;
        stop.holder = refusal.holder;
        return nullptr;
    }
    if (const Change change = ChangeOf(input, reopened->Identity()); change != Change::None)
        return stop = Changed(input.name, change), nullptr;
    const examine::Examination again = examine::Examine(*reopened);
    if (again.state != examine::State::Complete || again.wholeFrames != input.frames ||
        !SamePlan(*again.plan, input.plan))
        return stop = Changed(input.name, Change::Rewritten), nullptr;
    return reopened;
}

// Whether `input`, whose frames were read from `held` (opened again), is
// still the file examined: by its name (nothing put in its place, not
// renamed away, which the hold keeps only where the system refuses such a
// rename), and as the file held (not written in place, cut or grown; a file
// renamed away changes too, as its links do).
Change AfterCopy(const Input& input, const CFile* held) {
    if (!held) return Change::None;  // bytes with no file
    const Change change = ChangeOf(input, io::IdentityOf(input.name.c_str()));
    return change != Change::None ? change : ChangeOf(input, held->Identity());
}

// --- The copy -----------------------------------------------------------------------

// The frames of `inputs`, as frames `next`, `next` + 1, ... of `stream`,
// written as the export writes them, from the end of frame `next` - 1's
// data on (the header's end for the first frame). An input without bytes is
// opened again, held against writers while it is copied. Before the close,
// every input and `written` (the file the join writes in place, if any)
// must still be the files examined.
Copy CopyFrames(const std::vector<Input>& inputs, const Input* written, CAppendSink& sink,
                const avi::StreamPlan& stream, std::uint32_t next, Stop& stop, const Progress& progress) {
    const std::uint64_t frameSize = stream.layout.frameSize;
    std::uint64_t total = 0, done = 0;
    for (const Input& input : inputs) total += input.frames;
    if (next > 0) avi::EndFrame(sink, stream, next - 1);  // the rest of that frame's walk
    for (const Input& input : inputs) {
        std::unique_ptr<CFile> reopened;
        CByteSource* source = input.file;
        if (!source) {
            if (!(reopened = Reopen(input, stop))) return Copy::ReadFailed;
            source = reopened.get();
        }
        for (std::uint32_t k = 0; k < input.frames; ++k, ++next) {
            const std::uint64_t from = avi::DataOffset(input.plan, k);
            if (!avi::WriteFrame(sink, stream, next, [&] { return sink.CopyFrom(*source, from, frameSize); })) {
                const Change change = AfterCopy(input, reopened.get());
                stop = Changed(input.name, change == Change::None ? Change::Rewritten : change);
                return Copy::ReadFailed;
            }
            if (k == 0) Reached(Step::Copying, input.name);
            if (progress) progress(++done, total);
        }
        if (const Change change = AfterCopy(input, reopened.get()); change != Change::None)
            return stop = Changed(input.name, change), Copy::ReadFailed;
    }
    Reached(Step::Closing, {});
    std::vector<const Input*> examined;
    for (const Input& input : inputs) examined.push_back(&input);
    if (written) examined.push_back(written);
    if (const Input* changed = FirstChanged(examined, stop))
        return changed == written ? Copy::WrittenMoved : Copy::ReadFailed;
    return sink.Finish() ? Copy::Done : Copy::WriteFailed;
}

// Closes `stream` in `file`, whose first `frames` frames are in place and
// which holds nothing beyond `written`, as the export's close would.
bool Close(CPatchTarget& file, const avi::StreamPlan& stream, std::uint32_t frames, std::uint64_t written) {
    return avi::CloseInPlace(file, stream, frames, avi::FramesEnd(stream, frames), written);
}

}  // namespace

std::optional<Input> Finished(CByteSource& file, const std::string& name, Stop& stop) {
    const examine::Examination found = examine::Examine(file);
    if (found.state == examine::State::Complete) return Input{&file, name, *found.plan, found.wholeFrames, std::nullopt, false};
    stop = StopOf(Stop::Cause::NotFinished, name);
    stop.examination = found;
    return std::nullopt;
}

std::optional<Joining> Plan(const Input& first, const std::vector<Input>& parts, Stop& stop) {
    std::uint64_t total = first.frames;
    for (const Input& part : parts) {
        const avi::StreamPlan& p = part.plan;
        if (p.nx != first.plan.nx || p.ny != first.plan.ny || p.microSecPerFrame != first.plan.microSecPerFrame) {
            stop = StopOf(Stop::Cause::OtherStream, part.name);
            stop.first = first.name;
            stop.plan = p;
            stop.firstPlan = first.plan;
            return std::nullopt;
        }
        total += part.frames;
    }
    constexpr std::uint64_t kMostFrames = std::numeric_limits<std::int32_t>::max();
    const auto declared = static_cast<std::uint32_t>(std::min(std::max<std::uint64_t>(first.plan.frames, total), kMostFrames));
    const auto stream = total <= kMostFrames
                            ? avi::PlanStream(first.plan.nx, first.plan.ny, declared, first.plan.microSecPerFrame)
                            : std::nullopt;
    if (!stream) {
        stop = StopOf(Stop::Cause::TooLarge, first.name);
        stop.frames = total;
        stop.firstPlan = first.plan;
        return std::nullopt;
    }
    return Joining{*stream, static_cast<std::uint32_t>(total), SameFramePlaces(first.plan, *stream, first.frames)};
}

namespace {

// A join of `first` that stopped for `stop`, leaving it as `left` says.
Result Failed(Stop stop, const Input& first, Stop::Left left, bool changed = true) {
    stop.first = first.name;
    stop.left = left;
    return {false, changed, stop, false};
}

}  // namespace

Result AppendInPlace(const Input& first, CPatchTarget& file, const std::vector<Input>& parts,
                     const Joining& joining, const Progress& progress) {
    const avi::StreamPlan& stream = joining.stream;
    const std::uint64_t framesEnd = avi::FramesEnd(stream, first.frames);
    // FIRST is still, by its name, the very file examined: nothing put in
    // its place, nothing written to it that ignores the hold.
    Input unwritten = first;
    unwritten.written = false;
    if (const Change change = ChangeOf(unwritten, io::IdentityOf(first.name.c_str())); change != Change::None)
        return Failed(Changed(first.name, change), first, Stop::Left::NothingChanged, false);
    // First the close's tail goes, then its counts: FIRST is then an export
    // of the joined stream that has its own frames and goes on. It is on the
    // device before a frame follows, so that the frames never reach the
    // device behind counts that leave no room for them.
    bool written = (file.Size() <= framesEnd || file.Truncate(framesEnd)) &&
                   ReopenCounts(file, stream, first.frames, joining.total, framesEnd) && file.Sync();
    Stop unread;
    Copy copy = Copy::WriteFailed;
    if (written) {
        CAppendSink sink(file, framesEnd);
        copy = CopyFrames(parts, &first, sink, stream, first.frames, unread, progress);
        written = copy == Copy::Done && Close(file, stream, joining.total, sink.Position());
    }
    if (written) return {true, true, {}, false};

    // Put FIRST back: its frames alone, closed again, are the bytes it had.
    const bool restored = file.Truncate(framesEnd) && Close(file, stream, first.frames, framesEnd);
    if (copy == Copy::WrittenMoved) return Failed(unread, first, Stop::Left::JoinNotKept);
    const Stop failure = copy == Copy::ReadFailed ? unread : CannotWrite(first.name, file);
    if (file.SyncFailed()) return {false, true, failure, true};
    return Failed(failure, first, restored ? Stop::Left::AsItWas : Stop::Left::RepairIt);
}

Result WriteJoined(const std::vector<Input>& inputs, CPatchTarget& out, const Joining& joining,
                   const std::string& outName, const Progress& progress) {
    CAppendSink sink(out, 0);
    avi::WriteHeader(sink, joining.stream);
    Stop unread;
    const Copy copy = CopyFrames(inputs, nullptr, sink, joining.stream, 0, unread, progress);
    if (copy == Copy::ReadFailed) return {false, true, unread, false};
    if (copy == Copy::Done && Close(out, joining.stream, joining.total, sink.Position())) return {true, true, {}, false};
    return {false, true, CannotWrite(outName, out), out.SyncFailed()};
}

namespace {

// The input `name`, open in `file`, examined; none, with why in `stop`,
// for a file that is not a finished export or changed while it was read.
// `written` when the join writes it (FIRST, in place).
std::optional<Input> ExaminedIn(CFile& file, const std::string& name, bool written, Stop& stop) {
    const std::optional<io::FileIdentity> before = file.Identity();
    std::optional<Input> input = Finished(file, name, stop);
    if (!input) return input;
    input->identity = file.Identity();
    input->written = written;
    if (!before || !input->identity || !(*before == *input->identity)) {
        stop = Changed(name, Change::Rewritten);
        return std::nullopt;
    }
    return input;
}

// The part `name` examined while held against writers, then let go (it is
// opened again when it is copied); none, with why in `stop`.
std::optional<Input> ExaminedPart(const std::string& name, Stop& stop) {
    CFile::Refusal refusal;
    const std::unique_ptr<CFile> file = CFile::Open(name, io::HoldMode::Read, io::Holder::JoinReading, &refusal);
    if (!file) {
        if (refusal.holder != io::Holder::None) return stop = HeldBy(name, refusal.holder), std::nullopt;
        stop = StopOf(Stop::Cause::Unopened, name);
        stop.opened = refusal.outcome;
        return std::nullopt;
    }
    std::optional<Input> input = ExaminedIn(*file, name, false, stop);
    if (input) input->file = nullptr;
    return input;
}

// The file `name` that could not be opened to be written, FIRST `inPlace`.
Stop CannotHold(const std::string& name, const CFile::Refusal& refusal, bool inPlace) {
    if (refusal.outcome == io::HoldOutcome::Busy) return HeldBy(name, refusal.holder);
    Stop stop = StopOf(Stop::Cause::CannotHold, name);
    stop.opened = refusal.outcome;
    stop.inPlace = inPlace;
    return stop;
}

Outcome Failed(Stop stop, bool unconfirmed = false) { return {false, std::move(stop), std::nullopt, unconfirmed}; }

}  // namespace

Outcome JoinFiles(const std::string& first, const std::vector<std::string>& parts,
                  const std::optional<std::string>& output, const Progress& progress, const RoomCheck& room) {
    Stop why;
    // In place, FIRST is held before it is examined: a running export is
    // never taken for a finished one.
    std::unique_ptr<CFile> inPlace;
    CFile::Refusal refusal;
    if (!output && !(inPlace = CFile::Open(first, io::HoldMode::Update, io::Holder::Join, &refusal)))
        return Failed(CannotHold(first, refusal, true));
    const std::optional<Input> head = inPlace ? ExaminedIn(*inPlace, first, true, why) : ExaminedPart(first, why);
    if (!head) return Failed(why);
    Reached(Step::Examined, first);
    std::vector<Input> rest;
    for (const std::string& part : parts) {
        const std::optional<Input> input = ExaminedPart(part, why);
        if (!input) return Failed(why);
        rest.push_back(*input);
        Reached(Step::Examined, part);
    }
    const std::optional<Joining> joining = Plan(*head, rest, why);
    if (!joining) return Failed(why);
    if (room) {
        const std::uint64_t joined = avi::FileBytes(joining->stream, joining->total);
        const std::uint64_t there = inPlace && joining->inPlace ? avi::FileBytes(head->plan, head->frames) : 0;
        if (!room(joined - std::min(joined, there))) return Failed(StopOf(Stop::Cause::NoRoom, first));
    }

    if (inPlace) {
        if (!joining->inPlace) {
            Stop small = StopOf(Stop::Cause::NoRoomInHeader, first);
            small.frames = joining->total;
            small.left = Stop::Left::NothingChanged;
            return Failed(small);
        }
        const Result result = AppendInPlace(*head, *inPlace, rest, *joining, progress);
        const bool closed = inPlace->Close();
        if (!result.ok) return Failed(result.stop, result.unconfirmed);
        if (!closed) return Failed(CannotWrite(first, *inPlace), true);
        return {true, {}, joining, false};
    }

    std::unique_ptr<CFile> target = CFile::Open(*output, io::HoldMode::CreateAndRead, io::Holder::Join, &refusal);
    // A new file's name is on the device before what goes into it; one
    // that is not goes again, leaving nothing where there was nothing.
    if (target && !target->SyncName()) {
        target->Discard();
        target.reset();
        refusal.outcome = io::HoldOutcome::Unconfirmed;
    }
    if (!target) return Failed(CannotHold(*output, refusal, false), refusal.outcome == io::HoldOutcome::Unconfirmed);
    std::vector<Input> inputs{*head};
    inputs.insert(inputs.end(), rest.begin(), rest.end());
    const Result result = WriteJoined(inputs, *target, *joining, *output, progress);
    // Closed before it may have to go, which Windows refuses for a file still open.
    const bool closed = target->Close();
    if (result.ok && closed) return {true, {}, joining, false};
    // What is there is not the joined video: it goes, rather than be taken for it.
    std::error_code ignored;
    std::filesystem::remove(io::NativePath(*output), ignored);
    Stop stop = result.ok ? CannotWrite(*output, *target) : result.stop;
    stop.left = Stop::Left::NothingKept;
    return Failed(stop, result.unconfirmed || (result.ok && !closed));
}

}  // namespace join
