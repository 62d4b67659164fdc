// Colour maps whose every pixel differs, and the pictures a reader should
// decode from them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "Files.h"
#include "Readers.h"
#include "host/PelloxHost.h"

// Pixel (x, y) of frame k, as red | green << 8 | blue << 16. Red and green
// spell the pixel's position, so maps up to 65,536 pixels have no two alike;
// blue varies with the frame.
inline std::uint32_t TestPixel(std::int32_t width, std::int32_t x, std::int32_t y, std::int32_t frame) {
    const std::uint32_t at = static_cast<std::uint32_t>(y * width + x);
    const std::uint32_t red = at & 0xFF;
    const std::uint32_t green = ((at >> 8) ^ static_cast<std::uint32_t>(frame * 17)) & 0xFF;
    const std::uint32_t blue = (at * 7 + static_cast<std::uint32_t>(frame) * 31 + 0x40) & 0xFF;
    return red | green << 8 | blue << 16 | 0xA5000000u;  // byte 3 must be ignored
}

inline PVarHandle MakeTestFrame(pellox::Host& host, std::int32_t width, std::int32_t height, std::int32_t frame) {
    PVarHandle hMap = host.NewColourMap(width, height);
    std::uint32_t* pixels = host.Pixels(hMap);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) pixels[y * width + x] = TestPixel(width, x, y, frame);
    return hMap;
}

// Frame k as a reader shows it: top row first, three bytes red, green, blue.
// Map row 0 is the bottom row of the picture.
inline Bytes ExpectedRgb24(std::int32_t width, std::int32_t height, std::int32_t frame) {
    Bytes rgb;
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int32_t y = height - 1 - row;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t p = TestPixel(width, x, y, frame);
            rgb.push_back(static_cast<unsigned char>(p));
            rgb.push_back(static_cast<unsigned char>(p >> 8));
            rgb.push_back(static_cast<unsigned char>(p >> 16));
        }
    }
    return rgb;
}

// Whether ffmpeg decodes `path` to exactly test frames 0 to `frames` - 1 of
// this size, bit for bit; the failure names the first frame that differs.
inline ::testing::AssertionResult DecodesToTestFrames(const std::string& path, std::int32_t width,
                                                      std::int32_t height, std::int32_t frames) {
    const Bytes decoded = DecodeRgb24(path);
    const std::size_t frameBytes = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (decoded.size() != frameBytes * static_cast<std::size_t>(frames))
        return ::testing::AssertionFailure() << "decoded " << decoded.size() << " bytes, not " << frames
                                             << " frames of " << frameBytes;
    for (std::int32_t k = 0; k < frames; ++k) {
        const Bytes expected = ExpectedRgb24(width, height, k);
        if (!std::equal(expected.begin(), expected.end(), decoded.begin() + static_cast<std::ptrdiff_t>(k * frameBytes)))
            return ::testing::AssertionFailure() << "frame " << k << " differs";
    }
    return ::testing::AssertionSuccess();
}
