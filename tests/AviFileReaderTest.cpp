// The module's AVI 1.0 files read back through the Windows video API
// (AVIFile), as Windows programs read them: geometry, rate, frame count,
// key frames, and every frame's bytes, read raw and decoded.
#include <windows.h>

#include <vfw.h>

#include <cstring>

#include "support/WriterFixture.h"

namespace {

// One case: the frame size, the frame count declared at opening, the count really added, and the
// rate beside the frame time the file must hold for it, so 25 frames a second gives 40000 and 30
// gives 33333.
struct Video {
    std::int32_t nx, ny, declared, added;
    float rate;
    std::uint32_t microSecPerFrame;
};

// Frame k as the file holds it: rows bottom-up (map row 0 first), blue,
// green, red, each row padded to 4 bytes.
Bytes ExpectedDib(std::int32_t width, std::int32_t height, std::int32_t frame) {
    // Rounds a row up to a multiple of 4: width 5 has 15 bytes and takes 16, while width 64 has
    // 192 and needs no padding.
    const std::size_t row = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    // The padding stays zero and is compared along with the pixels, so the file's padding must be
    // zero too.
    Bytes dib(row * static_cast<std::size_t>(height), 0);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t p = TestPixel(width, x, y, frame);
            unsigned char* out = &dib[static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x)];
            // TestPixel's value has red in its low byte and blue in bits 16 to 23, so the bytes
            // come out in reverse.
            out[0] = static_cast<unsigned char>(p >> 16);
            out[1] = static_cast<unsigned char>(p >> 8);
            out[2] = static_cast<unsigned char>(p);
        }
    return dib;
}

// The library's lifetime around each test.
class AviFileTest : public WriterTest, public ::testing::WithParamInterface<Video> {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        AVIFileInit();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, and runs even when a failed ASSERT has ended the test
        // body early.
        AVIFileExit();
        WriterTest::TearDown();
    }
};

}  // namespace

// ASSERT guards what later steps build on, such as handles and sizes; EXPECT lets the remaining
// checks still report.
TEST_P(AviFileTest, ReadsTheStreamAndEveryFrame) {
    const Video& v = GetParam();
    ASSERT_TRUE(Open(v.nx, v.ny, v.declared, v.rate));
    AddFrames(v.nx, v.ny, v.added);
    ASSERT_TRUE(theApp.CloseStream());

    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK);
    AVIFILEINFOA fileInfo{};
    ASSERT_EQ(AVIFileInfoA(file, &fileInfo, sizeof fileInfo), AVIERR_OK);
    EXPECT_EQ(fileInfo.dwStreams, 1u);
    EXPECT_EQ(fileInfo.dwWidth, static_cast<DWORD>(v.nx));
    EXPECT_EQ(fileInfo.dwHeight, static_cast<DWORD>(v.ny));
    // The length must be the count added, not the one declared: 2 for the case that declares 6.
    EXPECT_EQ(fileInfo.dwLength, static_cast<DWORD>(v.added));

    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
    AVISTREAMINFOA info{};
    ASSERT_EQ(AVIStreamInfoA(stream, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeVIDEO);
    // Frames a second are dwRate / dwScale: 1000000 / 40000 is 25.
    EXPECT_EQ(info.dwRate, 1000000u);
    EXPECT_EQ(info.dwScale, v.microSecPerFrame);
    EXPECT_EQ(info.dwLength, static_cast<DWORD>(v.added));
    EXPECT_EQ(AVIStreamLength(stream), v.added);

    BITMAPINFOHEADER format{};
    LONG formatSize = sizeof format;
    ASSERT_EQ(AVIStreamReadFormat(stream, 0, &format, &formatSize), AVIERR_OK);
    EXPECT_EQ(format.biWidth, v.nx);
    // A positive height means rows stored bottom-up, the order ExpectedDib builds.
    EXPECT_EQ(format.biHeight, v.ny);
    EXPECT_EQ(format.biBitCount, 24);
    EXPECT_EQ(format.biCompression, static_cast<DWORD>(BI_RGB));

    PGETFRAME decoder = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_NE(decoder, nullptr);
    for (std::int32_t k = 0; k < v.added; ++k) {
        const Bytes expected = ExpectedDib(v.nx, v.ny, k);
        EXPECT_TRUE(AVIStreamIsKeyFrame(stream, k)) << "frame " << k;
        // The 16 spare bytes let a slightly overlong frame be read whole, so that the size check
        // below reports it.
        Bytes raw(expected.size() + 16);
        LONG bytes = 0, samples = 0;
        ASSERT_EQ(AVIStreamRead(stream, k, 1, raw.data(), static_cast<LONG>(raw.size()), &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(samples, 1);
        ASSERT_EQ(static_cast<std::size_t>(bytes), expected.size()) << "frame " << k;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), raw.begin())) << "frame " << k << " read differs";

        const auto* decoded = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(decoder, k));
        ASSERT_NE(decoded, nullptr) << "frame " << k;
        ASSERT_EQ(decoded->biBitCount, 24);
        // The decoder returns a packed DIB; at 24 bits without a colour table, its pixels begin
        // right after the header.
        const auto* pixels = reinterpret_cast<const unsigned char*>(decoded) + decoded->biSize;
        EXPECT_EQ(std::memcmp(pixels, expected.data(), expected.size()), 0) << "frame " << k << " decoded differs";
    }
    // Released from the innermost out: the decoder reads from the stream, and the stream belongs
    // to the file.
    AVIStreamGetFrameClose(decoder);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

// The widths give rows with 0, 1 and 3 bytes of padding.
INSTANTIATE_TEST_SUITE_P(
    Geometries, AviFileTest,
    ::testing::Values(Video{5, 2, 3, 3, 25.0f, 40000}, Video{1, 1, 2, 2, 25.0f, 40000},
                      Video{7, 3, 4, 4, 30.0f, 33333}, Video{33, 17, 3, 3, 10.0f, 100000},
                      Video{64, 48, 5, 5, 50.0f, 20000},
                      // Fewer frames than declared: the file holds what was added.
                      Video{9, 4, 6, 2, 25.0f, 40000}),
    [](const auto& info) {
        // Gives names such as 9x4_2of6. They must be unique in the suite, so cases that differ
        // only in rate would clash.
        const Video& v = info.param;
        return std::to_string(v.nx) + "x" + std::to_string(v.ny) + "_" + std::to_string(v.added) + "of" +
               std::to_string(v.declared);
    });
