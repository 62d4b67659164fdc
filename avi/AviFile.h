// The fixed parts of the AVI file: the 224-byte header, the frame chunk head
// and the "idx1" index, written field by field in file order.
#pragma once

#include <cstdint>

#include "AviLayout.h"
#include "OutputFile.h"

namespace avi {

struct StreamInfo {
    std::int32_t nx;
    std::int32_t ny;
    std::uint32_t frames;          // frames the file describes
    std::uint32_t microSecPerFrame;
    Layout layout;
};

// Offsets 0 to 223: RIFF head, header list, head of the frame list.
void WriteHeader(COutputFile& file, const StreamInfo& stream);

// The head of one frame chunk.
void WriteChunkHead(COutputFile& file, std::uint32_t frameSize);

// "idx1" with one key-frame entry per chunk, in frame order.
void WriteIndex(COutputFile& file, const Layout& layout, std::uint32_t frames);

// Rewrites, in place, the four header fields that depend on the frame count.
void RewriteFrameCount(COutputFile& file, const Layout& layout, std::uint32_t frames);

}  // namespace avi
