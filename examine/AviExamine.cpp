#include "examine/AviExamine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/File.h"
#include "io/FileHold.h"
#include "io/LittleEndian.h"

namespace examine {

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
    // Whether any of [begin, end) is in the set (a sealed one); fastest when
    // `begin` grows from one call to the next, as `cursor` remembers.
    bool Overlaps(std::uint64_t begin, std::uint64_t end, std::size_t& cursor) const {
        if (cursor > 0 && (cursor > m_ranges.size() || m_ranges[cursor - 1].second > begin)) cursor = 0;
        while (cursor < m_ranges.size() && m_ranges[cursor].second <= begin) ++cursor;
        return cursor < m_ranges.size() && m_ranges[cursor].first < end;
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
    // Of a sealed set: its ranges [first, second), in file order.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& Ranges() const { return m_ranges; }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges;
    bool m_sealed = true;
};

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

// Compares what the writer writes as the stream opened it with the file,
// except its rewritable fields (the counts), where it notes the bytes that
// are not as opened: a close, or an earlier repair, may have rewritten them.
class CComparingSink final : public CByteSink {
public:
    explicit CComparingSink(CByteSource& file) : m_file(file) {}

    void PutRewritable32(const Rewritable32& count) override {
        if (m_match == Match::Matching) {
            const std::optional<std::uint32_t> word = WordAt(m_file, Position());
            if (!word) m_match = Match::FileEnds;
            for (int b = 0; word && b < 4; ++b)
                if (ByteOf(*word, b) != ByteOf(count.opened, b)) m_notOpened.Add(Position() + b, Position() + b + 1);
        }
        Advance(4);
    }
    // The super index's entries are the count check's, which takes each
    // as opened and as closed at once: the walk passes over them.
    std::uint64_t TakesRewritablesFrom(std::uint64_t) const override { return kPastRewritables; }

    Match Outcome() const { return m_match; }
    bool Matching() const { return m_match == Match::Matching; }
    std::uint64_t DiffersAt() const { return m_differsAt; }
    CRangeSet& CountsAsNotOpened() { return m_notOpened; }

protected:
    void Take(const void* data, std::size_t size) override {
        if (m_match == Match::Matching)
            m_match = CompareWithFile(m_file, Position(), static_cast<const unsigned char*>(data), size, m_buffer,
                                      m_differsAt);
    }

private:
    CByteSource& m_file;
    Match m_match = Match::Matching;
    std::uint64_t m_differsAt = 0;
    Bytes m_buffer;
    CRangeSet m_notOpened;
};

// Compares what the close writes after the frames (from `tailStart` on,
// forward) with the file; its rewrites of the counts lie before `tailStart`
// and are checked apart.
class CTailCheck final : public CByteSink {
public:
    CTailCheck(CByteSource& file, std::uint64_t tailStart) : m_file(file), m_tailStart(tailStart), m_end(tailStart) {
        SeekTo(tailStart);
    }

    Match Outcome() const { return m_match; }
    std::uint64_t End() const { return m_end; }  // where the finished file ends
    std::uint64_t DiffersAt() const { return m_differsAt; }
    std::uint64_t TakesRewritablesFrom(std::uint64_t) const override { return kPastRewritables; }  // before the tail

protected:
    void Take(const void* data, std::size_t size) override {
        const std::uint64_t at = Position();
        if (at < m_tailStart) return;
        if (m_match == Match::Matching)
            m_match = CompareWithFile(m_file, at, static_cast<const unsigned char*>(data), size, m_buffer, m_differsAt);
        m_end = std::max(m_end, at + size);
    }

private:
    CByteSource& m_file;
    std::uint64_t m_tailStart, m_end;
    Match m_match = Match::Matching;
    std::uint64_t m_differsAt = 0;
    Bytes m_buffer;
};

// Goes over the close's rewrites of the counts (before `tailStart`), each
// with its value as closed and as opened: each count byte must be one of
// the two; every byte that the walk found not as opened must be one that
// the close rewrites; and it notes whether any still differs from what the
// close sets. A write goes forward and reaches the device a sector at a
// time, whole or cut short, in any order of sectors; so within a sector the
// bytes not yet written follow those written, which are as closed (a close,
// a repair) or as opened (a join taking a close back): one change of kind
// at most.
class CCountCheck final : public CByteSink {
public:
    static constexpr std::uint64_t kSector = 512;
    static constexpr std::size_t kWindow = std::size_t{64} << 10;

    CCountCheck(CByteSource& file, const CRangeSet& notOpened, std::uint64_t tailStart)
        : m_file(file), m_notOpened(notOpened), m_tailStart(tailStart) {}

    void PutRewritable32(const Rewritable32& count) override {
        if (Position() < m_tailStart) Check(Position(), count.closed, count.opened);
        Advance(4);
    }

    // Each byte not as opened was rewritten here as the close does it.
    bool Explained() const { return !m_damagedAt && m_covered == m_notOpened.Bytes(); }
    std::uint64_t DamagedAt() const {
        return m_damagedAt ? *m_damagedAt : m_notOpened.First().value_or(0);
    }
    bool NeedsWriting() const { return m_needsWriting; }

protected:
    // The fixed fields are the same as opened, which the walk compared.
    void Take(const void*, std::size_t) override {}

private:
    enum class Kind { None, Opened, Closed };

    void Check(std::uint64_t at, std::uint32_t closed, std::uint32_t opened) {
        const unsigned char* word = WordAt(at);
        if (!word) return Damage(at);
        if (m_notOpened.Empty() || !m_notOpened.Overlaps(at, at + 4, m_cursor)) {
            // The common cases a word at a time: the same either way, as
            // closed, or as opened.
            const std::uint32_t value = Le32(word);
            if (value == closed && value == opened) return;
            if (value == closed || value == opened) {
                if (value == opened) m_needsWriting = true;
                if (!Within(at, value == opened ? Kind::Opened : Kind::Closed)) Damage(at);
                return;
            }
        }
        for (int b = 0; b < 4; ++b) {
            const bool isOpened = word[b] == ByteOf(opened, b), isClosed = word[b] == ByteOf(closed, b);
            if (!m_notOpened.Empty() && m_notOpened.Contains(at + b)) ++m_covered;
            if (isOpened && isClosed) continue;  // the same either way
            if (!isOpened && !isClosed) return Damage(at + b);  // neither as opened nor as closed
            if (isOpened) m_needsWriting = true;
            if (!Within(at + b, isOpened ? Kind::Opened : Kind::Closed)) return Damage(at + b);
        }
    }
    // The file's four bytes at `at`, read a window at a time: the counts
    // come forward, a header of many RIFFs in millions.
    const unsigned char* WordAt(std::uint64_t at) {
        if (at < m_windowStart || at + 4 > m_windowStart + m_window.size()) {
            if (at > m_file.Size() || m_file.Size() - at < 4) return nullptr;
            m_window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_file.Size() - at)));
            m_windowStart = at;
            if (!m_file.Read(at, m_window.data(), m_window.size())) return m_window.clear(), nullptr;
        }
        return m_window.data() + (at - m_windowStart);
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
    std::uint64_t m_covered = 0;
    std::optional<std::uint64_t> m_damagedAt;
    bool m_needsWriting = false;
    std::uint64_t m_sector = ~std::uint64_t{0};  // of the last byte checked
    Kind m_kind = Kind::None;                     // the kind of that sector's bytes so far
    bool m_changed = false;                       // whether they changed kind once
    Bytes m_window;                               // the file's bytes from m_windowStart
    std::uint64_t m_windowStart = 0;
    std::size_t m_cursor = 0;                     // in m_notOpened, for the words checked in turn
};

// Where the file's bytes from `from` on are not what a writer writes there,
// each as written or zero: a file system extends a file before the data
// reaches the device, and a cut zeroes the rest of its last block, so a
// power cut leaves zeros where bytes were to be. A frame's pixels may be
// anything; bytes past the writer's last are not its.
class CLeftoverCheck final : public CByteSink {
public:
    CLeftoverCheck(CByteSource& file, std::uint64_t from)
        : m_file(file), m_from(from), m_reach(from), m_first(file.Size()), m_last(from) {
        SeekTo(from);
    }

    // The first byte from `from` on that the writer does not explain, and
    // the end of the last one; the file's end, and `from`, when it explains all.
    std::uint64_t FirstUnexplained() const { return std::min(m_first, m_reach); }
    std::uint64_t UnexplainedEnd() const { return m_reach < m_file.Size() ? m_file.Size() : m_last; }
    std::uint64_t TakesRewritablesFrom(std::uint64_t) const override { return kPastRewritables; }  // before the tail

protected:
    void Take(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const std::uint64_t at = Position();
        const std::uint64_t begin = std::max(at, m_from), end = std::min(at + size, m_file.Size());
        if (begin < end) {
            m_held.resize(static_cast<std::size_t>(end - begin));
            const bool read = m_file.Read(begin, m_held.data(), m_held.size());
            for (std::size_t k = 0; k < m_held.size(); ++k)
                if (!read || (m_held[k] != 0 && m_held[k] != bytes[begin - at + k])) Unexplained(begin + k);
        }
        if (at + size > m_from) m_reach = std::max(m_reach, at + size);
    }
    // Passed over (a frame's pixels): anything may be there.
    void MoveTo(std::uint64_t offset) override {
        if (offset > Position()) m_reach = std::max(m_reach, offset);
    }

private:
    void Unexplained(std::uint64_t at) {
        m_first = std::min(m_first, at);
        m_last = std::max(m_last, at + 1);
    }

    CByteSource& m_file;
    std::uint64_t m_from, m_reach;
    std::uint64_t m_first, m_last;
    Bytes m_held;
};

// --- What the file is --------------------------------------------------------------

Examination Found(State state, Cause cause) {
    Examination none;
    none.state = state;
    none.reason.cause = cause;
    return none;
}

// The damage at byte `at`, where the export of `plan` has what it names;
// `tail` when it lies in what the close writes after the frames.
Damage DamageAt(const avi::StreamPlan& plan, std::uint64_t at, bool tail = false) {
    Damage damage{at, Piece::LastIndexes, 0, plan.odml.has_value(), 0};
    if (tail) return damage;
    const avi::FramePiece piece = avi::PieceAt(plan, at);
    damage.number = piece.number;
    switch (piece.kind) {
        case avi::FramePiece::RiffHeads: return damage.piece = Piece::RiffHeads, damage;
        case avi::FramePiece::ChunkHead: return damage.piece = Piece::ChunkHead, damage;
        case avi::FramePiece::RiffIndexes: return damage.piece = Piece::RiffIndexes, damage;
        case avi::FramePiece::Data:
        case avi::FramePiece::AfterFrames: return DamageAt(plan, at, true);
        case avi::FramePiece::Header: break;
    }
    damage.number = 0;
    auto field = [at](std::uint64_t offset) { return at >= offset && at < offset + 4; };
    damage.piece = field(avi::kRiffSizeOffset)                    ? Piece::RiffSize
                   : field(avi::kTotalFramesOffset)               ? Piece::TotalFrames
                   : field(avi::kLengthOffset)                    ? Piece::Length
                   : !plan.odml && field(avi::kMoviSizeOffset)    ? Piece::MoviSize
                   : plan.odml && at >= avi::OdmlPlan::kSuperIndexOffset &&
                           at < avi::OdmlPlan::kSuperIndexOffset + avi::kChunkHeadSize + plan.odml->SuperIndexSize()
                       ? Piece::SuperIndex
                   : plan.odml && field(plan.odml->GrandFramesOffset()) ? Piece::GrandFrames
                                                                        : Piece::Header;
    return damage;
}

// The file read with one stream plan: its header, then frame after frame as
// long as the file is what the writer writes, its pixels apart.
struct Walk {
    Match header = Match::Matching;  // of the header alone
    Match frames = Match::Matching;  // what ended the frames; Matching: every declared frame is whole
    std::uint64_t differsAt = 0;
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
    for (std::uint32_t k = 0; k < plan.frames; ++k) {
        const bool on = avi::WriteFrame(sink, plan, k, [&] {
            if (!sink.Matching()) return false;
            if (file.Size() - sink.Position() < frameSize) {
                walk.frames = Match::FileEnds;
                return false;
            }
            sink.Skip(frameSize);
            walk.wholeFrames = k + 1;
            walk.tailStart = sink.Position();
            return true;
        });
        if (!on || !sink.Matching()) break;
    }
    if (walk.frames == Match::Matching) walk.frames = sink.Outcome();
    walk.differsAt = sink.DiffersAt();
    // Counts after the last whole frame lie in what the repair writes anew.
    CRangeSet& notOpened = sink.CountsAsNotOpened();
    notOpened.KeepBelow(walk.tailStart);
    walk.notOpened = std::move(notOpened);
    return walk;
}

// Whether what follows the `whole` frames is what a power cut leaves: a
// part of what the close writes there (the tail), followed by a part of
// what the export was writing there (the rest of the last whole frame's
// walk and the next frame, up to its data's end), each byte as written or
// zero where it had not reached the device. A repair or a join that cuts
// the file leaves the tail it wrote after the cut, zeros to the end of that
// block and the bytes that were there before.
bool LeftByPowerCut(CByteSource& file, const avi::StreamPlan& plan, std::uint32_t whole, std::uint64_t tailStart) {
    CLeftoverCheck closeGoesOn(file, tailStart);
    avi::WriteTail(closeGoesOn, plan, whole);
    CLeftoverCheck exportGoesOn(file, tailStart);
    if (whole > 0) avi::EndFrame(exportGoesOn, plan, whole - 1);
    if (whole < plan.frames)
        avi::WriteFrame(exportGoesOn, plan, whole, [&] {
            exportGoesOn.Skip(plan.layout.frameSize);
            return false;
        });
    return exportGoesOn.UnexplainedEnd() <= closeGoesOn.FirstUnexplained();
}

// The whole frames of `walk` whose data ends by `at`, where damage was
// found: all of them when `at` lies in the header, whose counts a close
// writes anew.
std::uint32_t FramesBefore(const avi::StreamPlan& plan, const Walk& walk, std::uint64_t at) {
    if (at < avi::FramesEnd(plan, 0)) return walk.wholeFrames;
    return avi::FramesEndingBy(plan, walk.wholeFrames, at);
}

// The first count byte of the walk not as the stream opened it that a
// salvage of the first `whole` frames keeps as the file holds it: one in
// the heads of a further RIFF that those frames fill, whose counts are the
// same as opened and as closed, and which no close rewrites. The header's
// counts, and the heads of a RIFF that the frames fill in part, the
// salvage's close writes anew.
std::optional<std::uint64_t> KeptCountNotOpened(const avi::StreamPlan& plan, const Walk& walk, std::uint32_t whole) {
    if (!plan.odml || whole == 0) return std::nullopt;
    const avi::OdmlPlan& o = *plan.odml;
    for (const auto& range : walk.notOpened.Ranges()) {
        const avi::FramePiece piece = avi::PieceAt(plan, range.first);
        if (piece.kind != avi::FramePiece::RiffHeads || piece.number > o.RiffOf(whole - 1)) continue;
        if (o.FramesIn(piece.number, whole) == o.FramesIn(piece.number, plan.frames)) return range.first;
    }
    return std::nullopt;
}

// A damaged file, with what a salvage keeps of it: the whole frames before
// the damage, the file cut after them. The damage is the first that the
// salvage would keep: a count in the heads of a RIFF that those frames
// fill comes before damage found after it, and before damage in the
// header's counts, which the salvage writes anew.
Examination Damaged(const avi::StreamPlan& plan, const Walk& walk, const Damage& found) {
    Damage damage = found;
    std::uint32_t whole = FramesBefore(plan, walk, damage.at);
    if (const std::optional<std::uint64_t> count = KeptCountNotOpened(plan, walk, whole)) {
        damage = DamageAt(plan, *count);
        whole = FramesBefore(plan, walk, damage.at);
    }
    const std::uint64_t end = whole == walk.wholeFrames ? walk.tailStart : avi::FramesEnd(plan, whole);
    Examination damaged = Found(State::Damaged, Cause::Damaged);
    damaged.wholeFrames = whole;
    damaged.plan = plan;
    damaged.tailStart = end;
    damaged.cut = end;
    damaged.damage = damage;
    return damaged;
}

// What the file holds after its whole frames, against what the close writes
// there; a file that is neither what an interrupted export nor what an
// interrupted close (or repair) leaves is damaged.
Examination Judge(CByteSource& file, const avi::StreamPlan& plan, const Walk& walk) {
    const std::uint32_t k = walk.wholeFrames;
    CTailCheck tail(file, walk.tailStart);
    avi::WriteTail(tail, plan, k);
    const std::uint64_t end = tail.End();
    // What follows the frames is a part of the close's tail: an interrupted
    // close, or a repair that had cut the file and written part of the tail.
    const bool tailBegun = tail.Outcome() != Match::Differs && file.Size() <= end;

    Examination found = Found(State::CutShort, Cause::None);
    found.wholeFrames = k;
    found.plan = plan;
    found.tailStart = walk.tailStart;
    if (tailBegun) {
        // kept as it is
    } else if (walk.frames == Match::FileEnds || LeftByPowerCut(file, plan, k, walk.tailStart)) {
        found.cut = walk.tailStart;  // a frame, a RIFF's head or an index cut short by an interrupted export
    } else if (tail.Outcome() != Match::Differs) {
        // The whole tail and more: past an export that went on as the
        // writer writes, damage there; else bytes that no interruption leaves.
        if (walk.frames == Match::Differs && walk.differsAt >= end)
            return Damaged(plan, walk, DamageAt(plan, walk.differsAt));
        return Damaged(plan, walk, Damage{end, Piece::AfterTheExport, 0, plan.odml.has_value(), file.Size() - end});
    } else {
        // Named as the export goes on, unless the file is the close's tail
        // for a field or more beyond that.
        const bool inFrames = walk.frames == Match::Differs && walk.differsAt + 4 > tail.DiffersAt();
        const std::uint64_t at = inFrames ? walk.differsAt : tail.DiffersAt();
        return Damaged(plan, walk, DamageAt(plan, at, !inFrames));
    }

    CCountCheck counts(file, walk.notOpened, walk.tailStart);
    avi::RewriteCounts(counts, plan, k);
    if (!counts.Explained())
        return Damaged(plan, walk, DamageAt(plan, counts.DamagedAt()));

    if (tailBegun && file.Size() == end && !counts.NeedsWriting()) found.state = State::Complete;
    return found;
}

}  // namespace

Examination Examine(CByteSource& file) {
    unsigned char header[avi::kHeaderSize] = {};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof header));
    if (!file.Read(0, header, have)) return Found(State::NotOurs, Cause::Unreadable);
    if (have == 0) return Found(State::NotOurs, Cause::Empty);
    static constexpr unsigned char kRiff[] = {'R', 'I', 'F', 'F'};
    static constexpr unsigned char kAvi[] = {'A', 'V', 'I', ' '};
    const bool riff = std::memcmp(header, kRiff, std::min<std::size_t>(have, 4)) == 0;
    const bool avi = have < 12 || std::memcmp(header + 8, kAvi, 4) == 0;
    if (!riff || !avi) return Found(State::NotOurs, Cause::NotAvi);
    if (have < sizeof header) {
        Examination cut = Found(State::HeaderCut, Cause::HeaderCut);
        cut.reason.headerBytes = have;
        return cut;
    }

    const avi::HeaderPlans candidates = avi::PlansFromHeader(file, header);
    bool headerCut = candidates.headerCut;
    std::optional<Examination> damage;  // of a plan whose header is the file's
    std::uint64_t leastDisagreement = 0;
    for (const avi::StreamPlan& plan : candidates.plans) {
        const Walk walk = WalkFile(file, plan);
        headerCut = headerCut || walk.header == Match::FileEnds;
        if (walk.header != Match::Matching) continue;
        Examination found = Judge(file, plan, walk);
        if (found.state != State::Damaged) return found;
        // The damage as seen from the count that most of the header agrees with.
        const std::uint64_t disagreement = walk.notOpened.Bytes();
        if (!damage || disagreement < leastDisagreement) {
            damage = std::move(found);
            leastDisagreement = disagreement;
        }
    }
    if (damage) return std::move(*damage);
    if (headerCut) return Found(State::HeaderCut, Cause::HeaderCut);
    return Found(State::NotOurs, Cause::NotOurs);
}

Examination Examine(const std::string& path) {
    CFile::Refusal refusal;
    const std::unique_ptr<CFile> file = CFile::Open(path, io::HoldMode::Shared, io::Holder::None, &refusal);
    if (!file && refusal.holder == io::Holder::None) {
        Examination unread = Found(State::NotOurs, Cause::Unopened);
        unread.reason.opened = refusal.outcome;
        return unread;
    }
    // A file that another holds, or that another program holds without sharing it, cannot be judged.
    if (const io::Holder holder = file ? io::HolderOf(path.c_str()) : refusal.holder; !file || io::Writes(holder)) {
        Examination held = Found(State::BeingWritten, Cause::Held);
        held.holder = holder;
        return held;
    }
    return Examine(*file);
}

}  // namespace examine
