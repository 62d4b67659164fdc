#include "tools/inputs/Images.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <stb/stb_image.h>

#include "io/LittleEndian.h"
#include "io/PathText.h"
#include "tools/system/FileSystem.h"

namespace images {

namespace {

// The file under stb_image's reader. stb_image does not notice, for BMP, TGA
// and PNM, that a file ends before its pixels do: it fills in whatever. A
// read that finds nothing left means the decoder wanted more than the file
// holds.
struct Source {
    std::FILE* file = nullptr;
    bool ranOut = false;

    static int Read(void* self, char* data, int size) {
        auto* s = static_cast<Source*>(self);
        const auto n = static_cast<int>(std::fread(data, 1, static_cast<std::size_t>(size), s->file));
        if (n == 0 && size > 0) s->ranOut = true;
        return n;
    }
    static void Skip(void* self, int n) { std::fseek(static_cast<Source*>(self)->file, n, SEEK_CUR); }
    static int Eof(void* self) { return std::feof(static_cast<Source*>(self)->file); }
};

// PNM: "P5" or "P6", width, height and the largest value, each after white
// space or comments, then one white-space byte and the samples.
std::uint64_t PnmBytes(const unsigned char* head, std::size_t have) {
    std::size_t at = 2;
    std::uint64_t values[3] = {};
    for (std::uint64_t& value : values) {
        while (at < have && (std::strchr(" \t\r\n", head[at]) || head[at] == '#')) {
            if (head[at] == '#')
                while (at < have && head[at] != '\n') ++at;
            else
                ++at;
        }
        if (at >= have || head[at] < '0' || head[at] > '9') return 0;
        while (at < have && head[at] >= '0' && head[at] <= '9' && value < (std::uint64_t{1} << 32))
            value = value * 10 + (head[at++] - '0');
    }
    const std::uint64_t channels = head[1] == '6' ? 3 : 1;
    const std::uint64_t sampleBytes = values[2] > 255 ? 2 : 1;
    return at + 1 + values[0] * values[1] * channels * sampleBytes;
}

// BMP with uncompressed rows (BI_RGB or BI_BITFIELDS): the pixel offset and
// the padded rows.
std::uint64_t BmpBytes(const unsigned char* head, std::size_t have) {
    if (have < 34) return 0;
    const std::uint32_t headerSize = Le32(head + 14);
    std::uint64_t width, height, bits, compression = 0;
    if (headerSize == 12) {  // OS/2
        width = Le16(head + 18), height = Le16(head + 20), bits = Le16(head + 24);
    } else {
        width = Le32(head + 18);
        const auto h = static_cast<std::int32_t>(Le32(head + 22));
        height = h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
        bits = Le16(head + 28), compression = Le32(head + 30);
    }
    if (compression != 0 && compression != 3) return 0;  // run-length rows: decoding tells
    return Le32(head + 10) + (width * bits + 31) / 32 * 4 * height;
}

// TGA without run-length coding (types 1, 2, 3): its header, id, colour map
// and pixels.
std::uint64_t TgaBytes(const unsigned char* head, std::size_t have) {
    if (have < 18 || head[2] < 1 || head[2] > 3) return 0;
    const std::uint64_t colourMap = head[1] ? Le16(head + 5) * ((head[7] + 7u) / 8) : 0;
    return 18 + head[0] + colourMap + std::uint64_t{Le16(head + 12)} * Le16(head + 14) * ((head[16] + 7u) / 8);
}

// The bytes that the header says the file holds, for the formats whose
// decoder does not check it; 0 where it cannot be told from the header.
std::uint64_t DeclaredBytes(const unsigned char* head, std::size_t have) {
    if (have >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) return PnmBytes(head, have);
    if (have >= 2 && head[0] == 'B' && head[1] == 'M') return BmpBytes(head, have);
    static const char* const kOtherFormats[] = {"\xFF\xD8", "\x89PNG", "GIF8", "8BPS", "\x53\x80\xF6\x34"};
    for (const char* magic : kOtherFormats)
        if (have >= std::strlen(magic) && std::memcmp(head, magic, std::strlen(magic)) == 0) return 0;
    return TgaBytes(head, have);  // the format stb_image tries last, without a magic number
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// What stb_image's terse reason means to a user.
std::string Reason(const char* stb) {
    if (stb == nullptr) return "unreadable image";
    const std::string reason(stb);
    if (reason == "outofdata") return "the file ends before its pixels do";
    if (reason == "unknown image type") return "not an image in a format that encode reads";
    return "a malformed image (" + reason + ")";
}

}  // namespace

bool Load(const std::string& path, Image& image, std::string& error) {
    FilePtr file(tool::OpenToRead(path, error), &std::fclose);
    if (!file) return false;
    unsigned char head[512];
    const std::size_t have = std::fread(head, 1, sizeof head, file.get());
    std::rewind(file.get());
    std::error_code failure;
    const std::uint64_t size = std::filesystem::file_size(io::NativePath(path), failure);
    const std::uint64_t declared = DeclaredBytes(head, have);
    if (failure || declared > size)
        return error = "the file ends before its pixels do (" + std::to_string(size) + " of " +
                       std::to_string(declared) + " bytes)", false;

    Source source{file.get()};
    const stbi_io_callbacks callbacks{&Source::Read, &Source::Skip, &Source::Eof};
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_callbacks(&callbacks, &source, &image.width, &image.height, &channels, 3), &stbi_image_free);
    if (!pixels) return error = Reason(stbi_failure_reason()), false;
    if (source.ranOut) return error = "the file ends before its pixels do", false;
    image.rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(image.width) * image.height * 3);
    return true;
}

void ToColourMap(const Image& image, std::uint32_t* pixels) {
    const auto width = static_cast<std::size_t>(image.width);
    for (int row = 0; row < image.height; ++row) {
        const std::uint8_t* in = &image.rgb[static_cast<std::size_t>(row) * width * 3];
        std::uint32_t* out = pixels + static_cast<std::size_t>(image.height - 1 - row) * width;
        for (std::size_t x = 0; x < width; ++x, in += 3) out[x] = in[0] | in[1] << 8 | in[2] << 16;
    }
}

bool Size(const std::string& path, int& width, int& height, std::string& error) {
    FilePtr file(tool::OpenToRead(path, error), &std::fclose);
    if (!file) return false;
    int channels = 0;
    if (stbi_info_from_file(file.get(), &width, &height, &channels)) return true;
    error = Reason(stbi_failure_reason());
    return false;
}

}  // namespace images
