// Still images read from files (PNG, JPEG, BMP, TGA, PPM and the other
// formats stb_image reads), as 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace images {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // top row first, three bytes per pixel
};

// The image in `path`; false with a reason in `error` when it cannot be read.
bool Load(const std::string& path, Image& image, std::string& error);

// Copies the image into the pixels of a colour map of its size, as
// red | green << 8 | blue << 16: image rows run top-down, map rows bottom-up.
void ToColourMap(const Image& image, std::uint32_t* pixels);

// Just the size, without decoding the pixels.
bool Size(const std::string& path, int& width, int& height, std::string& error);

}  // namespace images
