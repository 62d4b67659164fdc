#include "AviRepair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "format/AviFile.h"
#include "io/FileHold.h"
#include "io/LittleEndian.h"
#include "io/OutputFile.h"

namespace repair {

namespace {

using Bytes = std::vector<unsigned char>;

// --- Sinks for the writer's own code ---------------------------------------------

// Byte ranges [begin, end), kept sorted and merged.
class CRangeSet {
public:
    void Add(std::uint64_t begin, std::uint64_t end) {
        if (begin < end) m_ranges.emplace_back(begin, end);
    }
    void Seal() {
        std::sort(m_ranges.begin(), m_ranges.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
        for (const auto& r : m_ranges) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        m_ranges = std::move(merged);
    }
    bool Contains(std::uint64_t at) const {
        auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), std::make_pair(at, ~std::uint64_t{0}));
        return it != m_ranges.begin() && at < std::prev(it)->second;
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges;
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

// Compares what the writer writes with the file, except at the places of
// the counts, which hold either what the stream was opened with or what a
// close (or an earlier repair) had begun to rewrite. What the writer puts
// there is kept instead.
class CComparingSink final : public CByteSink {
public:
    enum class Match { Matching, Differs, FileEnds };

    CComparingSink(CByteSource& file, const CRangeSet& counts) : m_file(file), m_counts(counts) {}

    void Write(const void* data, std::size_t size) override {
        if (m_match == Match::Matching) Compare(static_cast<const unsigned char*>(data), size);
        m_at += size;
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }
    // Passes over a frame's pixels, which are the file's own.
    void Skip(std::uint64_t size) { m_at += size; }

    std::uint64_t Position() const { return m_at; }
    Match Outcome() const { return m_match; }
    bool Matching() const { return m_match == Match::Matching; }
    // The writer's bytes at the places of the counts, as written so far.
    const std::map<std::uint64_t, unsigned char>& CountBytes() const { return m_countBytes; }

private:
    void Compare(const unsigned char* data, std::size_t size) {
        m_buffer.resize(size);
        if (!m_file.Read(m_at, m_buffer.data(), size)) {
            m_match = Match::FileEnds;
            return;
        }
        for (std::size_t k = 0; k < size; ++k) {
            if (m_counts.Contains(m_at + k))
                m_countBytes[m_at + k] = data[k];
            else if (m_buffer[k] != data[k])
                m_match = Match::Differs;
        }
    }

    CByteSource& m_file;
    const CRangeSet& m_counts;
    Match m_match = Match::Matching;
    std::uint64_t m_at = 0;
    Bytes m_buffer;
    std::map<std::uint64_t, unsigned char> m_countBytes;
};

// Takes what the writer writes when it finishes the stream: bytes from
// `tailStart` on (the indexes) in one run, bytes before it (the counts it
// goes back to) one by one.
class CFinishSink final : public CByteSink {
public:
    explicit CFinishSink(std::uint64_t tailStart) : m_tailStart(tailStart), m_at(tailStart) {}

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k, ++m_at) {
            if (m_at >= m_tailStart) {
                const auto i = static_cast<std::size_t>(m_at - m_tailStart);
                if (m_tail.size() <= i) m_tail.resize(i + 1);
                m_tail[i] = bytes[k];
            } else {
                m_earlier[m_at] = bytes[k];
            }
        }
    }
    void SeekTo(std::uint64_t offset) override { m_at = offset; }

    const Bytes& Tail() const { return m_tail; }
    const std::map<std::uint64_t, unsigned char>& Earlier() const { return m_earlier; }

private:
    std::uint64_t m_tailStart;
    std::uint64_t m_at;
    Bytes m_tail;
    std::map<std::uint64_t, unsigned char> m_earlier;
};

// --- What the file is --------------------------------------------------------------

// One write of a repair: `bytes` at `offset`, or (with no bytes) the file cut
// to `offset` bytes.
struct Patch {
    std::uint64_t offset;
    Bytes bytes;
    bool IsTruncation() const { return bytes.empty(); }
};

struct Finding {
    Examination examination;
    std::vector<Patch> patches;  // in the order they are made
};

Finding NotRepairable(State state, std::string reason) { return {{state, 0, std::move(reason)}, {}}; }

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

// What a walk over the file, with the writer's code, found of one stream plan.
struct Walk {
    CComparingSink::Match header;  // of the header alone
    std::uint32_t wholeFrames = 0;
    std::uint64_t tailStart = 0;   // just after the last whole frame's data
    std::map<std::uint64_t, unsigned char> countBytes;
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
    for (std::uint32_t k = 0; k < plan.frames; ++k) {
        avi::BeginFrame(sink, plan, k);
        avi::WriteChunkHead(sink, static_cast<std::uint32_t>(frameSize));
        if (!sink.Matching() || file.Size() - sink.Position() < frameSize) break;
        sink.Skip(frameSize);
        walk.wholeFrames = k + 1;
        walk.tailStart = sink.Position();
        avi::EndFrame(sink, plan, k);
        if (!sink.Matching()) break;
    }
    // What the writer put in the counts after the last whole frame belongs
    // to a part of the file that the repair writes anew.
    for (const auto& [at, byte] : sink.CountBytes())
        if (at < walk.tailStart) walk.countBytes.emplace(at, byte);
    return walk;
}

// The declared frame counts that the header may have been opened with. The
// stream header's length is the declared count until a close rewrites it;
// after that an OpenDML header still shows its number of RIFFs in the size
// of its super index, and every count with that many RIFFs lays out the
// same file.
std::vector<std::uint32_t> DeclaredCounts(const unsigned char* header, std::int32_t nx, std::int32_t ny,
                                          std::uint32_t microSecPerFrame) {
    std::vector<std::uint32_t> counts{Le32(header + avi::kLengthOffset)};
    constexpr std::uint64_t kIndx = avi::OdmlPlan::kSuperIndexOffset;
    if (std::memcmp(header + kIndx, "indx", 4) != 0) return counts;
    const std::uint64_t riffs = avi::OdmlPlan::RiffsForSuperIndexSize(Le32(header + kIndx + 4));
    if (riffs == 0) return counts;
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

// Differing runs of `expected` against the file from `offset` on.
void AddDifferences(CByteSource& file, std::uint64_t offset, const Bytes& expected, std::vector<Patch>& patches) {
    Bytes actual(expected.size());
    const std::uint64_t present = file.Size() > offset ? std::min<std::uint64_t>(file.Size() - offset, expected.size()) : 0;
    if (present > 0 && !file.Read(offset, actual.data(), static_cast<std::size_t>(present))) {
        patches.push_back({offset, expected});  // unreadable: write it all
        return;
    }
    for (std::size_t k = 0; k < expected.size();) {
        if (k < present && actual[k] == expected[k]) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        while (end < expected.size() && (end >= present || actual[end] != expected[end])) ++end;
        patches.push_back({offset + k, Bytes(expected.begin() + static_cast<std::ptrdiff_t>(k),
                                             expected.begin() + static_cast<std::ptrdiff_t>(end))});
        k = end;
    }
}

// The counts as finished, one patch per run of neighbouring places.
void AddCountDifferences(CByteSource& file, const std::map<std::uint64_t, unsigned char>& counts,
                         std::vector<Patch>& patches) {
    for (auto it = counts.begin(); it != counts.end();) {
        const std::uint64_t start = it->first;
        Bytes run;
        for (std::uint64_t at = start; it != counts.end() && it->first == at; ++it, ++at) run.push_back(it->second);
        AddDifferences(file, start, run, patches);
    }
}

Finding Finish(CByteSource& file, const avi::StreamPlan& plan, const Walk& walk) {
    CFinishSink finish(walk.tailStart);
    if (walk.wholeFrames > 0) avi::EndFrame(finish, plan, walk.wholeFrames - 1);
    avi::WriteEnd(finish, plan, walk.wholeFrames);

    // The counts: as the header and heads were written, then as the close sets them.
    std::map<std::uint64_t, unsigned char> counts = walk.countBytes;
    for (const auto& [at, byte] : finish.Earlier()) counts[at] = byte;

    // First the indexes after the frames, then the cut, then the counts: a
    // repair stopped anywhere leaves a file whose header and frames a second
    // repair still recognises.
    Finding finding{{State::Complete, walk.wholeFrames, {}}, {}};
    AddDifferences(file, walk.tailStart, finish.Tail(), finding.patches);
    const std::uint64_t size = walk.tailStart + finish.Tail().size();
    if (file.Size() > size) finding.patches.push_back({size, {}});
    AddCountDifferences(file, counts, finding.patches);
    if (!finding.patches.empty()) finding.examination.state = State::CutShort;
    return finding;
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
        return NotRepairable(State::HeaderCut, "ends inside its header (" + std::to_string(have) + " bytes): no frame can be kept");

    const std::uint32_t width = Le32(header + avi::kWidthOffset), height = Le32(header + avi::kHeightOffset);
    const std::uint32_t microSecPerFrame = Le32(header + avi::kMicroSecPerFrameOffset);
    constexpr std::uint32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
    bool headerCut = false;
    if (width - 1 < kMaxInt && height - 1 < kMaxInt) {  // both in 1 .. 2^31 - 1
        const auto nx = static_cast<std::int32_t>(width), ny = static_cast<std::int32_t>(height);
        for (const std::uint32_t declared : DeclaredCounts(header, nx, ny, microSecPerFrame)) {
            const auto plan = avi::PlanStream(nx, ny, declared, microSecPerFrame);
            if (!plan || declared > kMaxInt) continue;
            const Walk walk = WalkFile(file, *plan);
            if (walk.header == CComparingSink::Match::Matching) return Finish(file, *plan, walk);
            headerCut = headerCut || walk.header == CComparingSink::Match::FileEnds;
        }
    }
    if (headerCut) return NotRepairable(State::HeaderCut, "ends inside its header: no frame can be kept");
    return NotRepairable(State::NotOurs, "was not written by Mireltio_AVI: its header is not the module's");
}

// --- Writing the repair ------------------------------------------------------------

constexpr const char* kBeingWritten =
    "is still being written by a running export: repair it after that export has ended";
constexpr const char* kCannotWrite = "cannot be written (is the disk full?); no frame was lost, repair it again";

std::string FramesText(std::uint32_t frames) {
    return std::to_string(frames) + (frames == 1 ? " whole frame" : " whole frames");
}

// Makes the patches in their order, then syncs.
bool Apply(const std::vector<Patch>& patches, CPatchTarget& target) {
    for (const Patch& patch : patches) {
        const bool done = patch.IsTruncation() ? target.Truncate(patch.offset)
                                               : target.WriteAt(patch.offset, patch.bytes.data(), patch.bytes.size());
        if (!done) return false;
    }
    return target.Sync();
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
    if (!file.Open(path, why)) return {State::NotOurs, 0, why};
    if (io::HeldByAnother(path.c_str())) return {State::BeingWritten, 0, kBeingWritten};
    return Examine(file);
}

Result Repair(CByteSource& file, CPatchTarget& target) {
    const Finding finding = Analyse(file);
    return Answer(finding, [&] {
        if (Apply(finding.patches, target)) return Written{true, true, {}};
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
    if (outcome == io::HoldOutcome::Busy || (!target && io::HeldByAnother(path.c_str()))) return {false, false, 0, kBeingWritten};
    const Finding finding = Analyse(file);
    return Answer(finding, [&] {
        if (!target) {
            return Written{false, false,
                           outcome == io::HoldOutcome::Denied ? "is read-only: make it writable, then repair it"
                                                              : "cannot be opened for writing"};
        }
        const bool applied = Apply(finding.patches, *target);
        if (target->Close() && applied) return Written{true, true, {}};
        return Written{false, true, kCannotWrite};
    });
}

}  // namespace repair
