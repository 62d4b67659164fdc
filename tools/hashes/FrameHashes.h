// Frames of a video as ffmpeg's framemd5 sees them (ffmpeg -i VIDEO -f
// framemd5 -pix_fmt bgr24 -): each frame's pixels top row first, three
// bytes a pixel in the order blue, green, red, rows without padding; and
// one line a frame,
//   0,          k,          k,        1,     size, md5
// after the header lines (#format, #version, #hash, #software, #tb,
// #media_type, #codec_id, #dimensions, #sar and the columns) that framemd5
// writes for the same video. A list made with -c copy hashes the frames'
// stored bytes instead: the rows as the file keeps them (bottom-up unless
// the stream says top-down), padding included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "probe/AviProbe.h"

class CByteSource;

namespace tool {

struct FrameHash {
    std::size_t size = 0;
    std::string md5;
    bool operator==(const FrameHash&) const = default;
};

// What a frame's stored bytes show that its pixels do not.
struct StoredFacts {
    bool paddingNotZero = false;  // a row's padding holds other bytes than zeros
    std::uint32_t chunkId = 0;    // the four characters of its chunk, as the file holds them
};

// The frames of a video whose probe found them consistent and of 24-bit
// uncompressed pixels.
class CVideoFrames {
public:
    explicit CVideoFrames(const probe::AviReport& report);

    std::size_t Count() const { return m_frames.Size(); }
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::size_t PackedBytes() const { return std::size_t{m_width} * 3 * m_height; }
    std::size_t StoredBytes() const;
    // What one reader of the frames keeps of its own: its place among the
    // frames' chunks and room for one stored row. One per thread.
    struct Reader {
        probe::CChunkRuns::Cursor cursor;
        std::vector<unsigned char> row;
    };
    // Frame k of `file` in framemd5's form, into `packed` (PackedBytes()
    // long), with what its stored bytes show. False when it cannot be read.
    bool Read(CByteSource& file, std::size_t k, Reader& reader, unsigned char* packed, StoredFacts& facts) const;
    // The hash of frame k's stored bytes, as ffmpeg's -c copy framemd5 gives it.
    bool StoredHash(CByteSource& file, std::size_t k, Reader& reader, FrameHash& hash) const;

private:
    probe::CChunkRuns m_frames;
    std::uint32_t m_width, m_height;
    bool m_topDown;
};

// The `height` rows of a frame stored from `data` on (rows of `width`
// pixels as the module's layout pads them, bottom-up unless `topDown`) into
// `packed` in framemd5's form, `row` holding one stored row; whether a
// row's padding holds anything but zeros. False when they cannot be read.
bool ReadPacked(CByteSource& file, std::uint64_t data, std::uint32_t width, std::uint32_t height, bool topDown,
                std::vector<unsigned char>& row, unsigned char* packed, bool& paddingNotZero);

// The frame that a colour map of the host (pixels red | green << 8 | blue
// << 16, the bottom row first, as the module writes them) becomes in the
// module's file, in framemd5's form, into `packed`.
void PackColourMap(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, unsigned char* packed);

FrameHash HashOf(const unsigned char* packed, std::size_t size);
// Frame k's line, as framemd5 prints it (its stream's time base being the frame).
std::string HashLine(std::size_t k, const FrameHash& hash);

// What framemd5's header says of a video: its time base (a frame, the
// stored scale over the rate, in lowest terms), its size and its sample
// aspect ratio (0/1: none given).
struct HashHeader {
    std::uint64_t tbNumerator = 1, tbDenominator = 25;
    std::uint32_t width = 0, height = 0;
    std::uint32_t sarNumerator = 0, sarDenominator = 1;
};
HashHeader HeaderOf(std::uint32_t width, std::uint32_t height, std::uint32_t scale, std::uint32_t rate);
// The header's lines, with a #software line naming this tool.
std::string HeaderLines(const HashHeader& header);

// A saved list: its frames' hashes in order, and what its header says.
struct HashList {
    std::string path;
    std::vector<FrameHash> hashes;
    bool header = false;      // it begins with framemd5's # lines
    bool extradata = false;   // an #extradata line: -c copy's of a bottom-up raw video
};
// Reads the list at `path`; false with one line when it cannot be read or
// a line is not a frame's.
bool ReadHashList(const std::string& path, HashList& list, std::string& error);

}  // namespace tool
