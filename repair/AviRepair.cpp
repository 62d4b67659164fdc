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

// Keeps only where the writer writes: the places of the counts that the
// close rewrites.
class CRangeSink final : public CByteSink {
public:
    explicit CRangeSink(CRangeSet& ranges) : m_ranges(ranges) {}
    void Write(const void*, std::size_t size) override {
        m_ranges.Add(m_at, m_at + size);
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

private:
    CRangeSet& m_ranges;
    std::uint64_t m_at = 0;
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

// Compares `size` bytes that the writer writes at `at` with the file's.
// A differing byte for which `tolerated(offset)` answers true is passed over;
// the first other one ends the comparison (Differs, at `differsAt`); the
// file ending before the bytes do, FileEnds.
template <class Tolerated>
Match CompareWithFile(CByteSource& file, std::uint64_t at, const unsigned char* data, std::size_t size, Bytes& buffer,
                      std::uint64_t& differsAt, Tolerated&& tolerated) {
    const std::uint64_t present = file.Size() > at ? std::min<std::uint64_t>(file.Size() - at, size) : 0;
    buffer.resize(static_cast<std::size_t>(present));
    if (present > 0 && !file.Read(at, buffer.data(), buffer.size())) return Match::FileEnds;
    for (std::size_t k = 0; k < present; ++k) {
        if (buffer[k] == data[k] || tolerated(at + k)) continue;
        differsAt = at + k;
        return Match::Differs;
    }
    return present < size ? Match::FileEnds : Match::Matching;
}

// Compares what the writer writes with the file, except at the places of
// the counts, where it notes the bytes that are not as the stream opened
// them: a close (or an earlier repair) may have begun to rewrite them.
class CComparingSink final : public CByteSink {
public:
    CComparingSink(CByteSource& file, const CRangeSet& counts) : m_file(file), m_counts(counts) {}

    void Write(const void* data, std::size_t size) override {
        if (m_match == Match::Matching) Compare(static_cast<const unsigned char*>(data), size);
        m_at += size;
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
    void Compare(const unsigned char* data, std::size_t size) {
        m_match = CompareWithFile(m_file, m_at, data, size, m_buffer, m_differsAt, [this](std::uint64_t at) {
            if (!m_counts.Contains(at)) return false;
            m_notOpened.Add(at, at + 1);
            return true;
        });
        if (m_match == Match::Differs) m_differsIn = m_part;
    }

    CByteSource& m_file;
    const CRangeSet& m_counts;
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
            if (m_match == Match::Matching) Compare(static_cast<const unsigned char*>(data), size);
            m_end = std::max(m_end, m_at + size);
        }
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

    Match Outcome() const { return m_match; }
    std::uint64_t End() const { return m_end; }  // where the finished file ends
    std::uint64_t DiffersAt() const { return m_differsAt; }

private:
    void Compare(const unsigned char* data, std::size_t size) {
        m_match = CompareWithFile(m_file, m_at, data, size, m_buffer, m_differsAt, [](std::uint64_t) { return false; });
    }

    CByteSource& m_file;
    std::uint64_t m_tailStart, m_at, m_end;
    Match m_match = Match::Matching;
    std::uint64_t m_differsAt = 0;
    Bytes m_buffer;
};

// The file's bytes under a write of `size` bytes at `at`, as far as they lie
// before `limit`, into `held`; false when they cannot be read.
bool ReadBefore(CByteSource& file, std::uint64_t at, std::size_t size, std::uint64_t limit, Bytes& held) {
    held.resize(at < limit ? static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - at)) : 0);
    return !held.empty() && file.Read(at, held.data(), held.size());
}

// Goes over the close's rewrites of the counts (before `tailStart`): each
// count byte not as the stream opened it must be as the close sets it, and
// notes whether any still differs from that.
class CCountCheck final : public CByteSink {
public:
    CCountCheck(CByteSource& file, const CRangeSet& notOpened, std::uint64_t tailStart)
        : m_file(file), m_notOpened(notOpened), m_tailStart(tailStart) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (ReadBefore(m_file, m_at, size, m_tailStart, m_held))
            for (std::size_t k = 0; k < m_held.size(); ++k) Check(m_at + k, m_held[k], bytes[k]);
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

    // Each byte not as opened was rewritten here as the close does it.
    bool Explained() const { return !m_damagedAt && m_covered == m_notOpened.Bytes(); }
    std::uint64_t DamagedAt() const {
        return m_damagedAt ? *m_damagedAt : m_notOpened.First().value_or(0);
    }
    bool NeedsWriting() const { return m_needsWriting; }

private:
    // The close and the repair rewrite the counts in this order, so what an
    // interruption leaves is counts as the close sets them, then counts as
    // the stream opened them (a byte the same in both is either).
    void Check(std::uint64_t at, unsigned char byte, unsigned char finished) {
        const bool opened = m_notOpened.Empty() || !m_notOpened.Contains(at);
        if (!opened) ++m_covered;
        if (byte == finished) {
            if (!opened && m_openedSeen) Damage(at);  // rewritten after one that was not
            return;
        }
        m_needsWriting = true;
        if (opened) m_openedSeen = true;
        else Damage(at);  // neither as opened nor as closed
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
    bool m_openedSeen = false;  // a count byte still as the stream opened it
    Bytes m_held;               // the file's bytes under the write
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

// The places of every count and size that the close may rewrite: for an
// OpenDML stream they depend on the RIFF that ends the stream, so the
// rewrite is traced once for each RIFF that the file can reach.
CRangeSet CountPlaces(const avi::StreamPlan& plan, std::uint64_t fileSize) {
    CRangeSet places;
    CRangeSink sink(places);
    if (!plan.odml) {
        avi::RewriteCounts(sink, plan, 0);
    } else {
        const avi::OdmlPlan& o = *plan.odml;
        for (std::uint32_t r = 0; r < o.Riffs() && o.RiffOffset(r) < fileSize; ++r)
            avi::RewriteCounts(sink, plan, o.FirstFrameOf(r) + 1);
    }
    places.Seal();
    return places;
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
    const CRangeSet counts = CountPlaces(plan, file.Size());
    CComparingSink sink(file, counts);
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
    } else if (walk.frames == Match::FileEnds) {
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
    counts.reserve(6);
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
    if (riffsOf(lo) == riffs) counts.push_back(lo);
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

// Sends what the close writes after the frames, from `from` on, to the
// target in large writes; its rewrites of the counts are not its part.
class CTailWriter final : public CByteSink {
public:
    static constexpr std::size_t kChunk = std::size_t{64} << 10;

    CTailWriter(CPatchTarget& target, std::uint64_t tailStart, std::uint64_t from)
        : m_target(target), m_at(tailStart), m_from(from), m_pending(from) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k)
            if (m_at + k >= m_from) Take(bytes[k]);
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    bool Finish() { return Flush() && m_ok; }

private:
    void Take(unsigned char byte) {
        m_buffer.push_back(byte);
        if (m_buffer.size() == kChunk) Flush();
    }
    bool Flush() {
        if (!m_buffer.empty() && m_ok) m_ok = m_target.WriteAt(m_pending, m_buffer.data(), m_buffer.size());
        m_pending += m_buffer.size();
        m_buffer.clear();
        return m_ok;
    }

    CPatchTarget& m_target;
    std::uint64_t m_at, m_from, m_pending;  // the counts, before m_from, are not written here
    Bytes m_buffer;
    bool m_ok = true;
};

// Writes the close's counts (before `tailStart`) where the file differs,
// in the close's order, counts less than kJoinGap bytes apart in one write:
// the header's counts leave in one write whose unwritten part, when it is
// stopped half-way, still holds the count that the stream was declared for.
class CCountWriter final : public CByteSink {
public:
    static constexpr std::uint64_t kJoinGap = 256;

    CCountWriter(CByteSource& file, CPatchTarget& target, std::uint64_t tailStart)
        : m_file(file), m_target(target), m_tailStart(tailStart) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const bool held = ReadBefore(m_file, m_at, size, m_tailStart, m_held);
        for (std::size_t k = 0; k < m_held.size(); ++k) {
            if (held && m_held[k] == bytes[k]) Keep(m_at + k, bytes[k]);
            else Change(m_at + k, bytes[k]);
        }
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    bool Finish() { return Flush() && m_ok; }

private:
    std::uint64_t RunEnd() const { return m_runStart + m_run.size(); }

    // A count byte the file already holds: kept aside, in case a changed
    // one follows close enough to take it into its write.
    void Keep(std::uint64_t at, unsigned char byte) {
        if (!m_run.empty() && at == RunEnd() + m_kept.size() && m_kept.size() < kJoinGap) m_kept.push_back(byte);
    }

    void Change(std::uint64_t at, unsigned char byte) {
        if (!m_run.empty() && (at < RunEnd() || at - RunEnd() > kJoinGap)) Flush();
        if (m_run.empty()) {
            m_runStart = at;
        } else {
            // Bytes between two counts go out as the file holds them, so that
            // neighbouring counts leave in one write.
            m_run.insert(m_run.end(), m_kept.begin(), m_kept.end());
            const std::uint64_t gap = RunEnd();
            if (gap < at) {
                m_run.resize(m_run.size() + static_cast<std::size_t>(at - gap));
                m_file.Read(gap, m_run.data() + (m_run.size() - (at - gap)), static_cast<std::size_t>(at - gap));
            }
        }
        m_kept.clear();
        m_run.push_back(byte);
    }

    bool Flush() {
        if (!m_run.empty() && m_ok) m_ok = m_target.WriteAt(m_runStart, m_run.data(), m_run.size());
        m_run.clear();
        m_kept.clear();
        return m_ok;
    }

    CByteSource& m_file;
    CPatchTarget& m_target;
    std::uint64_t m_tailStart;
    std::uint64_t m_at = 0;
    std::uint64_t m_runStart = 0;
    Bytes m_run;
    Bytes m_kept;  // bytes the file holds right after the run, already as the close sets them
    Bytes m_held;  // the file's bytes under the write
    bool m_ok = true;
};

// Makes the repair: the cut, the tail, the counts, each reaching the target
// before the next begins, then the sync. Stopped anywhere, it leaves a file
// that a second repair finishes: the whole frames, then a part of the tail.
bool Apply(CByteSource& file, const Work& work, CPatchTarget& target) {
    const avi::StreamPlan& plan = *work.plan;
    if (work.cut && !target.Truncate(*work.cut)) return false;
    CTailWriter tail(target, work.tailStart, work.tailStart + work.tailHeld);
    WriteTail(tail, plan, work.wholeFrames);
    if (!tail.Finish()) return false;
    CCountWriter counts(file, target, work.tailStart);
    avi::RewriteCounts(counts, plan, work.wholeFrames);
    return counts.Finish() && target.Sync();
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
    std::unique_ptr<COutputFile> target = COutputFile::OpenForUpdate(path.c_str(), &outcome);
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
