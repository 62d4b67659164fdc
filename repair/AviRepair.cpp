#include "AviRepair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "format/AviFile.h"
#include "io/FileHold.h"
#include "io/LittleEndian.h"
#include "io/OutputFile.h"
#include "io/PatchWriter.h"

namespace repair {

namespace {

using Bytes = std::vector<unsigned char>;

// --- Byte ranges ----------------------------------------------------------------------

// Byte ranges [begin, end), merged as they come when they follow each other
// (the writer writes forward), and sorted and merged by Seal.
class CRangeSet {
public:
    void Add(std::uint64_t begin, std::uint64_t end) {
        if (begin >= end) return;
        if (!m_ranges.empty() && begin >= m_ranges.back().first && begin <= m_ranges.back().second) {
            m_ranges.back().second = std::max(m_ranges.back().second, end);
            return;
        }
        m_ranges.emplace_back(begin, end);
        m_sealed = false;
    }
    void Seal() {
        if (m_sealed) return;
        std::sort(m_ranges.begin(), m_ranges.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
        for (const auto& r : m_ranges) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        m_ranges = std::move(merged);
        m_sealed = true;
    }
    // Of a sealed set.
    bool Contains(std::uint64_t at) const {
        auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), std::make_pair(at, ~std::uint64_t{0}));
        return it != m_ranges.begin() && at < std::prev(it)->second;
    }
    std::uint64_t Bytes() const {
        std::uint64_t total = 0;
        for (const auto& r : m_ranges) total += r.second - r.first;
        return total;
    }
    // Seals the set and drops what lies at `limit` or beyond.
    void KeepBelow(std::uint64_t limit) {
        Seal();
        std::erase_if(m_ranges, [limit](const auto& r) { return r.first >= limit; });
        if (!m_ranges.empty()) m_ranges.back().second = std::min(m_ranges.back().second, limit);
    }
    bool Empty() const { return m_ranges.empty(); }
    std::optional<std::uint64_t> First() const {
        if (m_ranges.empty()) return std::nullopt;
        return m_ranges.front().first;
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges;
    bool m_sealed = true;
};

// --- What the writer is writing, for a report ---------------------------------------

struct Part {
    enum Kind { Header, RiffHead, ChunkHead, RiffIndex, Index } kind = Header;
    std::uint32_t number = 0;  // of the RIFF or the frame
};

std::string Describe(const Part& part, const avi::StreamPlan& plan, std::uint64_t at) {
    switch (part.kind) {
        case Part::RiffHead: return "the head of RIFF " + std::to_string(part.number);
        case Part::ChunkHead: return "frame " + std::to_string(part.number) + "'s chunk head";
        case Part::RiffIndex: return "the indexes of RIFF " + std::to_string(part.number);
        case Part::Index: return plan.odml ? "the last RIFF's indexes" : "the index idx1";
        case Part::Header: break;
    }
    auto field = [at](std::uint64_t offset) { return at >= offset && at < offset + 4; };
    if (field(avi::kRiffSizeOffset)) return "the RIFF size";
    if (field(avi::kTotalFramesOffset)) return "avih.dwTotalFrames";
    if (field(avi::kLengthOffset)) return "strh.dwLength";
    if (!plan.odml && field(avi::kMoviSizeOffset)) return "the movi list's size";
    if (plan.odml && at >= avi::OdmlPlan::kSuperIndexOffset &&
        at < avi::OdmlPlan::kSuperIndexOffset + avi::kChunkHeadSize + plan.odml->SuperIndexSize())
        return "the super index";
    if (plan.odml && field(plan.odml->GrandFramesOffset())) return "dmlh.dwGrandFrames";
    return "the header";
}

// --- Sinks that compare the writer's bytes with the file ----------------------------

enum class Match { Matching, Differs, FileEnds };

// Compares `size` bytes that the writer writes at `at` with the file's: the
// first differing byte ends the comparison (Differs, at `differsAt`); the
// file ending before the bytes do, FileEnds.
Match CompareWithFile(CByteSource& file, std::uint64_t at, const unsigned char* data, std::size_t size, Bytes& buffer,
                      std::uint64_t& differsAt) {
    const std::uint64_t present = file.Size() > at ? std::min<std::uint64_t>(file.Size() - at, size) : 0;
    buffer.resize(static_cast<std::size_t>(present));
    if (present > 0 && !file.Read(at, buffer.data(), buffer.size())) return Match::FileEnds;
    for (std::size_t k = 0; k < present; ++k) {
        if (buffer[k] == data[k]) continue;
        differsAt = at + k;
        return Match::Differs;
    }
    return present < size ? Match::FileEnds : Match::Matching;
}

unsigned char ByteOf(std::uint32_t word, int b) { return static_cast<unsigned char>(word >> (8 * b)); }

// The 32-bit word of the file at `at`, when the file holds all of it.
std::optional<std::uint32_t> WordAt(CByteSource& file, std::uint64_t at) {
    unsigned char word[4];
    if (at > file.Size() || file.Size() - at < sizeof word || !file.Read(at, word, sizeof word)) return std::nullopt;
    return Le32(word);
}

// Compares what the writer writes with the file, except its rewritable
// fields (the counts), where it notes the words that are not as the stream
// opened them: a close, or an earlier repair, may have rewritten them.
class CComparingSink final : public CByteSink {
public:
    explicit CComparingSink(CByteSource& file) : m_file(file) {}

    void Write(const void* data, std::size_t size) override {
        if (m_match == Match::Matching) {
            m_match = CompareWithFile(m_file, m_at, static_cast<const unsigned char*>(data), size, m_buffer,
                                      m_differsAt);
            if (m_match == Match::Differs) m_differsIn = m_part;
        }
        m_at += size;
    }
    void PutRewritable32(std::uint32_t opened) override {
        if (m_match == Match::Matching) {
            const std::optional<std::uint32_t> word = WordAt(m_file, m_at);
            if (!word) m_match = Match::FileEnds;
            for (int b = 0; word && b < 4; ++b)
                if (ByteOf(*word, b) != ByteOf(opened, b)) m_notOpened.Add(m_at + b, m_at + b + 1);
        }
        m_at += 4;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    // Passes over a frame's pixels, which are the file's own.
    void Skip(std::uint64_t size) { m_at += size; }
    void Begin(Part part) { m_part = part; }

    std::uint64_t Position() const { return m_at; }
    Match Outcome() const { return m_match; }
    bool Matching() const { return m_match == Match::Matching; }
    std::uint64_t DiffersAt() const { return m_differsAt; }
    const Part& DiffersIn() const { return m_differsIn; }
    CRangeSet& CountsAsNotOpened() { return m_notOpened; }

private:
    CByteSource& m_file;
    Match m_match = Match::Matching;
    std::uint64_t m_at = 0;
    std::uint64_t m_differsAt = 0;
    Part m_part, m_differsIn;
    Bytes m_buffer;
    CRangeSet m_notOpened;
};

// Compares what the close writes after the frames (from `tailStart` on,
// forward) with the file; its rewrites of the counts lie before `tailStart`
// and are checked apart.
class CTailCheck final : public CByteSink {
public:
    CTailCheck(CByteSource& file, std::uint64_t tailStart)
        : m_file(file), m_tailStart(tailStart), m_at(tailStart), m_end(tailStart) {}

    void Write(const void* data, std::size_t size) override {
        if (m_at >= m_tailStart) {
            if (m_match == Match::Matching)
                m_match = CompareWithFile(m_file, m_at, static_cast<const unsigned char*>(data), size, m_buffer,
                                          m_differsAt);
            m_end = std::max(m_end, m_at + size);
        }
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

    Match Outcome() const { return m_match; }
    std::uint64_t End() const { return m_end; }  // where the finished file ends
    std::uint64_t DiffersAt() const { return m_differsAt; }

private:
    CByteSource& m_file;
    std::uint64_t m_tailStart, m_at, m_end;
    Match m_match = Match::Matching;
    std::uint64_t m_differsAt = 0;
    Bytes m_buffer;
};

// Goes over the close's rewrites of the counts (before `tailStart`): each
// count byte not as the stream opened it must be as the close sets it; and
// notes whether any still differs from what the close sets. A write goes
// forward and reaches the device a sector at a time, whole or cut short,
// in any order of sectors; so within a sector the bytes not yet written
// follow those written, which are as closed (a close, a repair) or as
// opened (a join taking a close back): one change of kind at most.
class CCountCheck final : public CByteSink {
public:
    static constexpr std::uint64_t kSector = 512;

    CCountCheck(CByteSource& file, const CRangeSet& notOpened, std::uint64_t tailStart)
        : m_file(file), m_notOpened(notOpened), m_tailStart(tailStart) {}

    // The fixed fields are the same as opened, which the walk compared.
    void Write(const void*, std::size_t size) override { m_at += size; }
    void PutRewritable32(std::uint32_t closed) override {
        if (m_at < m_tailStart) Check(m_at, closed);
        m_at += 4;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

    // Each byte not as opened was rewritten here as the close does it.
    bool Explained() const { return !m_damagedAt && m_covered == m_notOpened.Bytes(); }
    std::uint64_t DamagedAt() const {
        return m_damagedAt ? *m_damagedAt : m_notOpened.First().value_or(0);
    }
    bool NeedsWriting() const { return m_needsWriting; }

private:
    enum class Kind { None, Opened, Closed };

    void Check(std::uint64_t at, std::uint32_t closed) {
        const std::optional<std::uint32_t> word = WordAt(m_file, at);
        if (!word) return Damage(at);
        for (int b = 0; b < 4; ++b) {
            const bool opened = m_notOpened.Empty() || !m_notOpened.Contains(at + b);
            const bool isClosed = ByteOf(*word, b) == ByteOf(closed, b);
            if (opened && isClosed) continue;  // the same either way
            if (!opened && !isClosed) return Damage(at + b);  // neither as opened nor as closed
            if (!opened) m_covered += 1;
            else m_needsWriting = true;
            if (!Within(at + b, opened ? Kind::Opened : Kind::Closed)) return Damage(at + b);
        }
    }
    // Whether a byte of `kind` at `at` may follow the bytes before it in its sector.
    bool Within(std::uint64_t at, Kind kind) {
        if (at / kSector != m_sector) {
            m_sector = at / kSector;
            m_kind = Kind::None;
            m_changed = false;
        }
        if (m_kind != Kind::None && kind != m_kind) {
            if (m_changed) return false;
            m_changed = true;
        }
        m_kind = kind;
        return true;
    }
    void Damage(std::uint64_t at) {
        if (!m_damagedAt) m_damagedAt = at;
    }

    CByteSource& m_file;
    const CRangeSet& m_notOpened;
    std::uint64_t m_tailStart;
    std::uint64_t m_at = 0;
    std::uint64_t m_covered = 0;
    std::optional<std::uint64_t> m_damagedAt;
    bool m_needsWriting = false;
    std::uint64_t m_sector = ~std::uint64_t{0};  // of the last byte checked
    Kind m_kind = Kind::None;                     // the kind of that sector's bytes so far
    bool m_changed = false;                       // whether they changed kind once
};

// Where the file's bytes from `from` on are not what a writer writes there,
// each as written or zero: a file system extends a file before the data
// reaches the device, and a cut zeroes the rest of its last block, so a
// power cut leaves zeros where bytes were to be. A frame's pixels may be
// anything; bytes past the writer's last are not its.
class CLeftoverCheck final : public CByteSink {
public:
    CLeftoverCheck(CByteSource& file, std::uint64_t from)
        : m_file(file), m_from(from), m_at(from), m_reach(from), m_first(file.Size()), m_last(from) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const std::uint64_t begin = std::max(m_at, m_from), end = std::min(m_at + size, m_file.Size());
        if (begin < end) {
            m_held.resize(static_cast<std::size_t>(end - begin));
            const bool read = m_file.Read(begin, m_held.data(), m_held.size());
            for (std::size_t k = 0; k < m_held.size(); ++k)
                if (!read || (m_held[k] != 0 && m_held[k] != bytes[begin - m_at + k])) Unexplained(begin + k);
        }
        if (m_at + size > m_from) m_reach = std::max(m_reach, m_at + size);
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    void Skip(std::uint64_t size) {
        m_at += size;
        m_reach = std::max(m_reach, m_at);
    }

    // The first byte from `from` on that the writer does not explain, and
    // the end of the last one; the file's end, and `from`, when it explains all.
    std::uint64_t FirstUnexplained() const { return std::min(m_first, m_reach); }
    std::uint64_t UnexplainedEnd() const { return m_reach < m_file.Size() ? m_file.Size() : m_last; }

private:
    void Unexplained(std::uint64_t at) {
        m_first = std::min(m_first, at);
        m_last = std::max(m_last, at + 1);
    }

    CByteSource& m_file;
    std::uint64_t m_from, m_at, m_reach;
    std::uint64_t m_first, m_last;
    Bytes m_held;
};

// --- What the file is --------------------------------------------------------------

// What the repair writes, in this order: the cut, what the close writes after
// the frames (less what the file already holds of it), then the counts.
struct Work {
    std::optional<avi::StreamPlan> plan;
    std::uint32_t wholeFrames = 0;
    std::uint64_t tailStart = 0;        // just after the last whole frame's data
    std::optional<std::uint64_t> cut;   // to cut the file to, before anything else
    std::uint64_t tailHeld = 0;         // bytes of the tail already in the file
};

struct Finding {
    Examination examination;
    Work work;
};

Finding NotRepairable(State state, std::string reason) { return {{state, 0, std::move(reason), {}}, {}}; }

std::string DamagedText(std::uint64_t at, const std::string& what) {
    return "damaged at byte " + std::to_string(at) + " (" + what + "): not an export cut short";
}

// The file read with one stream plan: its header, then frame after frame as
// long as the file is what the writer writes, its pixels apart.
struct Walk {
    Match header = Match::Matching;  // of the header alone
    Match frames = Match::Matching;  // what ended the frames; Matching: every declared frame is whole
    std::uint64_t differsAt = 0;
    Part differsIn;
    std::uint32_t wholeFrames = 0;
    std::uint64_t tailStart = 0;
    CRangeSet notOpened;  // count bytes, before tailStart, not as the stream opened them
};

Walk WalkFile(CByteSource& file, const avi::StreamPlan& plan) {
    CComparingSink sink(file);
    avi::WriteHeader(sink, plan);
    Walk walk;
    walk.header = sink.Outcome();
    if (!sink.Matching()) return walk;
    walk.tailStart = sink.Position();
    const std::uint64_t frameSize = plan.layout.frameSize;
    const bool odml = plan.odml.has_value();
    for (std::uint32_t k = 0; k < plan.frames; ++k) {
        const std::uint32_t riff = odml ? plan.odml->RiffOf(k) : 0;
        sink.Begin({Part::RiffHead, riff});
        avi::BeginFrame(sink, plan, k);
        sink.Begin({Part::ChunkHead, k});
        avi::WriteChunkHead(sink, static_cast<std::uint32_t>(frameSize));
        if (!sink.Matching()) break;
        if (file.Size() - sink.Position() < frameSize) {
            walk.frames = Match::FileEnds;
            break;
        }
        sink.Skip(frameSize);
        walk.wholeFrames = k + 1;
        walk.tailStart = sink.Position();
        sink.Begin({Part::RiffIndex, riff});
        avi::EndFrame(sink, plan, k);
        if (!sink.Matching()) break;
    }
    if (walk.frames == Match::Matching) walk.frames = sink.Outcome();
    walk.differsAt = sink.DiffersAt();
    walk.differsIn = sink.DiffersIn();
    // Counts after the last whole frame lie in what the repair writes anew.
    CRangeSet& notOpened = sink.CountsAsNotOpened();
    notOpened.KeepBelow(walk.tailStart);
    walk.notOpened = std::move(notOpened);
    return walk;
}

// What the close writes after the last of `whole` frames: the end of that
// frame's RIFF, the last index, and (before the frames) the counts.
void WriteTail(CByteSink& sink, const avi::StreamPlan& plan, std::uint32_t whole) {
    if (whole > 0) avi::EndFrame(sink, plan, whole - 1);
    avi::WriteEnd(sink, plan, whole);
}

// Whether what follows the `whole` frames is what a power cut leaves: a
// part of what the close writes there (the tail), followed by a part of
// what the export was writing there (the next frame's chunk, up to its
// end), each byte as written or zero where it had not reached the device.
// A repair or a join that cuts the file leaves the tail it wrote after the
// cut, zeros to the end of that block and the bytes that were there before.
bool LeftByPowerCut(CByteSource& file, const avi::StreamPlan& plan, std::uint32_t whole, std::uint64_t tailStart) {
    CLeftoverCheck closeGoesOn(file, tailStart);
    closeGoesOn.SeekTo(tailStart);
    WriteTail(closeGoesOn, plan, whole);
    CLeftoverCheck exportGoesOn(file, tailStart);
    exportGoesOn.SeekTo(tailStart);
    if (whole > 0) avi::EndFrame(exportGoesOn, plan, whole - 1);
    if (whole < plan.frames) {
        avi::BeginFrame(exportGoesOn, plan, whole);
        avi::WriteChunkHead(exportGoesOn, static_cast<std::uint32_t>(plan.layout.frameSize));
        exportGoesOn.Skip(plan.layout.frameSize);
    }
    return exportGoesOn.UnexplainedEnd() <= closeGoesOn.FirstUnexplained();
}

// What the file holds after its whole frames, against what the close writes
// there; a file that is neither what an interrupted export nor what an
// interrupted close (or repair) leaves is damaged.
Finding Judge(CByteSource& file, const avi::StreamPlan& plan, const Walk& walk) {
    const std::uint32_t k = walk.wholeFrames;
    CTailCheck tail(file, walk.tailStart);
    WriteTail(tail, plan, k);
    const std::uint64_t end = tail.End();
    // What follows the frames is a part of the close's tail: an interrupted
    // close, or a repair that had cut the file and written part of the tail.
    const bool tailBegun = tail.Outcome() != Match::Differs && file.Size() <= end;

    Work work{plan, k, walk.tailStart, std::nullopt, 0};
    if (tailBegun) {
        work.tailHeld = file.Size() - walk.tailStart;
    } else if (walk.frames == Match::FileEnds || LeftByPowerCut(file, plan, k, walk.tailStart)) {
        work.cut = walk.tailStart;  // a frame, a RIFF's head or an index cut short by an interrupted export
    } else if (tail.Outcome() != Match::Differs) {
        // The whole tail and more: past an export that went on as the
        // writer writes, damage there; else bytes that no interruption leaves.
        if (walk.frames == Match::Differs && walk.differsAt >= end)
            return NotRepairable(State::Damaged,
                                 DamagedText(walk.differsAt, Describe(walk.differsIn, plan, walk.differsAt)));
        return NotRepairable(State::Damaged, std::to_string(file.Size() - end) +
                                                 " bytes after the end of its export (from byte " +
                                                 std::to_string(end) + "): not an export cut short");
    } else {
        // Named as the export goes on, unless the file is the close's tail
        // for a field or more beyond that.
        const bool inFrames = walk.frames == Match::Differs && walk.differsAt + 4 > tail.DiffersAt();
        const std::uint64_t at = inFrames ? walk.differsAt : tail.DiffersAt();
        return NotRepairable(State::Damaged,
                             DamagedText(at, Describe(inFrames ? walk.differsIn : Part{Part::Index, 0}, plan, at)));
    }

    CCountCheck counts(file, walk.notOpened, walk.tailStart);
    avi::RewriteCounts(counts, plan, k);
    if (!counts.Explained())
        return NotRepairable(State::Damaged,
                             DamagedText(counts.DamagedAt(), Describe(Part{}, plan, counts.DamagedAt())));

    const bool complete = tailBegun && file.Size() == end && !counts.NeedsWriting();
    return {{complete ? State::Complete : State::CutShort, k, {}, plan}, std::move(work)};
}

// The declared frame counts that the header may have been opened with: the
// stream header's length until a close rewrites it; then the main header's
// total and the sizes of the RIFF and of movi for an AVI 1.0 file, and for
// an OpenDML file the largest count with as many RIFFs as its super index
// lists, all of which lay out the same file.
std::vector<std::uint32_t> DeclaredCounts(CByteSource& file, const unsigned char* header, std::int32_t nx,
                                          std::int32_t ny, std::uint32_t microSecPerFrame) {
    std::vector<std::uint32_t> counts;
    counts.reserve(7);
    counts.push_back(Le32(header + avi::kLengthOffset));
    counts.push_back(Le32(header + avi::kTotalFramesOffset));
    // A count of frames from a size that grows by `perFrame` from `base`, when it is one.
    auto fromSize = [&counts](std::uint64_t size, std::uint64_t base, std::uint64_t perFrame) {
        if (size >= base && (size - base) % perFrame == 0)
            counts.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>((size - base) / perFrame, 0xFFFFFFFFu)));
    };
    const avi::Layout layout = avi::LayoutFor(nx, ny);
    fromSize(Le32(header + avi::kRiffSizeOffset), avi::kHeaderSize, layout.ChunkSize() + avi::kIndexEntrySize);
    fromSize(Le32(header + avi::kMoviSizeOffset), layout.MoviSize(0), layout.ChunkSize());
    constexpr std::uint64_t kIndx = avi::OdmlPlan::kSuperIndexOffset;
    if (std::memcmp(header + kIndx, "indx", 4) != 0) return counts;
    const std::uint32_t indexSize = Le32(header + kIndx + 4);
    const std::uint64_t riffs = avi::OdmlPlan::RiffsForSuperIndexSize(indexSize);
    if (riffs == 0) return counts;
    unsigned char grand[4];  // dmlh.dwGrandFrames
    if (file.Read(avi::OdmlPlan::GrandFramesOffsetFor(indexSize), grand, sizeof grand)) counts.push_back(Le32(grand));
    // RIFFs of a count: none for AVI 1.0, and more than any when the super
    // index would no longer fit the first RIFF; in between they grow with it.
    auto riffsOf = [&](std::uint32_t n) -> std::uint64_t {
        const auto plan = avi::PlanStream(nx, ny, n, microSecPerFrame);
        if (!plan) return std::numeric_limits<std::uint64_t>::max();
        return plan->odml ? plan->odml->Riffs() : 0;
    };
    // The largest count with that many RIFFs, so that the walk never stops
    // before a frame that the file holds.
    std::uint32_t lo = 1, hi = std::numeric_limits<std::int32_t>::max();
    if (riffsOf(lo) > riffs) return counts;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        if (riffsOf(mid) <= riffs) lo = mid;
        else hi = mid - 1;
    }
    if (riffsOf(lo) != riffs) return counts;
    counts.push_back(lo);
    // The last RIFF's entry in the super index, which may keep the declared
    // count after the stream header and dmlh have been rewritten.
    const auto plan = avi::PlanStream(nx, ny, lo, microSecPerFrame);
    const std::uint32_t last = static_cast<std::uint32_t>(riffs - 1);
    unsigned char duration[4];  // its dwDuration
    if (plan && plan->odml &&
        file.Read(avi::OdmlPlan::SuperIndexEntryOffset(last) + 12, duration, sizeof duration) && Le32(duration) > 0)
        counts.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{plan->odml->FirstFrameOf(last)} + Le32(duration), 0xFFFFFFFFu)));
    return counts;
}

// Whether the file can hold the header of `plan` as far as its fixed fields
// tell, before any of it is compared: a claimed size never drives the work.
enum class Fit { Fits, HeaderCut, NotThisPlan };

Fit HeaderFits(const unsigned char* header, std::uint64_t fileSize, const avi::StreamPlan& plan) {
    constexpr std::uint64_t kIndx = avi::OdmlPlan::kSuperIndexOffset;
    const bool indx = std::memcmp(header + kIndx, "indx", 4) == 0;
    if (indx != plan.odml.has_value()) return Fit::NotThisPlan;
    if (!plan.odml) return Fit::Fits;
    if (Le32(header + kIndx + 4) != plan.odml->SuperIndexSize()) return Fit::NotThisPlan;
    return avi::OdmlPlan::HeaderBytesFor(plan.odml->Riffs()) <= fileSize ? Fit::Fits : Fit::HeaderCut;
}

Finding Analyse(CByteSource& file) {
    unsigned char header[avi::kHeaderSize] = {};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof header));
    if (!file.Read(0, header, have)) return NotRepairable(State::NotOurs, "cannot be read");
    if (have == 0) return NotRepairable(State::NotOurs, "is empty");
    static constexpr unsigned char kRiff[] = {'R', 'I', 'F', 'F'};
    static constexpr unsigned char kAvi[] = {'A', 'V', 'I', ' '};
    const bool riff = std::memcmp(header, kRiff, std::min<std::size_t>(have, 4)) == 0;
    const bool avi = have < 12 || std::memcmp(header + 8, kAvi, 4) == 0;
    if (!riff || !avi) return NotRepairable(State::NotOurs, "is not an AVI file");
    if (have < sizeof header)
        return NotRepairable(State::HeaderCut,
                             "ends inside its header (" + std::to_string(have) + " bytes): no frame can be kept");

    const std::uint32_t width = Le32(header + avi::kWidthOffset), height = Le32(header + avi::kHeightOffset);
    const std::uint32_t microSecPerFrame = Le32(header + avi::kMicroSecPerFrameOffset);
    constexpr std::uint32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
    bool headerCut = false;
    std::optional<Finding> damage;  // of a plan whose header is the file's
    std::uint64_t leastDisagreement = 0;
    if (width - 1 < kMaxInt && height - 1 < kMaxInt) {  // both in 1 .. 2^31 - 1
        const auto nx = static_cast<std::int32_t>(width), ny = static_cast<std::int32_t>(height);
        std::vector<std::uint32_t> tried;
        for (const std::uint32_t declared : DeclaredCounts(file, header, nx, ny, microSecPerFrame)) {
            if (declared > kMaxInt || std::find(tried.begin(), tried.end(), declared) != tried.end())
                continue;
            tried.push_back(declared);
            const auto plan = avi::PlanStream(nx, ny, declared, microSecPerFrame);
            if (!plan) continue;
            const Fit fit = HeaderFits(header, file.Size(), *plan);
            headerCut = headerCut || fit == Fit::HeaderCut;
            if (fit != Fit::Fits) continue;
            const Walk walk = WalkFile(file, *plan);
            headerCut = headerCut || walk.header == Match::FileEnds;
            if (walk.header != Match::Matching) continue;
            Finding finding = Judge(file, *plan, walk);
            if (finding.examination.state != State::Damaged) return finding;
            // The damage as seen from the count that most of the header agrees with.
            const std::uint64_t disagreement = walk.notOpened.Bytes();
            if (!damage || disagreement < leastDisagreement) {
                damage = std::move(finding);
                leastDisagreement = disagreement;
            }
        }
    }
    if (damage) return std::move(*damage);
    if (headerCut) return NotRepairable(State::HeaderCut, "ends inside its header: no frame can be kept");
    return NotRepairable(State::NotOurs, "was not written by Mireltio_AVI: its header is not the module's");
}

// --- Writing the repair ------------------------------------------------------------

constexpr const char* kBeingWritten =
    "is still being written by a running export: repair it after that export has ended";
constexpr const char* kCannotWrite = "cannot be written (is the disk full?); no frame was lost, repair it again";

// Makes the repair: the cut, the tail, then the counts, each group on the
// device before the next begins (the close's own barriers), then the sync.
// Stopped anywhere, or by a power cut, it leaves a file that a second repair
// finishes: the whole frames, then a part of the tail, and counts as opened
// or as closed.
bool Apply(CByteSource& file, const Work& work, CPatchTarget& target) {
    if (work.cut && !target.Truncate(*work.cut)) return false;
    CPatchWriter writer(file, target, work.cut.value_or(file.Size()));
    writer.SeekTo(work.tailStart);
    WriteTail(writer, *work.plan, work.wholeFrames);
    return writer.Finish() && target.Sync();
}

std::string FramesText(std::uint32_t frames) {
    return std::to_string(frames) + (frames == 1 ? " whole frame" : " whole frames");
}

// How the writing of a repair went.
struct Written {
    bool ok;
    bool changed;         // something reached the file
    std::string failure;  // when not ok
};

// The answer for what the analysis found; `write` makes the repair, and is
// called only when something needs to change.
template <class Write>
Result Answer(const Finding& finding, Write&& write) {
    const Examination& e = finding.examination;
    switch (e.state) {
        case State::Damaged: return {false, false, 0, e.reason + "; nothing changed"};
        case State::NotOurs:
        case State::HeaderCut:
        case State::BeingWritten: return {false, false, 0, e.reason};
        case State::Complete: return {true, false, e.wholeFrames, "nothing to repair"};
        case State::CutShort: break;
    }
    const Written written = write();
    if (!written.ok) return {false, written.changed, e.wholeFrames, written.failure};
    return {true, true, e.wholeFrames, "repaired: " + FramesText(e.wholeFrames) + " kept"};
}

}  // namespace

Examination Examine(CByteSource& file) { return Analyse(file).examination; }

Examination Examine(const std::string& path) {
    CFileReader file;
    std::string why;
    if (!file.Open(path, why)) return {State::NotOurs, 0, why, {}};
    if (io::HeldByAnother(path.c_str())) return {State::BeingWritten, 0, kBeingWritten, {}};
    return Examine(file);
}

Result Repair(CByteSource& file, CPatchTarget& target) {
    const Finding finding = Analyse(file);
    return Answer(finding, [&] {
        if (Apply(file, finding.work, target)) return Written{true, true, {}};
        return Written{false, true, kCannotWrite};
    });
}

Result Repair(const std::string& path) {
    CFileReader file;
    std::string why;
    if (!file.Open(path, why)) return {false, false, 0, why};
    // The hold comes first: a running export is never read as cut short.
    io::HoldOutcome outcome = io::HoldOutcome::Failed;
    std::unique_ptr<CPatchFile> target = CPatchFile::OpenExisting(path.c_str(), &outcome);
    if (outcome == io::HoldOutcome::Busy || (!target && io::HeldByAnother(path.c_str())))
        return {false, false, 0, kBeingWritten};
    const Finding finding = Analyse(file);
    return Answer(finding, [&] {
        if (!target) {
            return Written{false, false,
                           outcome == io::HoldOutcome::Denied ? "is read-only: make it writable, then repair it"
                                                              : "cannot be opened for writing"};
        }
        const bool applied = Apply(file, finding.work, *target);
        if (target->Close() && applied) return Written{true, true, {}};
        return Written{false, true, kCannotWrite};
    });
}

}  // namespace repair
