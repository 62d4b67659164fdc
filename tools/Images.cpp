/*
 * Reads image files through stb_image into rows of three bytes a pixel, and repacks them as one
 * 32-bit value a pixel with the rows turned over. Size asks for the dimensions alone, without
 * decoding the pixels.
 */
#include "Images.h"

#include <memory>

#include <stb/stb_image.h>

namespace images {

bool Load(const std::string& path, Image& image, std::string& error) {
    int channels = 0;
    // The 3 makes stb_image convert to three channels whatever the file holds; `channels` gets the
    // file's own count and is not used. The pointer releases the buffer on each way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &image.width, &image.height, &channels, 3), &stbi_image_free);
    if (!pixels) {
        error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
        return false;
    }
    image.rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(image.width) * image.height * 3);
    return true;
}

void ToColourMap(const Image& image, std::uint32_t* pixels) {
    const auto width = static_cast<std::size_t>(image.width);
    for (int row = 0; row < image.height; ++row) {
        const std::uint8_t* in = &image.rgb[static_cast<std::size_t>(row) * width * 3];
        // The top row goes last: with a height of 3, row 0 is written to place 2. In each value
        // the first byte is the lowest, so 1, 2, 3 become 0x030201.
        std::uint32_t* out = pixels + static_cast<std::size_t>(image.height - 1 - row) * width;
        for (std::size_t x = 0; x < width; ++x, in += 3) out[x] = in[0] | in[1] << 8 | in[2] << 16;
    }
}

bool Size(const std::string& path, int& width, int& height, std::string& error) {
    int channels = 0;
    if (stbi_info(path.c_str(), &width, &height, &channels)) return true;
    error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
    return false;
}

}  // namespace images
