// The AVI file around the frames: its header, the heads between frames and
// its indexes, for both layouts. A stream whose sizes fit the 32-bit fields
// is an AVI 1.0 file; a larger one an OpenDML (AVI 2.0) file of several RIFFs.
// Everything is written forward, field by field, in file order; only a stream
// closed with fewer frames than declared has its counts rewritten in place.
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

// Everything before the first frame chunk.
void WriteHeader(CByteSink& file, const StreamPlan& plan);

// The frame chunk `k` is written between these two.
void BeginFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);
void EndFrame(CByteSink& file, const StreamPlan& plan, std::uint32_t k);

// The head of one frame chunk.
void WriteChunkHead(CByteSink& file, std::uint32_t frameSize);

// Finishes a stream that received `added` frames: its last index and, when
// fewer frames came than declared, the counts that describe them.
void WriteEnd(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

// The part of WriteEnd that goes back into what was written: every count
// and size that depends on the number of frames, set for `added` frames.
void RewriteCounts(CByteSink& file, const StreamPlan& plan, std::uint32_t added);

}  // namespace avi
