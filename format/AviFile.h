// The AVI file around the frames: its header, the heads between frames and
// its indexes, for both layouts. A stream whose sizes fit the 32-bit fields
// is an AVI 1.0 file; a larger one an OpenDML (AVI 2.0) file of several RIFFs.
// Everything is written forward, field by field, in file order; only a stream
// closed with fewer frames than declared has its counts rewritten in place,
// after barriers that put what they describe on the device first.
#pragma once

#include <cstdint>
#include <optional>

#include "format/AviLayout.h"
#include "io/ByteSink.h"
#include "format/OpenDml.h"

namespace avi {

// Everything the file's layout follows from, fixed when the stream opens.
struct StreamPlan {
    std::int32_t nx;
    std::int32_t ny;
    std::uint32_t frames;  // declared
    std::uint32_t microSecPerFrame;
    Layout layout;
    std::optional<OdmlPlan> odml;  // set for a stream too large for AVI 1.0
};

// The plan for a stream, or none when no layout can hold it.
std::optional<StreamPlan> PlanStream(std::int32_t nx, std::int32_t ny, std::uint32_t frames,
                                     std::uint32_t microSecPerFrame);

// Everything before the first frame chunk. Its counts and sizes of frames
// are written as rewritable fields: the close may set them again.
void WriteHeader(CByteSink& file, const StreamPlan& plan);
// The same header with its counts set for `added` frames, the layout kept
// as planned: what a stream closed after `added` frames holds there.
void WriteClosedHeader(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

// The frame chunk `k` is written between these two.
void BeginFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);
void EndFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);

// The head of one frame chunk.
void WriteChunkHead(CByteSink& file, std::uint32_t frameSize);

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
