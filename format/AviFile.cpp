#include "format/AviFile.h"

#include <algorithm>

namespace avi {

namespace {

constexpr std::uint32_t kAviIndexOfIndexes = 0x00;
constexpr std::uint32_t kAviIndexOfChunks = 0x01;

// A size or offset planned in 64 bits, as its 32-bit field holds it; the
// plan has made sure that it fits.
std::uint32_t Low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// The frames that the counts are written for (see Rewritable in
// io/ByteSink.h): as the stream opened them, those declared; as a close
// sets them, those added.
using Counts = Rewritable32;

// The count field `of(frames)`, for the frames as opened and as closed.
template <class Of>
Rewritable32 CountField(const Counts& c, Of&& of) {
    return {Low32(of(c.opened)), Low32(of(c.closed)), c.closing};
}
template <class Of>
void PutCount(CByteSink& f, const Counts& c, Of&& of) {
    f.PutRewritable32(CountField(c, of));
}

// The head of a RIFF, whose size counts its frames: `riffBytes(frames)`.
template <class RiffBytes>
void RiffHead(CByteSink& f, const Counts& c, RiffBytes&& riffBytes, const char (&form)[5]) {
    f.PutFourCC("RIFF");
    PutCount(f, c, [&](std::uint32_t n) { return riffBytes(n) - 8; });
    f.PutFourCC(form);
}

void ListHead(CByteSink& f, std::uint64_t size, const char (&type)[5]) {
    f.PutFourCC("LIST");
    f.Put32(Low32(size));
    f.PutFourCC(type);
}

// The head of a movi list, whose size counts its frames: `moviSize(frames)`.
template <class MoviSize>
void MoviHead(CByteSink& f, const Counts& c, MoviSize&& moviSize) {
    f.PutFourCC("LIST");
    PutCount(f, c, moviSize);
    f.PutFourCC("movi");
}

// AVIMAINHEADER, offsets 24 to 87.
// `totalFrames(frames)` is its dwTotalFrames.
template <class TotalFrames>
void MainHeader(CByteSink& f, const StreamPlan& s, const Counts& c, TotalFrames&& totalFrames) {
    f.PutFourCC("avih");                                   //  24
    f.Put32(kMainHeaderSize);
    f.Put32(s.microSecPerFrame);                           //  32 dwMicroSecPerFrame
    f.Put32(0);                                            //  36 dwMaxBytesPerSec
    f.Put32(0);                                            //  40 dwPaddingGranularity
    f.Put32(kAvifHasIndex);                                //  44 dwFlags
    PutCount(f, c, totalFrames);                           //  48 dwTotalFrames
    f.Put32(0);                                            //  52 dwInitialFrames
    f.Put32(1);                                            //  56 dwStreams
    f.Put32(Low32(s.layout.frameSize));                      //  60 dwSuggestedBufferSize
    f.Put32(static_cast<std::uint32_t>(s.nx));             //  64 dwWidth
    f.Put32(static_cast<std::uint32_t>(s.ny));             //  68 dwHeight
    for (int i = 0; i < 4; ++i) f.Put32(0);                //  72 dwReserved[4]
}

// AVISTREAMHEADER and BITMAPINFOHEADER, offsets 100 to 211.
void StreamHeaderAndFormat(CByteSink& f, const StreamPlan& s, const Counts& c) {
    const std::uint32_t frameSize = Low32(s.layout.frameSize);
    const auto nx = static_cast<std::uint32_t>(s.nx);
    const auto ny = static_cast<std::uint32_t>(s.ny);
    f.PutFourCC("strh");                                   // 100
    f.Put32(kStreamHeaderSize);
    f.PutFourCC("vids");                                   // 108 fccType
    f.PutFourCC("DIB ");                                   // 112 fccHandler
    f.Put32(0);                                            // 116 dwFlags
    f.Put16(0);                                            // 120 wPriority
    f.Put16(0);                                            // 122 wLanguage
    f.Put32(0);                                            // 124 dwInitialFrames
    f.Put32(s.microSecPerFrame);                           // 128 dwScale
    f.Put32(kStreamRate);                                  // 132 dwRate
    f.Put32(0);                                            // 136 dwStart
    PutCount(f, c, [](std::uint32_t n) { return n; });     // 140 dwLength: the whole stream
    f.Put32(frameSize);                                    // 144 dwSuggestedBufferSize
    f.Put32(0);                                            // 148 dwQuality
    f.Put32(0);                                            // 152 dwSampleSize
    f.Put16(0);                                            // 156 rcFrame.left
    f.Put16(0);                                            // 158 rcFrame.top
    f.Put16(static_cast<std::uint16_t>(nx));               // 160 rcFrame.right
    f.Put16(static_cast<std::uint16_t>(ny));               // 162 rcFrame.bottom

    f.PutFourCC("strf");                                   // 164
    f.Put32(kStreamFormatSize);
    f.Put32(kStreamFormatSize);                            // 172 biSize
    f.Put32(nx);                                           // 176 biWidth
    f.Put32(ny);                                           // 180 biHeight: bottom-up
    f.Put16(1);                                            // 184 biPlanes
    f.Put16(24);                                           // 186 biBitCount
    f.Put32(0);                                            // 188 biCompression: BI_RGB
    f.Put32(frameSize);                                    // 192 biSizeImage
    f.Put32(1);                                            // 196 biXPelsPerMeter
    f.Put32(1);                                            // 200 biYPelsPerMeter
    f.Put32(0);                                            // 204 biClrUsed
    f.Put32(0);                                            // 208 biClrImportant
}

// The RIFF that holds the last of `frames` frames.
std::uint32_t LastRiff(const OdmlPlan& o, std::uint32_t frames) { return frames == 0 ? 0 : o.RiffOf(frames - 1); }

// One AVISUPERINDEX entry's fields: the standard index of RIFF `riff` in a
// stream of `total` frames; zeros for a RIFF that the stream does not reach.
struct SuperIndexFields {
    std::uint64_t offset;
    std::uint32_t size, duration;
};

// `last` is the last RIFF that `total` frames reach.
SuperIndexFields SuperIndexEntryFor(const OdmlPlan& o, std::uint32_t riff, std::uint32_t total, std::uint32_t last) {
    if (riff > last) return {0, 0, 0};
    const std::uint32_t frames = o.FramesIn(riff, total);
    return {o.StdIndexOffset(riff, frames), OdmlPlan::StdIndexBytes(frames), frames};
}

void SuperIndexEntry(CByteSink& f, const OdmlPlan& o, std::uint32_t riff, const Counts& c, const Counts& last) {
    const SuperIndexFields opened = SuperIndexEntryFor(o, riff, c.opened, last.opened);
    const SuperIndexFields closed = SuperIndexEntryFor(o, riff, c.closed, last.closed);
    f.PutRewritable64({opened.offset, closed.offset, c.closing});        // qwOffset
    f.PutRewritable32({opened.size, closed.size, c.closing});            // dwSize: the whole ix00 chunk
    f.PutRewritable32({opened.duration, closed.duration, c.closing});    // dwDuration, in frames
}

// AVISUPERINDEX, at offset 212, after strf, with room for every planned RIFF.
// Its entries, a long run of counts, are passed over by a sink that does
// not take them.
void SuperIndex(CByteSink& f, const OdmlPlan& o, const Counts& c) {
    f.PutFourCC("indx");
    f.Put32(o.SuperIndexSize());
    f.Put16(4);                                            // wLongsPerEntry
    f.Put8(0);                                             // bIndexSubType
    f.Put8(kAviIndexOfIndexes);                            // bIndexType
    PutCount(f, c, [&](std::uint32_t n) { return LastRiff(o, n) + 1; });  // nEntriesInUse
    f.PutFourCC(kFrameChunkId.code);                       // dwChunkId
    for (int i = 0; i < 3; ++i) f.Put32(0);                // dwReserved[3]
    const std::uint64_t entries = f.Position(), entriesEnd = entries + std::uint64_t{kSuperIndexEntrySize} * o.Riffs();
    const Counts last = CountField(c, [&](std::uint32_t n) { return LastRiff(o, n); });
    for (std::uint32_t r = 0; r < o.Riffs();) {
        const std::uint64_t at = entries + std::uint64_t{kSuperIndexEntrySize} * r;
        const std::uint64_t next = f.TakesRewritablesFrom(at);
        if (next == at) {
            SuperIndexEntry(f, o, r++, c, last);
            continue;
        }
        // Passed over up to the entry that the sink takes next.
        r = next >= entriesEnd ? o.Riffs()
                               : static_cast<std::uint32_t>((next - entries + kSuperIndexEntrySize - 1) /
                                                            kSuperIndexEntrySize);
        f.SeekTo(std::min(entriesEnd, entries + std::uint64_t{kSuperIndexEntrySize} * r));
    }
}

// LIST "odml" with the extended header AVIEXTHEADER.
void OdmlList(CByteSink& f, const Counts& c) {
    ListHead(f, kOdmlListSize, "odml");
    f.PutFourCC("dmlh");
    f.Put32(kExtHeaderSize);
    PutCount(f, c, [](std::uint32_t n) { return n; });     // dwGrandFrames: the whole stream
    for (int i = 0; i < 61; ++i) f.Put32(0);               // dwFuture[61]
}

// "idx1" with one key-frame entry per frame, offsets from the "movi" code.
void OldIndex(CByteSink& f, const Layout& layout, std::uint32_t frames) {
    const std::uint32_t frameSize = Low32(layout.frameSize);
    f.PutFourCC("idx1");
    f.Put32(Low32(Layout::IndexSize(frames)));
    for (std::uint32_t k = 0; k < frames; ++k) {
        f.PutFourCC(kFrameChunkId.code);                   // dwChunkId
        f.Put32(kAviifKeyFrame);                           // dwFlags
        f.Put32(Low32(layout.IndexOffset(k)));               // dwOffset
        f.Put32(frameSize);                                // dwSize
    }
}

// AVISTDINDEX of one RIFF's frames, every one a key frame.
void StdIndex(CByteSink& f, const OdmlPlan& o, std::uint32_t riff, std::uint32_t frames) {
    const Layout& layout = o.FrameLayout();
    const std::uint64_t base = o.MoviCode(riff);
    f.PutFourCC(kStdIndexId.code);
    f.Put32(OdmlPlan::StdIndexBytes(frames) - 8);
    f.Put16(2);                                            // wLongsPerEntry
    f.Put8(0);                                             // bIndexSubType
    f.Put8(kAviIndexOfChunks);                             // bIndexType
    f.Put32(frames);                                       // nEntriesInUse
    f.PutFourCC(kFrameChunkId.code);                       // dwChunkId
    f.Put64(base);                                         // qwBaseOffset
    f.Put32(0);                                            // dwReserved_3
    for (std::uint32_t k = 0; k < frames; ++k) {
        // dwOffset points at the frame's data, after its chunk head; dwSize's
        // high bit clear marks a key frame.
        f.Put32(Low32(layout.IndexOffset(k) + kChunkHeadSize));
        f.Put32(Low32(layout.frameSize));
    }
}

// The end of RIFF `riff` after its `frames` frames: its standard index, and
// in the first RIFF the idx1 for AVI 1.0 readers.
void EndRiff(CByteSink& f, const StreamPlan& s, std::uint32_t riff, std::uint32_t frames) {
    StdIndex(f, *s.odml, riff, frames);
    if (riff == 0) OldIndex(f, s.layout, frames);
}

// The header of an AVI 1.0 stream, its counts for the frames of `c`.
void WriteAvi10Header(CByteSink& f, const StreamPlan& s, const Counts& c) {
    const Layout& l = s.layout;
    RiffHead(f, c, [&](std::uint32_t n) { return l.RiffSize(n) + 8; }, "AVI ");  //   0
    ListHead(f, kHdrlListSize, "hdrl");                    //  12: offsets 20 to 211
    MainHeader(f, s, c, [](std::uint32_t n) { return n; });
    ListHead(f, kStrlListSize, "strl");                    //  88: offsets 96 to 211
    StreamHeaderAndFormat(f, s, c);
    MoviHead(f, c, [&](std::uint32_t n) { return l.MoviSize(n); });  // 212
}

// The header of an OpenDML stream, laid out for all its planned RIFFs, its
// counts for the frames of `c`: the first RIFF's, the stream's and the super
// index's (the RIFFs past the last frame's listed as zeros).
void WriteOdmlHeader(CByteSink& f, const StreamPlan& s, const Counts& c) {
    const OdmlPlan& o = *s.odml;
    auto inFirst = [&](std::uint32_t n) { return o.FramesIn(0, n); };  // the first RIFF's frames
    RiffHead(f, c, [&](std::uint32_t n) { return o.RiffBytes(0, inFirst(n)); }, "AVI ");
    ListHead(f, o.HdrlListSize(), "hdrl");
    MainHeader(f, s, c, inFirst);  // the frames of this RIFF, for AVI 1.0 readers
    ListHead(f, o.StrlListSize(), "strl");
    StreamHeaderAndFormat(f, s, c);
    SuperIndex(f, o, c);
    OdmlList(f, c);
    MoviHead(f, c, [&](std::uint32_t n) { return o.MoviSize(inFirst(n)); });
}

void WriteHeaderFor(CByteSink& f, const StreamPlan& s, const Counts& c) {
    if (s.odml)
        WriteOdmlHeader(f, s, c);
    else
        WriteAvi10Header(f, s, c);
}

// The heads of further RIFF `riff` ("RIFF" size "AVIX" "LIST" size "movi"),
// its counts for `c` of its frames.
void AvixHeads(CByteSink& f, const OdmlPlan& o, std::uint32_t riff, const Counts& c) {
    RiffHead(f, c, [&](std::uint32_t n) { return o.RiffBytes(riff, n); }, "AVIX");
    MoviHead(f, c, [&](std::uint32_t n) { return o.MoviSize(n); });
}

}  // namespace

std::optional<StreamPlan> PlanStream(std::int32_t nx, std::int32_t ny, std::uint32_t frames,
                                     std::uint32_t microSecPerFrame) {
    StreamPlan plan{nx, ny, frames, microSecPerFrame, LayoutFor(nx, ny), std::nullopt};
    if (!RowFits(plan.layout)) return std::nullopt;
    if (FitsAvi10(plan.layout, frames)) return plan;
    plan.odml = OdmlPlan::For(plan.layout, frames);
    if (!plan.odml) return std::nullopt;
    return plan;
}

void WriteHeader(CByteSink& f, const StreamPlan& s) { WriteHeaderFor(f, s, {s.frames, s.frames, false}); }

void WriteClosedHeader(CByteSink& f, const StreamPlan& s, std::uint32_t added) {
    WriteHeaderFor(f, s, {s.frames, added, true});
}

void BeginFrame(CByteSink& f, const StreamPlan& s, std::uint32_t k) {
    if (!s.odml) return;
    const OdmlPlan& o = *s.odml;
    const std::uint32_t riff = o.RiffOf(k);
    // A further RIFF begins with its first frame, so none is left empty.
    if (riff == 0 || k != o.FirstFrameOf(riff)) return;
    const std::uint32_t frames = o.FramesIn(riff, s.frames);
    AvixHeads(f, o, riff, {frames, frames, false});
}

void EndFrame(CByteSink& f, const StreamPlan& s, std::uint32_t k) {
    if (!s.odml) return;
    const OdmlPlan& o = *s.odml;
    const std::uint32_t riff = o.RiffOf(k);
    const std::uint32_t frames = o.FramesIn(riff, s.frames);
    if (k + 1 == o.FirstFrameOf(riff) + frames) EndRiff(f, s, riff, frames);
}

void WriteChunkHead(CByteSink& f, const StreamPlan& s) {
    f.PutFourCC(kFrameChunkId.code);
    f.Put32(Low32(s.layout.frameSize));
}

std::uint64_t DataOffset(const StreamPlan& s, std::uint32_t k) {
    const std::uint64_t chunk = s.odml ? s.odml->ChunkOffset(k) : kHeaderSize + k * s.layout.ChunkSize();
    return chunk + kChunkHeadSize;
}

std::uint64_t FramesEnd(const StreamPlan& s, std::uint32_t frames) {
    if (frames == 0) return s.odml ? s.odml->HeaderBytes() : kHeaderSize;
    return DataOffset(s, frames - 1) + s.layout.frameSize;
}

std::uint32_t FramesEndingBy(const StreamPlan& s, std::uint32_t frames, std::uint64_t at) {
    // The ends grow with the frames: the first frame that ends past `at`.
    std::uint32_t lo = 0, hi = frames;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (FramesEnd(s, mid + 1) <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::uint64_t FileBytes(const StreamPlan& s, std::uint32_t added) {
    if (!s.odml) return kChunkHeadSize + s.layout.RiffSize(added);
    const OdmlPlan& o = *s.odml;
    const std::uint32_t last = added == 0 ? 0 : o.RiffOf(added - 1);
    return o.RiffOffset(last) + o.RiffBytes(last, o.FramesIn(last, added));
}

FramePiece PieceAt(const StreamPlan& s, std::uint64_t at) {
    if (at < FramesEnd(s, 0)) return {FramePiece::Header, 0};
    const std::uint64_t chunkSize = s.layout.ChunkSize();
    if (!s.odml) {
        const std::uint64_t chunk = (at - kHeaderSize) / chunkSize;
        if (chunk >= s.frames) return {FramePiece::AfterFrames, 0};
        const bool head = (at - kHeaderSize) % chunkSize < kChunkHeadSize;
        return {head ? FramePiece::ChunkHead : FramePiece::Data, static_cast<std::uint32_t>(chunk)};
    }
    // A RIFF holds its heads, its frames' chunks one after another, then its
    // indexes; every planned RIFF holds a frame at least.
    const OdmlPlan& o = *s.odml;
    const std::uint32_t riff = o.RiffAt(at);
    const std::uint32_t frames = o.FramesIn(riff, s.frames);
    if (at >= o.RiffOffset(riff) + o.RiffBytes(riff, frames)) return {FramePiece::AfterFrames, 0};
    if (at < o.FrameOffset(riff)) return {FramePiece::RiffHeads, riff};
    const std::uint64_t chunk = (at - o.FrameOffset(riff)) / chunkSize;
    if (chunk >= frames) return {FramePiece::RiffIndexes, riff};
    const bool head = (at - o.FrameOffset(riff)) % chunkSize < kChunkHeadSize;
    return {head ? FramePiece::ChunkHead : FramePiece::Data, o.FirstFrameOf(riff) + static_cast<std::uint32_t>(chunk)};
}

void WriteTail(CByteSink& f, const StreamPlan& s, std::uint32_t added) {
    if (added > 0) EndFrame(f, s, added - 1);
    WriteEnd(f, s, added);
}

void WriteEnd(CByteSink& f, const StreamPlan& s, std::uint32_t added) {
    if (!s.odml) {
        OldIndex(f, s.layout, added);
    } else {
        const OdmlPlan& o = *s.odml;
        const std::uint32_t last = LastRiff(o, added);
        const std::uint32_t lastFrames = o.FramesIn(last, added);
        // A full RIFF was ended with its last frame; a partial one ends now.
        if (added == 0 || lastFrames < o.FramesIn(last, s.frames)) EndRiff(f, s, last, lastFrames);
    }
    if (added == s.frames) return;
    // The counts say that the file ends after these frames: they change
    // only once the frames and the index are on the device.
    f.Barrier();
    RewriteCounts(f, s, added);
}

void RewriteCounts(CByteSink& f, const StreamPlan& s, std::uint32_t added) {
    if (s.odml) {
        const OdmlPlan& o = *s.odml;
        const std::uint32_t last = LastRiff(o, added);
        const std::uint32_t lastFrames = o.FramesIn(last, added);
        // A further RIFF that ends early is ended first: until the header
        // changes, the header keeps the declared count, from which this
        // RIFF's head as opened follows.
        if (last > 0 && lastFrames < o.FramesIn(last, s.frames)) {
            f.SeekTo(o.RiffOffset(last));
            AvixHeads(f, o, last, {o.FramesIn(last, s.frames), lastFrames, true});
            f.Barrier();
        }
    }
    f.SeekTo(0);
    WriteClosedHeader(f, s, added);
}

}  // namespace avi
