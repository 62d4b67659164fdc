// Sizes and offsets of the AVI file, computed from the frame geometry and the
// frame count in 64-bit arithmetic so that a stream whose fields would
// overflow can be recognised before anything is written.
//
// File: "RIFF" size "AVI "                                   offset 0
//         "LIST" 192 "hdrl" (avih, LIST strl (strh, strf))     12
//         "LIST" size "movi"                                   212
//           "00db" FrameSize <rows>   one chunk per frame      224
//         "idx1" 16 × nFrames <entries>
#pragma once

#include <cstdint>
#include <limits>

namespace avi {

// The limits of a file's RIFFs, defined where a program is linked: the
// product's in SizeLimits.cpp; the tests of many RIFFs link smaller ones,
// so that such files stay small while every room compiles once.
// The largest RIFF size field of an AVI 1.0 file: its sizes are 32-bit.
extern const std::uint64_t kAvi10SizeLimit;
// The largest RIFF of an OpenDML file, its 8-byte head included: 1 GiB.
extern const std::uint64_t kRiffSizeLimit;

// The pieces of the header. A chunk is its 8-byte head and its body; a RIFF
// or LIST head also holds its four-character type, which its size counts.
constexpr std::uint32_t kChunkHeadSize = 8;      // four-character code and size
constexpr std::uint32_t kListHeadSize = 12;      // "LIST" or "RIFF", size, type
constexpr std::uint32_t kListTypeSize = 4;       // the part of a list head its size counts
constexpr std::uint32_t kMainHeaderSize = 56;    // avih body: AVIMAINHEADER
constexpr std::uint32_t kStreamHeaderSize = 56;  // strh body: AVISTREAMHEADER
constexpr std::uint32_t kStreamFormatSize = 40;  // strf body: BITMAPINFOHEADER
constexpr std::uint32_t kIndexEntrySize = 16;    // one idx1 entry

// Size fields of LIST "strl" (strh, strf) and LIST "hdrl" (avih, strl).
constexpr std::uint32_t kStrlListSize =
    kListTypeSize + kChunkHeadSize + kStreamHeaderSize + kChunkHeadSize + kStreamFormatSize;
constexpr std::uint32_t kHdrlListSize = kListTypeSize + kChunkHeadSize + kMainHeaderSize + kChunkHeadSize + kStrlListSize;
// RIFF head to the "movi" code: the RIFF head, LIST hdrl and the head of LIST movi.
constexpr std::uint32_t kHeaderSize = kListHeadSize + kChunkHeadSize + kHdrlListSize + kListHeadSize;
static_assert(kStrlListSize == 116 && kHdrlListSize == 192 && kHeaderSize == 224);

// Offsets of the header fields that count frames or bytes of frames.
constexpr std::uint32_t kRiffSizeOffset = 4;
// AVIMAINHEADER's fields, after the RIFF head, the head of LIST hdrl and avih's own.
constexpr std::uint32_t kMainHeaderOffset = kListHeadSize + kListHeadSize + kChunkHeadSize;
constexpr std::uint32_t kMicroSecPerFrameOffset = kMainHeaderOffset + 0;  // avih.dwMicroSecPerFrame
constexpr std::uint32_t kTotalFramesOffset = kMainHeaderOffset + 16;      // avih.dwTotalFrames
constexpr std::uint32_t kWidthOffset = kMainHeaderOffset + 32;            // avih.dwWidth
constexpr std::uint32_t kHeightOffset = kMainHeaderOffset + 36;           // avih.dwHeight
static_assert(kMicroSecPerFrameOffset == 32 && kTotalFramesOffset == 48 && kWidthOffset == 64 &&
              kHeightOffset == 68);
// AVISTREAMHEADER's fields, after avih, the head of LIST strl and strh's own.
constexpr std::uint32_t kStreamHeaderOffset = kMainHeaderOffset + kMainHeaderSize + kListHeadSize + kChunkHeadSize;
constexpr std::uint32_t kLengthOffset = kStreamHeaderOffset + 32;  // strh.dwLength
constexpr std::uint32_t kMoviSizeOffset = kHeaderSize - 8;        // size of LIST "movi"
static_assert(kStreamHeaderOffset == 108 && kLengthOffset == 140 && kMoviSizeOffset == 216);

// A chunk id of the file's one stream: as the AVI form names a stream's
// chunks, its number in two digits with a two-letter type, or the type first.
struct StreamChunkId {
    char code[5];  // four characters and a terminator, as PutFourCC takes them
};
constexpr std::uint32_t kStreamNumber = 0;
constexpr char Digit(std::uint32_t value) { return static_cast<char>('0' + value % 10); }
constexpr StreamChunkId NumberThenType(std::uint32_t stream, const char (&type)[3]) {
    return {{Digit(stream / 10), Digit(stream), type[0], type[1], '\0'}};
}
constexpr StreamChunkId TypeThenNumber(const char (&type)[3], std::uint32_t stream) {
    return {{type[0], type[1], Digit(stream / 10), Digit(stream), '\0'}};
}
// Its frames, uncompressed DIBs ("00db"), and an OpenDML RIFF's standard index of them ("ix00").
constexpr StreamChunkId kFrameChunkId = NumberThenType(kStreamNumber, "db");
constexpr StreamChunkId kStdIndexId = TypeThenNumber("ix", kStreamNumber);
static_assert(kFrameChunkId.code[0] == '0' && kFrameChunkId.code[1] == '0' && kFrameChunkId.code[2] == 'd' &&
              kFrameChunkId.code[3] == 'b' && kStdIndexId.code[0] == 'i' && kStdIndexId.code[3] == '0');

// Flags of the main header and of an index entry.
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;

// Bytes after a row of `nx` 24-bit pixels that make it a multiple of 4.
constexpr std::uint32_t RowPadding(std::int32_t nx) {
    const std::uint32_t r = static_cast<std::uint32_t>((std::uint64_t{3} * static_cast<std::uint32_t>(nx)) % 4);
    return r == 0 ? 0 : 4 - r;
}

// Geometry of one stream, every quantity in 64 bits.
struct Layout {
    std::uint64_t rowBytes;   // 3 × nx + padding
    std::uint64_t frameSize;  // rowBytes × ny

    std::uint64_t ChunkSize() const { return frameSize + kChunkHeadSize; }
    // Size field of LIST "movi" holding `frames` chunks.
    std::uint64_t MoviSize(std::uint64_t frames) const { return frames * ChunkSize() + 4; }
    // Size field of "idx1" for `frames` entries.
    static std::uint64_t IndexSize(std::uint64_t frames) { return frames * kIndexEntrySize; }
    // Size field of the RIFF chunk: everything after its first 8 bytes.
    std::uint64_t RiffSize(std::uint64_t frames) const {
        return frames * (ChunkSize() + kIndexEntrySize) + kHeaderSize;
    }
    // Offset of chunk k, counted from the "movi" code, as idx1 records it.
    std::uint64_t IndexOffset(std::uint64_t k) const { return 4 + k * ChunkSize(); }
};

constexpr Layout LayoutFor(std::int32_t nx, std::int32_t ny) {
    const std::uint64_t rowBytes = std::uint64_t{3} * static_cast<std::uint32_t>(nx) + RowPadding(nx);
    return {rowBytes, rowBytes * static_cast<std::uint32_t>(ny)};
}

// Whether a row's length fits the signed 32-bit counts of the host's buffer.
constexpr bool RowFits(const Layout& layout) {
    return layout.rowBytes <= std::uint64_t{std::numeric_limits<std::int32_t>::max()};
}

// Whether `frames` frames of this layout fit the 32-bit fields: the row
// length as a signed value, and the RIFF size, which bounds the frame size,
// the "movi" size and every index offset.
inline bool FitsAvi10(const Layout& layout, std::uint64_t frames) {
    return RowFits(layout) && layout.RiffSize(frames) <= kAvi10SizeLimit;
}

// strh.dwRate: the stream's time is counted in microseconds, dwScale of
// them a frame (dwMicroSecPerFrame).
constexpr std::uint32_t kStreamRate = 1000000;

// dwMicroSecPerFrame for `rate` frames per second: 1,000,000 ÷ rate in double
// precision, truncated toward zero. 0 when the rate gives no usable value: not
// a positive finite number, or a quotient below 1 or beyond 32 bits.
inline std::uint32_t MicroSecPerFrame(float rate) {
    if (!(rate > 0.0f) || rate == std::numeric_limits<float>::infinity()) return 0;
    const double quotient = 1000000.0 / static_cast<double>(rate);
    if (!(quotient >= 1.0) || quotient >= 4294967296.0) return 0;
    return static_cast<std::uint32_t>(quotient);
}

}  // namespace avi
