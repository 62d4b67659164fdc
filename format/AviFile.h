// The AVI file around the frames: its header, the heads between frames and
// its indexes, for both layouts. A stream whose sizes fit the 32-bit fields
// is an AVI 1.0 file; a larger one an OpenDML (AVI 2.0) file of several RIFFs.
// Everything is written forward, field by field, in file order; only a stream
// closed with fewer frames than declared has its counts rewritten in place,
// after barriers that put what they describe on the device first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format/AviLayout.h"
#include "io/ByteSink.h"
#include "io/ByteSource.h"
#include "format/OpenDml.h"

namespace avi {

// Everything the file's layout follows from, fixed when the stream opens.
// Every field can be read back from the header that WriteHeader writes for
// it, as opened and as closed (PlansFromHeader): the geometry and the rate
// from fixed fields, the declared count from the counts, of which the close
// rewrites one at least only after the rest. A field that the header did not
// keep would leave the repair and the join no way to the file's layout.
struct StreamPlan {
    std::int32_t nx;
    std::int32_t ny;
    std::uint32_t frames;  // declared
    std::uint32_t microSecPerFrame;
    Layout layout;
    std::optional<OdmlPlan> odml;  // set for a stream too large for AVI 1.0
};

// The plans whose header a file may begin with, `header` its first bytes:
// each has the file's size and rate and one of the declared counts that its
// counts may be as opened (rewritten or not), and a header that the file
// holds whole as far as its fixed fields tell. The inverse of WriteHeader;
// whether the rest of the file is that plan's export, the walk tells.
struct HeaderPlans {
    std::vector<StreamPlan> plans;
    bool headerCut = false;  // a plan whose header is longer than the file
};
HeaderPlans PlansFromHeader(CByteSource& file, const unsigned char (&header)[kHeaderSize]);

// Which piece of the export of `plan` holds byte `at`: for a report. The
// places, as every one of this file's, are computed from the plan, and are
// those that the walk of the frames (WriteFrame) writes at.
struct FramePiece {
    enum Kind { Header, RiffHeads, ChunkHead, Data, RiffIndexes, AfterFrames } kind;
    std::uint32_t number;  // of the frame, or of the RIFF
};
FramePiece PieceAt(const StreamPlan& plan, std::uint64_t at);

// The plan for a stream, or none when no layout can hold it.
std::optional<StreamPlan> PlanStream(std::int32_t nx, std::int32_t ny, std::uint32_t frames,
                                     std::uint32_t microSecPerFrame);

// Everything before the first frame chunk. Its counts and sizes of frames
// are written as rewritable fields: the close may set them again.
void WriteHeader(CByteSink& file, const StreamPlan& plan);
// The same header with its counts set for `added` frames, the layout kept
// as planned: what a stream closed after `added` frames holds there.
void WriteClosedHeader(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

// What goes before and after frame `k`'s chunk: the heads of a further
// RIFF that it begins, and the indexes of a RIFF that it ends.
void BeginFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);
void EndFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);

// The head of one frame chunk.
void WriteChunkHead(CByteSink& file, const StreamPlan& plan);

// Frame `k` as the export writes it, the one walk of the frames that every
// client of the layout follows (the module's encoder, the repair's checks
// and close, the join): what goes before its chunk, the chunk head, its
// data, and what goes after it. `data()` writes the data, or passes over it
// (a sink that checks or places the rest); when it answers false, the walk
// stops there, after the data, and answers false.
template <class Data>
bool WriteFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k, Data&& data) {
    BeginFrame(file, plan, k);
    WriteChunkHead(file, plan);
    if (!data()) return false;
    EndFrame(file, plan, k);
    return true;
}

// Where frame `k`'s data begins, after its chunk head.
std::uint64_t DataOffset(const StreamPlan& plan, std::uint32_t k);

// Where the data of the first `frames` frames ends (the header's end when
// there are none): where what the close writes after them begins.
std::uint64_t FramesEnd(const StreamPlan& plan, std::uint32_t frames);

// How many of the first `frames` frames have their data end at or before
// byte `at`.
std::uint32_t FramesEndingBy(const StreamPlan& plan, std::uint32_t frames, std::uint64_t at);

// The size of the file of a stream closed after `added` frames, its
// indexes included: what a disk must hold for it. Computed, not walked, so
// that it costs nothing however many frames the plan declares.
std::uint64_t FileBytes(const StreamPlan& plan, std::uint32_t added);

// What the close writes after the data of the last of `added` frames: the
// rest of that frame's walk, then WriteEnd.
void WriteTail(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

// Finishes a stream that received `added` frames: its last index and, when
// fewer frames came than declared, a barrier and the counts that describe
// them (RewriteCounts). The caller syncs at the end.
void WriteEnd(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

// The part of WriteEnd that goes back into what was written: the head of a
// further RIFF that ends early, a barrier, then the whole header as closed,
// in one forward run, so that its counts leave in as few writes as they fit.
// Stopped anywhere, each count is as the stream opened it or as the close
// sets it, and the header keeps the declared count until the RIFFs that it
// describes are ended.
void RewriteCounts(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

}  // namespace avi
