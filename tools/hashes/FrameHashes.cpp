/*
 * Brings video frames to one packed layout, hashes them with CMd5, and writes or reads the lists
 * of those hashes. CVideoFrames finds a frame's chunk with the caller's cursor and checks its
 * size; Read then rearranges the rows through ReadPacked, while StoredHash hashes them as they
 * lie. PackColourMap gives pixels in memory the same packed form, so that HashOf results from both
 * sources can be compared. ReadHashList turns the lines of a list back into FrameHash values.
 */
#include "tools/hashes/FrameHashes.h"

#include <cstdio>
#include <cstring>
#include <numeric>

#include "format/AviLayout.h"
#include "io/ByteSource.h"
#include "tools/hashes/Md5.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

avi::Layout LayoutOf(std::uint32_t width, std::uint32_t height) {
    return avi::LayoutFor(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
}

}  // namespace

CVideoFrames::CVideoFrames(const probe::AviReport& report)
    : m_frames(report.frames), m_width(report.width), m_height(report.height), m_topDown(report.topDown) {}

std::size_t CVideoFrames::StoredBytes() const { return LayoutOf(m_width, m_height).frameSize; }

bool CVideoFrames::Read(CByteSource& file, std::size_t k, Reader& reader, unsigned char* packed,
                        StoredFacts& facts) const {
    const avi::Layout layout = LayoutOf(m_width, m_height);
    const probe::CChunkRuns::Entry chunk = m_frames.At(k, reader.cursor);
    // The row offsets used later come from the layout, not from the chunk, so a chunk of another
    // size is refused before its rows are read.
    if (chunk.size != layout.frameSize) return false;
    unsigned char id[4];
    if (!file.Read(chunk.offset, id, sizeof id)) return false;
    // The first character goes in the low byte whatever the host's byte order: 00db becomes
    // 0x62643030.
    facts.chunkId = std::uint32_t{id[0]} | std::uint32_t{id[1]} << 8 | std::uint32_t{id[2]} << 16 |
                    std::uint32_t{id[3]} << 24;
    return ReadPacked(file, chunk.Data(), m_width, m_height, m_topDown, reader.row, packed, facts.paddingNotZero);
}

bool ReadPacked(CByteSource& file, std::uint64_t data, std::uint32_t width, std::uint32_t height, bool topDown,
                std::vector<unsigned char>& row, unsigned char* packed, bool& paddingNotZero) {
    const std::size_t packedRow = std::size_t{width} * 3;
    const std::size_t storedRow = LayoutOf(width, height).rowBytes;
    paddingNotZero = false;
    // The rows are read in file order, bottom-up unless the stream says
    // top-down, and each put in its place without its padding.
    row.resize(storedRow);
    for (std::uint32_t r = 0; r < height; ++r) {
        // In a bottom-up frame of 3 rows, file row 0 lands in packed row 2, and file row 2 in
        // packed row 0.
        const std::uint32_t shown = topDown ? r : height - 1 - r;
        // A failed read leaves the earlier rows in `packed`, so its contents count only when the
        // result is true.
        if (!file.Read(data + std::uint64_t{storedRow} * r, row.data(), storedRow)) return false;
        std::memcpy(packed + packedRow * shown, row.data(), packedRow);
        // With 15 pixel bytes in a stored row of 16, only byte 15 is tested; once a row sets the
        // flag, later rows cannot clear it.
        for (std::size_t p = packedRow; p < storedRow; ++p) paddingNotZero |= row[p] != 0;
    }
    return true;
}

bool CVideoFrames::StoredHash(CByteSource& file, std::size_t k, Reader& reader, FrameHash& hash) const {
    const avi::Layout layout = LayoutOf(m_width, m_height);
    const probe::CChunkRuns::Entry chunk = m_frames.At(k, reader.cursor);
    if (chunk.size != layout.frameSize) return false;
    std::vector<unsigned char>& row = reader.row;
    row.resize(layout.rowBytes);
    CMd5 md5;
    // Rows are hashed in file order with their padding, so m_topDown plays no part here, and one
    // row of memory is enough.
    for (std::uint32_t r = 0; r < m_height; ++r) {
        if (!file.Read(chunk.Data() + layout.rowBytes * r, row.data(), row.size())) return false;
        md5.Add(row.data(), row.size());
    }
    hash = {chunk.size, md5.Hex()};
    return true;
}

void PackColourMap(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, unsigned char* packed) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = pixels + std::size_t{width} * y;
        // With a height of 2, map row 0 is written to packed row 1.
        unsigned char* out = packed + std::size_t{width} * 3 * (height - 1 - y);
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            // The pixel 0x00332211 comes out as the bytes 33 22 11; the casts drop the higher
            // bits.
            out[0] = static_cast<unsigned char>(in[x] >> 16);
            out[1] = static_cast<unsigned char>(in[x] >> 8);
            out[2] = static_cast<unsigned char>(in[x]);
        }
    }
}

FrameHash HashOf(const unsigned char* packed, std::size_t size) {
    CMd5 md5;
    md5.Add(packed, size);
    return {size, md5.Hex()};
}

std::string HashLine(std::size_t k, const FrameHash& hash) {
    char line[128];
    // Even with three 20-digit numbers and a 32-digit hash the line takes 112 characters and its
    // end mark, so 128 is enough.
    std::snprintf(line, sizeof line, "0, %10zu, %10zu, %8d, %8zu, %s\n", k, k, 1, hash.size, hash.md5.c_str());
    return line;
}

HashHeader HeaderOf(std::uint32_t width, std::uint32_t height, std::uint32_t scale, std::uint32_t rate) {
    HashHeader header;
    header.width = width;
    header.height = height;
    // A zero scale or rate keeps the default of 1/25, which also keeps the divisor from being
    // zero. Scale 400 and rate 12000 share 400 and give 1/30.
    if (scale != 0 && rate != 0) {
        const std::uint64_t common = std::gcd(std::uint64_t{scale}, std::uint64_t{rate});
        header.tbNumerator = scale / common;
        header.tbDenominator = rate / common;
    }
    return header;
}

std::string HeaderLines(const HashHeader& h) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "#format: frame checksums\n"
                  "#version: 2\n"
                  "#hash: MD5\n"
                  "#software: mireltio-avi %s\n"
                  "#tb 0: %llu/%llu\n"
                  "#media_type 0: video\n"
                  "#codec_id 0: rawvideo\n"
                  "#dimensions 0: %ux%u\n"
                  "#sar 0: %u/%u\n"
                  "#stream#, dts,        pts, duration,     size, hash\n",
                  MIRELTIO_VERSION, static_cast<unsigned long long>(h.tbNumerator),
                  static_cast<unsigned long long>(h.tbDenominator), h.width, h.height, h.sarNumerator,
                  h.sarDenominator);
    return text;
}

bool ReadHashList(const std::string& path, HashList& list, std::string& error) {
    std::string why;
    std::FILE* file = OpenToRead(path, why);
    if (!file) return error = words::CannotRead("the list " + path, why), false;
    list.path = path;
    char text[512];
    bool ok = true;
    for (std::size_t number = 1; ok && std::fgets(text, sizeof text, file); ++number) {
        const std::string line = text;
        if (line.starts_with("#")) {
            // Each flag stays set once a line has matched, because later # lines are only or-ed
            // in.
            list.header |= line.starts_with("#format: frame checksums");
            list.extradata |= line.starts_with("#extradata ");
            continue;
        }
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        // stream, dts, pts, duration, size, hash
        std::size_t size = 0;
        char md5[33] = {};
        int stream = 0;
        long long dts = 0, pts = 0, duration = 0;
        // A space in the format matches any run of blanks, so padded columns parse. %32 leaves
        // room for the end mark in md5[33], and the length test refuses a shorter digest.
        ok = std::sscanf(text, "%d, %lld, %lld, %lld, %zu, %32[0-9a-f]", &stream, &dts, &pts, &duration, &size, md5) ==
                 6 &&
             std::strlen(md5) == 32;
        // `number` also counts the # and blank lines, so it is the line's place in the file. Lines
        // of other streams must parse too but are not kept; hashes read before a bad line stay in
        // the list.
        if (!ok) error = path + " line " + std::to_string(number) + " is not a frame's line of framemd5";
        else if (stream == 0) list.hashes.push_back({size, md5});
    }
    // A bad line ends the loop through `ok` instead of returning, so that the file is closed here
    // in either case.
    std::fclose(file);
    return ok;
}

}  // namespace tool
