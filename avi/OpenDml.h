// Where the frames of a stream too large for AVI 1.0 go in an OpenDML
// (AVI 2.0) file, computed once from the frame size and the declared count:
//
//   RIFF "AVI "  LIST hdrl (avih, LIST strl (strh, strf, indx), LIST odml (dmlh))
//                LIST movi (00db × F0, ix00)   idx1 of those F0 frames
//   RIFF "AVIX"  LIST movi (00db × F, ix00)    ... as many as needed
//
// No RIFF is larger than kRiffSizeLimit. The first holds as many frames as
// fit beside the header, every further one as many as fit, the last the rest.
#pragma once

#include <cstdint>
#include <optional>

#include "AviLayout.h"

namespace avi {

class OdmlPlan {
public:
    // The plan for `frames` frames, or none when even one frame does not fit
    // a RIFF beside what it must hold.
    static std::optional<OdmlPlan> For(const Layout& layout, std::uint32_t frames);

    std::uint32_t Riffs() const { return m_riffs; }
    std::uint32_t RiffOf(std::uint32_t frame) const;
    std::uint32_t FirstFrameOf(std::uint32_t riff) const;
    // Frames that RIFF `riff` holds in a stream of `total` frames.
    std::uint32_t FramesIn(std::uint32_t riff, std::uint32_t total) const;

    std::uint64_t RiffOffset(std::uint32_t riff) const;
    // Bytes of RIFF `riff` holding `frames` frames, its 8-byte head included.
    std::uint64_t RiffBytes(std::uint32_t riff, std::uint32_t frames) const;
    // The size field of the movi list of a RIFF holding `frames` frames.
    std::uint64_t MoviSize(std::uint32_t frames) const;
    // Offset of the "movi" code of RIFF `riff`; standard index offsets count from it.
    std::uint64_t MoviCode(std::uint32_t riff) const;
    // Offset of the standard index of RIFF `riff` holding `frames` frames.
    std::uint64_t StdIndexOffset(std::uint32_t riff, std::uint32_t frames) const;
    static std::uint32_t StdIndexBytes(std::uint32_t frames) { return 32 + 8 * frames; }

    // The header's parts that depend on the number of RIFFs.
    std::uint32_t SuperIndexSize() const { return 24 + 16 * m_riffs; }  // "indx" size field
    std::uint32_t StrlListSize() const { return 148 + 16 * m_riffs; }
    std::uint32_t HdrlListSize() const { return 492 + 16 * m_riffs; }
    // Offsets of the header fields rewritten when fewer frames are added.
    static constexpr std::uint64_t kSuperIndexOffset = 212;  // the "indx" code, after strf
    std::uint64_t GrandFramesOffset() const { return 264 + 16 * std::uint64_t{m_riffs}; }  // dmlh.dwGrandFrames

    std::uint64_t FrameSize() const { return m_layout.frameSize; }

private:
    OdmlPlan(const Layout& layout, std::uint32_t riffs, std::uint32_t firstRiffFrames, std::uint32_t riffFrames)
        : m_layout(layout), m_riffs(riffs), m_firstRiffFrames(firstRiffFrames), m_riffFrames(riffFrames) {}

    std::uint64_t HeaderBytes() const { return 524 + 16 * std::uint64_t{m_riffs}; }  // up to the first frame
    std::uint64_t FrameOffset(std::uint32_t riff) const;  // of the first frame chunk of `riff`

    Layout m_layout;
    std::uint32_t m_riffs;
    std::uint32_t m_firstRiffFrames;  // planned for the first RIFF
    std::uint32_t m_riffFrames;       // planned for every further one
};

}  // namespace avi
