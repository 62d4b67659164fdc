/*
 * Turns stored video frames into packed pixels, the pixels into MD5 hashes and the hashes into
 * lines of text, and reads such lines back. CVideoFrames finds a frame's chunk and leaves it to
 * ReadPacked to undo the row order and the padding. What changes between reads lives in the
 * caller's Reader, not in CVideoFrames, which is why each thread needs a Reader of its own.
 */
#include "FrameHashes.h"

#include <cstdio>
#include <cstring>

#include "FileSystem.h"
#include "Md5.h"
#include "format/AviLayout.h"
#include "io/FileReader.h"

namespace tool {

CVideoFrames::CVideoFrames(const probe::AviReport& report)
    : m_frames(report.frames), m_width(report.width), m_height(report.height), m_topDown(report.topDown) {}

bool CVideoFrames::Read(CByteSource& file, std::size_t k, Reader& reader, unsigned char* packed) const {
    const avi::Layout layout = avi::LayoutFor(static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_height));
    const probe::CChunkRuns::Entry chunk = m_frames.At(k, reader.cursor);
    // ReadPacked does not know the chunk's size and would read on past the end of a shorter one,
    // so only an exact frame size goes through.
    if (chunk.size != layout.frameSize) return false;
    return ReadPacked(file, chunk.Data(), m_width, m_height, layout.rowBytes, m_topDown, reader.row, packed);
}

bool ReadPacked(CByteSource& file, std::uint64_t data, std::uint32_t width, std::uint32_t height,
                std::size_t storedRow, bool topDown, std::vector<unsigned char>& row, unsigned char* packed) {
    // The rows are read in file order, bottom-up unless the stream says
    // top-down, and each put in its place without its padding.
    const std::size_t packedRow = std::size_t{width} * 3;
    row.resize(storedRow);
    for (std::uint32_t r = 0; r < height; ++r) {
        // With a height of 4 and bottom-up storage, stored row 0 goes to place 3 and stored row 3
        // to place 0.
        const std::uint32_t shown = topDown ? r : height - 1 - r;
        if (!file.Read(data + std::uint64_t{storedRow} * r, row.data(), storedRow)) return false;
        // Copies width * 3 bytes, which `storedRow` must not fall below; the padding after them
        // stays behind in `row`.
        std::memcpy(packed + packedRow * shown, row.data(), packedRow);
    }
    return true;
}

FrameHash HashOf(const unsigned char* packed, std::size_t size) {
    CMd5 md5;
    md5.Add(packed, size);
    return {size, md5.Hex()};
}

std::string HashLine(std::size_t k, const FrameHash& hash) {
    // With three 20-digit numbers and a 32-digit hash a line comes to 112 characters, so it fits.
    char line[128];
    std::snprintf(line, sizeof line, "0, %10zu, %10zu, %8d, %8zu, %s\n", k, k, 1, hash.size, hash.md5.c_str());
    return line;
}

bool ReadHashList(const std::string& path, std::vector<FrameHash>& hashes, std::string& error) {
    std::string why;
    std::FILE* file = OpenToRead(path, why);
    if (!file) return error = "cannot read the list " + path + ": " + why, false;
    char text[512];
    bool ok = true;
    for (std::size_t number = 1; ok && std::fgets(text, sizeof text, file); ++number) {
        const std::string line = text;
        if (line.starts_with("#") || line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        // stream, dts, pts, duration, size, hash
        std::size_t size = 0;
        char md5[33] = {};
        int stream = 0;
        long long dts = 0, pts = 0, duration = 0;
        // The last field takes at most 32 lowercase hex digits, so the length check refuses a
        // shorter hash.
        ok = std::sscanf(text, "%d, %lld, %lld, %lld, %zu, %32[0-9a-f]", &stream, &dts, &pts, &duration, &size, md5) ==
                 6 &&
             std::strlen(md5) == 32;
        // A bad line ends the loop, and the hashes before it stay in `hashes`. Lines of streams
        // other than 0 must parse too, but are passed over.
        if (!ok) error = path + " line " + std::to_string(number) + " is not a frame's line of framemd5";
        else if (stream == 0) hashes.push_back({size, md5});
    }
    std::fclose(file);
    return ok;
}

}  // namespace tool
