#include "format/OpenDml.h"

#include <algorithm>

namespace avi {

namespace {

// Bytes of `frames` frame chunks and of their standard index.
std::uint64_t FramesAndStdIndexBytes(std::uint64_t frameSize, std::uint32_t frames) {
    return frames * (kChunkHeadSize + frameSize) + OdmlPlan::StdIndexBytes(frames);
}

// Bytes of a first RIFF holding `frames` frames, behind a header of
// `headerBytes`: the frames, their standard index and their idx1.
std::uint64_t FirstRiffBytes(std::uint64_t headerBytes, std::uint64_t frameSize, std::uint32_t frames) {
    return headerBytes + FramesAndStdIndexBytes(frameSize, frames) + kChunkHeadSize + Layout::IndexSize(frames);
}

// Bytes of a further RIFF: its heads ("RIFF" size "AVIX" "LIST" size "movi"),
// the frames and their standard index.
std::uint64_t FurtherRiffBytes(std::uint64_t frameSize, std::uint32_t frames) {
    return kListHeadSize + kListHeadSize + FramesAndStdIndexBytes(frameSize, frames);
}

// How many frames fit in `room` bytes when each takes `perFrame` bytes
// besides `fixed` bytes for the whole.
std::uint64_t FramesFitting(std::uint64_t room, std::uint64_t fixed, std::uint64_t perFrame) {
    return room < fixed ? 0 : (room - fixed) / perFrame;
}

}  // namespace

std::optional<OdmlPlan> OdmlPlan::For(const Layout& layout, std::uint32_t frames) {
    const std::uint64_t fs = layout.frameSize;
    if (FurtherRiffBytes(fs, 1) > kRiffSizeLimit) return std::nullopt;
    // A further RIFF: its two heads and the index head are fixed; each frame
    // adds its chunk and its index entry.
    const std::uint64_t riffFrames =
        FramesFitting(kRiffSizeLimit, FurtherRiffBytes(fs, 0), kChunkHeadSize + fs + kStdIndexEntrySize);
    // The header grows by one super index entry per RIFF, and fewer frames fit
    // beside a larger header: settle the number of RIFFs by fixed point.
    std::uint64_t riffs = 1;
    for (;;) {
        const std::uint64_t header = HeaderBytesFor(riffs);
        if (FirstRiffBytes(header, fs, 1) > kRiffSizeLimit) return std::nullopt;
        // The first RIFF: each frame also adds its idx1 entry.
        const std::uint64_t first = FramesFitting(kRiffSizeLimit, FirstRiffBytes(header, fs, 0),
                                                  kChunkHeadSize + fs + kStdIndexEntrySize + kIndexEntrySize);
        const std::uint64_t rest = frames > first ? frames - first : 0;
        const std::uint64_t needed = 1 + (rest + riffFrames - 1) / riffFrames;
        if (needed <= riffs) {
            return OdmlPlan(layout, static_cast<std::uint32_t>(riffs),
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(first, frames)),
                            static_cast<std::uint32_t>(riffFrames));
        }
        riffs = needed;
    }
}

std::uint32_t OdmlPlan::RiffOf(std::uint32_t frame) const {
    if (frame < m_firstRiffFrames) return 0;
    return 1 + (frame - m_firstRiffFrames) / m_riffFrames;
}

std::uint32_t OdmlPlan::FirstFrameOf(std::uint32_t riff) const {
    return riff == 0 ? 0 : m_firstRiffFrames + (riff - 1) * m_riffFrames;
}

std::uint32_t OdmlPlan::FramesIn(std::uint32_t riff, std::uint32_t total) const {
    const std::uint32_t first = FirstFrameOf(riff);
    if (total <= first) return 0;
    const std::uint32_t capacity = riff == 0 ? m_firstRiffFrames : m_riffFrames;
    return std::min(capacity, total - first);
}

std::uint64_t OdmlPlan::RiffOffset(std::uint32_t riff) const {
    if (riff == 0) return 0;
    return RiffBytes(0, m_firstRiffFrames) + std::uint64_t{riff - 1} * RiffBytes(1, m_riffFrames);
}

std::uint32_t OdmlPlan::RiffAt(std::uint64_t at) const {
    const std::uint64_t first = RiffBytes(0, m_firstRiffFrames);
    if (at < first || m_riffs == 1) return 0;
    const std::uint64_t further = 1 + (at - first) / RiffBytes(1, m_riffFrames);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(further, m_riffs - 1));
}

std::uint64_t OdmlPlan::ChunkOffset(std::uint32_t frame) const {
    const std::uint32_t riff = RiffOf(frame);
    return FrameOffset(riff) + std::uint64_t{frame - FirstFrameOf(riff)} * m_layout.ChunkSize();
}

std::uint64_t OdmlPlan::RiffBytes(std::uint32_t riff, std::uint32_t frames) const {
    return riff == 0 ? FirstRiffBytes(HeaderBytes(), FrameSize(), frames) : FurtherRiffBytes(FrameSize(), frames);
}

std::uint64_t OdmlPlan::MoviSize(std::uint32_t frames) const {
    return kListTypeSize + FramesAndStdIndexBytes(FrameSize(), frames);
}

std::uint64_t OdmlPlan::MoviCode(std::uint32_t riff) const {
    return FrameOffset(riff) - kListTypeSize;
}

std::uint64_t OdmlPlan::FrameOffset(std::uint32_t riff) const {
    return riff == 0 ? HeaderBytes() : RiffOffset(riff) + kListHeadSize + kListHeadSize;
}

std::uint64_t OdmlPlan::StdIndexOffset(std::uint32_t riff, std::uint32_t frames) const {
    return FrameOffset(riff) + std::uint64_t{frames} * m_layout.ChunkSize();
}

}  // namespace avi
