#include "join/AviJoin.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "io/FileHold.h"
#include "io/OutputFile.h"
#include "io/PatchWriter.h"
#include "repair/AviRepair.h"

namespace join {

namespace {

// --- Where the writer puts things -----------------------------------------------------

// A sink that only moves: the positions of what the writer writes.
class CPositionSink final : public CByteSink {
public:
    void Write(const void*, std::size_t size) override { m_at += size; }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    void Skip(std::uint64_t size) { m_at += size; }
    std::uint64_t Position() const { return m_at; }

private:
    std::uint64_t m_at = 0;
};

// The writer's walk over a stream: its header, then frame after frame the
// heads around each frame's data, into a sink that tells where it is and
// moves over the data (`Position`, `Skip`).
template <class Sink>
class CFrameWalk {
public:
    CFrameWalk(Sink& sink, const avi::StreamPlan& plan) : m_sink(sink), m_plan(plan) { avi::WriteHeader(sink, plan); }

    // Where the data of the next frame starts.
    std::uint64_t Next() {
        if (m_next > 0) avi::EndFrame(m_sink, m_plan, m_next - 1);
        avi::BeginFrame(m_sink, m_plan, m_next);
        avi::WriteChunkHead(m_sink, static_cast<std::uint32_t>(m_plan.layout.frameSize));
        const std::uint64_t data = m_sink.Position();
        m_sink.Skip(m_plan.layout.frameSize);
        ++m_next;
        return data;
    }
    // Just after the data of the frames walked so far (the header's end before any).
    std::uint64_t End() const { return m_sink.Position(); }

private:
    Sink& m_sink;
    const avi::StreamPlan& m_plan;
    std::uint32_t m_next = 0;
};

std::uint64_t FramesEnd(const avi::StreamPlan& plan, std::uint32_t frames) {
    CPositionSink at;
    CFrameWalk walk(at, plan);
    for (std::uint32_t k = 0; k < frames; ++k) walk.Next();
    return walk.End();
}

// Whether `joined` lays the first `frames` frames (and the header before
// them) where `plan` has them.
bool SameFramePlaces(const avi::StreamPlan& plan, const avi::StreamPlan& joined, std::uint32_t frames) {
    CPositionSink wasAt, willAt;
    CFrameWalk was(wasAt, plan), will(willAt, joined);
    for (std::uint32_t k = 0; k < frames; ++k)
        if (was.Next() != will.Next()) return false;
    return was.End() == will.End();
}

// "640x480 at 25 fps"; with the frame's duration too where the rates would
// read the same.
std::string Geometry(const avi::StreamPlan& plan, bool exact = false) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.4g fps", 1e6 / plan.microSecPerFrame);
    std::string text = std::to_string(plan.nx) + "x" + std::to_string(plan.ny) + " at " + rate;
    return exact ? text + " (" + std::to_string(plan.microSecPerFrame) + " microseconds a frame)" : text;
}

// A reason after a file's name: "x.avi is a directory", "x.avi: no such file".
std::string Named(const std::string& name, const std::string& reason) {
    return name + (reason.starts_with("is ") || reason.starts_with("was ") || reason.starts_with("ends ") ||
                           reason.starts_with("cannot ")
                       ? " "
                       : ": ") +
           reason;
}

// --- Taking back a close -----------------------------------------------------------------

// Sets the counts of a file closed after `frames` frames back to what
// `stream` opened them with, so that frames can follow as in an export that
// was never closed: the close taken back in the reverse of its order, only
// where the file differs: the header (which then keeps the declared count
// again), a barrier, and the head of a further RIFF that the close ended
// early. The file must end at or before `framesEnd` already. Stopped
// anywhere, each count is as opened or as closed, which the repair finishes.
bool ReopenCounts(CByteSource& file, CPatchTarget& target, const avi::StreamPlan& stream, std::uint32_t frames,
                  std::uint64_t framesEnd) {
    CPatchWriter writer(file, target, framesEnd);
    avi::WriteHeader(writer, stream);
    if (stream.odml && frames > 0) {
        const avi::OdmlPlan& o = *stream.odml;
        const std::uint32_t last = o.RiffOf(frames - 1);
        if (last > 0) {
            writer.Barrier();
            writer.SeekTo(o.RiffOffset(last));
            avi::BeginFrame(writer, stream, o.FirstFrameOf(last));
        }
    }
    return writer.Finish();
}

// --- Frames after frames ---------------------------------------------------------------

// Sends forward writes from `at` on to the target in large writes.
class CAppendSink final : public CByteSink {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    CAppendSink(CPatchTarget& target, std::uint64_t at)
        : m_target(target), m_at(at), m_buffer(new unsigned char[kChunk]) {}

    void Write(const void* data, std::size_t size) override {
        if (m_used + size > kChunk) Flush();
        if (size >= kChunk) {
            if (m_ok) m_ok = m_target.WriteAt(m_at, data, size);
            m_at += size;
            return;
        }
        std::copy_n(static_cast<const unsigned char*>(data), size, m_buffer.get() + m_used);
        m_used += size;
    }
    void SeekTo(std::uint64_t offset) override {
        Flush();
        m_at = offset;
    }
    // `size` bytes of `source` at `offset`, read straight into the buffer.
    bool CopyFrom(CByteSource& source, std::uint64_t offset, std::uint64_t size) {
        while (size > 0) {
            if (m_used == kChunk) Flush();
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk - m_used));
            if (!source.Read(offset, m_buffer.get() + m_used, n)) return false;
            m_used += n;
            offset += n;
            size -= n;
        }
        return true;
    }
    bool Finish() {
        Flush();
        return m_ok;
    }

private:
    void Flush() {
        if (m_used > 0 && m_ok) m_ok = m_target.WriteAt(m_at, m_buffer.get(), m_used);
        m_at += m_used;
        m_used = 0;
    }

    CPatchTarget& m_target;
    std::uint64_t m_at;  // where the buffer's first byte goes
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// How copying the frames ended.
enum class Copy { Done, ReadFailed, WriteFailed };

// The frames of `inputs`, as frames `next`, `next` + 1, ... of `stream`,
// written as the export writes them up to the last one's data: what follows
// it is the close's.
Copy CopyFrames(const std::vector<Input>& inputs, CAppendSink& sink, const avi::StreamPlan& stream,
                std::uint32_t next, std::string& unread) {
    const std::uint64_t frameSize = stream.layout.frameSize;
    for (const Input& input : inputs) {
        CPositionSink at;
        CFrameWalk walk(at, input.plan);
        for (std::uint32_t k = 0; k < input.frames; ++k, ++next) {
            if (next > 0) avi::EndFrame(sink, stream, next - 1);
            avi::BeginFrame(sink, stream, next);
            avi::WriteChunkHead(sink, static_cast<std::uint32_t>(frameSize));
            if (!sink.CopyFrom(*input.file, walk.Next(), frameSize)) {
                unread = "cannot read " + input.name + ": it changed while it was joined";
                return Copy::ReadFailed;
            }
        }
    }
    return sink.Finish() ? Copy::Done : Copy::WriteFailed;
}

// Closes the stream whose frames are all in `file` as the export's close
// would: the repair writes the index and the counts, and syncs.
bool Close(CByteSource& file, CPatchTarget& target, std::uint32_t frames) {
    if (!file.Reload()) return false;
    const repair::Result closed = repair::Repair(file, target);
    return closed.ok && closed.frames == frames;
}

constexpr const char* kCannotWrite = " cannot be written (is the disk full?)";
constexpr const char* kBeingWritten =
    " is still being written by a running export: join it once that export has ended";

}  // namespace

std::optional<Input> Finished(CByteSource& file, const std::string& name, std::string& why) {
    const repair::Examination found = repair::Examine(file);
    switch (found.state) {
        case repair::State::Complete: return Input{&file, name, *found.plan, found.wholeFrames};
        case repair::State::CutShort:
            why = name + " is an unfinished export (" + std::to_string(found.wholeFrames) +
                  (found.wholeFrames == 1 ? " whole frame" : " whole frames") + "): repair it first";
            break;
        default: why = Named(name, found.reason); break;
    }
    return std::nullopt;
}

std::optional<Joining> Plan(const Input& first, const std::vector<Input>& parts, std::string& why) {
    std::uint64_t total = first.frames;
    for (const Input& part : parts) {
        const avi::StreamPlan& p = part.plan;
        if (p.nx != first.plan.nx || p.ny != first.plan.ny || p.microSecPerFrame != first.plan.microSecPerFrame) {
            const bool exact = Geometry(p) == Geometry(first.plan);
            why = part.name + " is " + Geometry(p, exact) + ", " + first.name + " is " + Geometry(first.plan, exact) +
                  ": only videos of one size and rate join";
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
        why = "the joined video of " + std::to_string(total) + " frames of " + Geometry(first.plan) +
              " is larger than an export can be";
        return std::nullopt;
    }
    return Joining{*stream, static_cast<std::uint32_t>(total), SameFramePlaces(first.plan, *stream, first.frames)};
}

Result AppendInPlace(const Input& first, CPatchTarget& target, const std::vector<Input>& parts,
                     const Joining& joining) {
    const avi::StreamPlan& stream = joining.stream;
    const std::uint64_t framesEnd = FramesEnd(stream, first.frames);
    // First the close's tail goes, then its counts: FIRST is then an export
    // of the joined stream that has its own frames and goes on. It is on the
    // device before a frame follows, so that the frames never reach the
    // device behind counts that leave no room for them.
    bool written = (first.file->Size() <= framesEnd || target.Truncate(framesEnd)) &&
                   ReopenCounts(*first.file, target, stream, first.frames, framesEnd) && target.Sync();
    std::string unread;
    Copy copy = Copy::WriteFailed;
    if (written) {
        CAppendSink sink(target, framesEnd);
        copy = CopyFrames(parts, sink, stream, first.frames, unread);
        written = copy == Copy::Done && Close(*first.file, target, joining.total);
    }
    if (written) return {true, true, {}};

    // Put FIRST back: its frames alone, closed again, are the bytes it had.
    const bool restored = target.Truncate(framesEnd) && Close(*first.file, target, first.frames);
    const std::string failure = copy == Copy::ReadFailed ? unread : first.name + kCannotWrite;
    if (restored) return {false, true, failure + ": " + first.name + " is as it was"};
    return {false, true,
            failure + ": repair " + first.name + "; it keeps every frame it had and those joined before this"};
}

Result WriteJoined(const std::vector<Input>& inputs, CByteSource& out, CPatchTarget& target,
                   const Joining& joining, const std::string& outName) {
    CAppendSink sink(target, 0);
    avi::WriteHeader(sink, joining.stream);
    std::string unread;
    const Copy copy = CopyFrames(inputs, sink, joining.stream, 0, unread);
    if (copy == Copy::ReadFailed) return {false, true, unread};
    if (copy == Copy::Done && Close(out, target, joining.total)) return {true, true, {}};
    return {false, true, outName + kCannotWrite};
}

namespace {

// An input file open for reading, and what it was found to be.
struct OpenedInput {
    CFileReader reader;
    std::optional<Input> input;
};

std::unique_ptr<OpenedInput> OpenReader(const std::string& name, std::string& why) {
    auto opened = std::make_unique<OpenedInput>();
    std::string reason;
    if (opened->reader.Open(name, reason)) return opened;
    why = Named(name, reason);
    return nullptr;
}

// Whether `opened` is a finished export; `held` says that this process holds it.
bool Examined(OpenedInput& opened, const std::string& name, bool held, std::string& why) {
    if (!held && io::HeldByAnother(name.c_str())) return why = name + kBeingWritten, false;
    opened.input = Finished(opened.reader, name, why);
    return opened.input.has_value();
}

std::string CannotHold(const std::string& name, io::HoldOutcome outcome, bool inPlace) {
    const std::string what = inPlace ? name : "cannot write " + name;
    switch (outcome) {
        case io::HoldOutcome::Busy: return name + kBeingWritten;
        case io::HoldOutcome::Denied:
            return inPlace ? name + " is read-only: make it writable, or give -o OUT for a new file"
                           : what + ": permission denied";
        case io::HoldOutcome::Missing: return what + ": no such folder";
        default: return inPlace ? name + " cannot be opened for writing" : what;
    }
}

Outcome Failed(std::string message) { return {false, std::move(message), std::nullopt}; }

}  // namespace

Outcome JoinFiles(const std::string& first, const std::vector<std::string>& parts,
                  const std::optional<std::string>& output) {
    std::string why;
    std::vector<std::unique_ptr<OpenedInput>> opened;
    for (std::size_t k = 0; k <= parts.size(); ++k) {
        opened.push_back(OpenReader(k == 0 ? first : parts[k - 1], why));
        if (!opened.back()) return Failed(why);
    }
    // In place, FIRST is held before it is examined: a running export is
    // never taken for a finished one.
    std::unique_ptr<CPatchFile> inPlace;
    io::HoldOutcome hold = io::HoldOutcome::Failed;
    if (!output && !(inPlace = CPatchFile::OpenExisting(first.c_str(), &hold)))
        return Failed(CannotHold(first, hold, true));
    for (std::size_t k = 0; k < opened.size(); ++k)
        if (!Examined(*opened[k], k == 0 ? first : parts[k - 1], k == 0 && inPlace, why)) return Failed(why);

    const Input& head = *opened.front()->input;
    std::vector<Input> rest;
    for (std::size_t k = 1; k < opened.size(); ++k) rest.push_back(*opened[k]->input);
    const std::optional<Joining> joining = Plan(head, rest, why);
    if (!joining) return Failed(why);

    if (inPlace) {
        if (!joining->inPlace)
            return Failed("the joined video of " + std::to_string(joining->total) +
                          " frames needs a larger header than " + first +
                          " has: give -o OUT to write it to a new file; nothing changed");
        const Result result = AppendInPlace(head, *inPlace, rest, *joining);
        const bool closed = inPlace->Close();
        if (!result.ok) return Failed(result.message);
        if (!closed) return Failed(first + kCannotWrite);
        return {true, {}, joining};
    }

    std::unique_ptr<CPatchFile> target = CPatchFile::Create(output->c_str(), &hold);
    if (!target) return Failed(CannotHold(*output, hold, false));
    CFileReader out;
    std::string reason;
    Result result{false, true, "cannot read back " + *output};
    if (out.Open(*output, reason)) {
        std::vector<Input> inputs{head};
        inputs.insert(inputs.end(), rest.begin(), rest.end());
        result = WriteJoined(inputs, out, *target, *joining, *output);
    }
    const bool closed = target->Close();
    if (result.ok && closed) return {true, {}, joining};
    // What is there is not the joined video: it goes, rather than be taken for it.
    std::error_code ignored;
    std::filesystem::remove(io::NativePath(*output), ignored);
    return Failed((result.ok ? *output + kCannotWrite : result.message) + "; nothing was kept");
}

}  // namespace join
