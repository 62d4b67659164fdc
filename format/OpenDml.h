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

#include "format/AviLayout.h"

namespace avi {

// The OpenDML pieces, beside those of AviLayout.h.
constexpr std::uint32_t kSuperIndexHeadSize = 24;   // indx body before its entries
constexpr std::uint32_t kSuperIndexEntrySize = 16;  // one RIFF's standard index
constexpr std::uint32_t kStdIndexHeadSize = 24;     // ix00 body before its entries
constexpr std::uint32_t kStdIndexEntrySize = 8;     // one frame
constexpr std::uint32_t kExtHeaderSize = 248;       // dmlh body: AVIEXTHEADER
constexpr std::uint32_t kOdmlListSize = kListTypeSize + kChunkHeadSize + kExtHeaderSize;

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
    // The RIFF that holds byte `at` of the file, `at` past the header; the
    // last one for a byte past the file's end.
    std::uint32_t RiffAt(std::uint64_t at) const;
    // Offset of the first frame chunk of RIFF `riff`, after its heads.
    std::uint64_t FrameOffset(std::uint32_t riff) const;
    // Offset of frame `frame`'s chunk head.
    std::uint64_t ChunkOffset(std::uint32_t frame) const;
    // Bytes of RIFF `riff` holding `frames` frames, its 8-byte head included.
    std::uint64_t RiffBytes(std::uint32_t riff, std::uint32_t frames) const;
    // The size field of the movi list of a RIFF holding `frames` frames.
    std::uint64_t MoviSize(std::uint32_t frames) const;
    // Offset of the "movi" code of RIFF `riff`; standard index offsets count from it.
    std::uint64_t MoviCode(std::uint32_t riff) const;
    // Offset of the standard index of RIFF `riff` holding `frames` frames.
    std::uint64_t StdIndexOffset(std::uint32_t riff, std::uint32_t frames) const;
    // Bytes of the standard index of `frames` frames, its head included.
    static constexpr std::uint32_t StdIndexBytes(std::uint32_t frames) {
        return kChunkHeadSize + kStdIndexHeadSize + kStdIndexEntrySize * frames;
    }

    // The header's parts that depend on the number of RIFFs: the super index
    // adds one entry per RIFF to LIST strl, and LIST hdrl also holds LIST odml.
    // In 64 bits, so that a plan of too many RIFFs is seen to be too large; a
    // plan that exists has a header within one RIFF, whose fields hold them.
    static constexpr std::uint64_t SuperIndexSizeFor(std::uint64_t riffs) {  // "indx" size field
        return kSuperIndexHeadSize + kSuperIndexEntrySize * riffs;
    }
    // The inverse: the RIFFs that a super index of `size` bytes lists; 0 for
    // a size that no plan gives.
    static constexpr std::uint64_t RiffsForSuperIndexSize(std::uint64_t size) {
        if (size < SuperIndexSizeFor(1) || (size - kSuperIndexHeadSize) % kSuperIndexEntrySize != 0) return 0;
        return (size - kSuperIndexHeadSize) / kSuperIndexEntrySize;
    }
    static constexpr std::uint64_t StrlListSizeFor(std::uint64_t riffs) {
        return kStrlListSize + kChunkHeadSize + SuperIndexSizeFor(riffs);
    }
    static constexpr std::uint64_t HdrlListSizeFor(std::uint64_t riffs) {
        return kHdrlListSize + kChunkHeadSize + SuperIndexSizeFor(riffs) + kChunkHeadSize + kOdmlListSize;
    }
    // Bytes from the start of the file to the first frame chunk.
    static constexpr std::uint64_t HeaderBytesFor(std::uint64_t riffs) {
        return kListHeadSize + kChunkHeadSize + HdrlListSizeFor(riffs) + kListHeadSize;
    }
    std::uint32_t SuperIndexSize() const { return static_cast<std::uint32_t>(SuperIndexSizeFor(m_riffs)); }
    std::uint32_t StrlListSize() const { return static_cast<std::uint32_t>(StrlListSizeFor(m_riffs)); }
    std::uint32_t HdrlListSize() const { return static_cast<std::uint32_t>(HdrlListSizeFor(m_riffs)); }
    std::uint64_t HeaderBytes() const { return HeaderBytesFor(m_riffs); }

    // Offsets of the header fields rewritten when fewer frames are added.
    static constexpr std::uint64_t kSuperIndexOffset = kHeaderSize - kListHeadSize;  // "indx", after strf
    static constexpr std::uint64_t kEntriesInUseOffset = kSuperIndexOffset + kChunkHeadSize + 4;  // indx.nEntriesInUse
    static constexpr std::uint64_t SuperIndexEntryOffset(std::uint32_t riff) {
        return kSuperIndexOffset + kChunkHeadSize + kSuperIndexHeadSize + std::uint64_t{kSuperIndexEntrySize} * riff;
    }
    // dmlh.dwGrandFrames: after indx (of `superIndexSize`, its size field),
    // the head of LIST odml and that of dmlh.
    static constexpr std::uint64_t GrandFramesOffsetFor(std::uint64_t superIndexSize) {
        return kSuperIndexOffset + kChunkHeadSize + superIndexSize + kListHeadSize + kChunkHeadSize;
    }
    std::uint64_t GrandFramesOffset() const { return GrandFramesOffsetFor(SuperIndexSize()); }

    const Layout& FrameLayout() const { return m_layout; }
    std::uint64_t FrameSize() const { return m_layout.frameSize; }

private:
    OdmlPlan(const Layout& layout, std::uint32_t riffs, std::uint32_t firstRiffFrames, std::uint32_t riffFrames)
        : m_layout(layout), m_riffs(riffs), m_firstRiffFrames(firstRiffFrames), m_riffFrames(riffFrames) {}

    Layout m_layout;
    std::uint32_t m_riffs;
    std::uint32_t m_firstRiffFrames;  // planned for the first RIFF
    std::uint32_t m_riffFrames;       // planned for every further one
};

// The sizes for a plan of one RIFF, as a reader finds them.
static_assert(OdmlPlan::StdIndexBytes(0) == 32 && OdmlPlan::SuperIndexSizeFor(1) == 40);
static_assert(OdmlPlan::StrlListSizeFor(1) == 164 && OdmlPlan::HdrlListSizeFor(1) == 508);
static_assert(OdmlPlan::HeaderBytesFor(1) == 540 && OdmlPlan::kSuperIndexOffset == 212);
static_assert(OdmlPlan::SuperIndexEntryOffset(0) == 244 && OdmlPlan::kEntriesInUseOffset == 224);
static_assert(OdmlPlan::RiffsForSuperIndexSize(OdmlPlan::SuperIndexSizeFor(1)) == 1 &&
              OdmlPlan::RiffsForSuperIndexSize(OdmlPlan::SuperIndexSizeFor(3000)) == 3000 &&
              OdmlPlan::RiffsForSuperIndexSize(OdmlPlan::SuperIndexSizeFor(3000) + 1) == 0 &&
              OdmlPlan::RiffsForSuperIndexSize(kSuperIndexHeadSize) == 0);

}  // namespace avi
