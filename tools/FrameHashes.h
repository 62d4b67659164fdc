// Frames of a video as ffmpeg's framemd5 sees them (ffmpeg -i VIDEO -f
// framemd5 -pix_fmt bgr24 -): each frame's pixels top row first, three
// bytes a pixel in the order blue, green, red, rows without padding; and
// one line a frame,
//   0,          k,          k,        1,     size, md5
// which a list of them (what framemd5 or verify --hashes wrote) holds
// beside lines of its own that begin with #.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "probe/AviProbe.h"

class CByteSource;

namespace tool {

// The frames of a video whose probe found them consistent and of 24-bit
// uncompressed pixels.
class CVideoFrames {
public:
    explicit CVideoFrames(const probe::AviReport& report);

    std::size_t Count() const { return m_frames.Size(); }
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::size_t PackedBytes() const { return std::size_t{m_width} * 3 * m_height; }
    // What one reader of the frames keeps of its own: its place among the
    // frames' chunks and room for one stored row. One per thread.
    struct Reader {
        probe::CChunkRuns::Cursor cursor;
        std::vector<unsigned char> row;
    };
    // Frame k of `file` in framemd5's form, into `packed` (PackedBytes()
    // long). False when it cannot be read.
    bool Read(CByteSource& file, std::size_t k, Reader& reader, unsigned char* packed) const;

private:
    probe::CChunkRuns m_frames;
    std::uint32_t m_width, m_height;
    bool m_topDown;
};

// The `height` rows of a frame stored from `data` on, `storedRow` bytes
// each, bottom-up unless `topDown`, into `packed` in framemd5's form (`row`
// holds one stored row). False when they cannot be read.
bool ReadPacked(CByteSource& file, std::uint64_t data, std::uint32_t width, std::uint32_t height,
                std::size_t storedRow, bool topDown, std::vector<unsigned char>& row, unsigned char* packed);

struct FrameHash {
    std::size_t size = 0;
    std::string md5;
    bool operator==(const FrameHash&) const = default;
};

FrameHash HashOf(const unsigned char* packed, std::size_t size);
// Frame k's line, as framemd5 prints it (its stream's time base being the frame).
std::string HashLine(std::size_t k, const FrameHash& hash);
// The frames' hashes of a list, appended to `hashes` in its order; false
// with one line when it cannot be read or a line is not a frame's.
bool ReadHashList(const std::string& path, std::vector<FrameHash>& hashes, std::string& error);

}  // namespace tool
