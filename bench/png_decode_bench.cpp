// Times decoding PNG files to 8-bit RGB with each decoder available here,
// best of several rounds, one thread; prints one line per decoder:
//   png_decode_bench [--rounds N] FILE...
// The files are read into memory first, so only decoding is timed.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// stb_image returns the pixels in a buffer of its own, so its time includes the copy into rgb; the
// other two decoders write into rgb directly. The last argument of the load asks for 3 channels
// whatever the file has.
bool DecodeStb(const Bytes& file, Bytes& rgb) {
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3), &stbi_image_free);
    if (!pixels) return false;
    rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 3);
    return true;
}

// The order matters: the begin call needs version set and fills in width and height, and the
// output size depends on those and on format. Row stride 0 means rows packed without gaps.
bool DecodeLibpng(const Bytes& file, Bytes& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

bool DecodeSpng(const Bytes& file, Bytes& rgb) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
    std::size_t size = 0;
    // Each step runs only if those before it succeeded, starting with the null check of ctx.
    // resize returns nothing, so the comma supplies the true that keeps the chain going.
    return ctx && spng_set_png_buffer(ctx.get(), file.data(), file.size()) == 0 &&
           spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) == 0 && (rgb.resize(size), true) &&
           spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
}

struct Decoder {
    const char* name;
    bool (*decode)(const Bytes&, Bytes&);
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<Bytes> files;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // As the last argument, with no number after it, --rounds is taken as a file name.
        if (arg == "--rounds" && k + 1 < argc) {
            rounds = std::stoi(argv[++k]);
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: png_decode_bench [--rounds N] FILE...\n");
        return 2;
    }
    const Decoder decoders[] = {{"stb_image", &DecodeStb}, {"libpng", &DecodeLibpng}, {"libspng", &DecodeSpng}};
    // rgb keeps its capacity from pass to pass, so later rounds need not grow it again for the
    // same images.
    Bytes reference, rgb;
    for (const Decoder& decoder : decoders) {
        double best = 1e30;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            for (const Bytes& file : files) {
                if (!decoder.decode(file, rgb)) {
                    std::fprintf(stderr, "png_decode_bench: %s cannot decode a file\n", decoder.name);
                    return 1;
                }
            }
            // The best is the fastest pass over the whole set, not a sum of each file's best: 0.5
            // s for 10 files prints as 50 ms per image.
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        // Every decoder must give the same pixels as the first (of the last file).
        if (reference.empty()) reference = rgb;
        // Compared outside the timed span. A difference is only printed; the exit code stays 0.
        const bool same = rgb == reference;
        std::printf("%-10s %8.3f s %8.2f ms per image %s\n", decoder.name, best, best * 1e3 / files.size(),
                    same ? "" : "(pixels differ!)");
    }
    return 0;
}
