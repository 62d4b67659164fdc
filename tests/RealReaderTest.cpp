// The files read back by readers nobody here wrote: ffprobe for the
// geometry, rate and frame count, ffmpeg for a clean decode and the pixels.
#include "support/Readers.h"
#include "support/WriterFixture.h"

namespace {

struct Video {
    std::int32_t nx, ny, declared, added;
    float rate;
    const char* ffprobeRate;
};

class ReadBack : public WriterTest, public ::testing::WithParamInterface<Video> {};

}  // namespace

TEST_P(ReadBack, FfprobeSeesTheStreamAndFfmpegDecodesEveryPixel) {
    const Video& v = GetParam();
    ASSERT_TRUE(Open(v.nx, v.ny, v.declared, v.rate));
    AddFrames(v.nx, v.ny, v.added);
    ASSERT_TRUE(theApp.CloseStream());

    auto probe = Probe(path);
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["width"], std::to_string(v.nx));
    EXPECT_EQ(probe["height"], std::to_string(v.ny));
    EXPECT_EQ(probe["r_frame_rate"], v.ffprobeRate);
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(v.added));
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    EXPECT_EQ(probe["pix_fmt"], "bgr24");
    EXPECT_EQ(DecodeMessages(path), "");

    EXPECT_TRUE(DecodesToTestFrames(path, v.nx, v.ny, v.added));
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ReadBack,
    ::testing::Values(Video{5, 2, 3, 3, 25.0f, "25/1"}, Video{1, 1, 2, 2, 25.0f, "25/1"},
                      Video{7, 3, 4, 4, 30.0f, "1000000/33333"}, Video{33, 17, 3, 3, 10.0f, "10/1"},
                      Video{64, 48, 5, 5, 50.0f, "50/1"}, Video{6, 5, 2, 2, 0.5f, "1/2"},
                      // Fewer frames than declared: the file holds what was added.
                      Video{9, 4, 6, 2, 25.0f, "25/1"}),
    [](const auto& info) {
        const Video& v = info.param;
        return std::to_string(v.nx) + "x" + std::to_string(v.ny) + "_" + std::to_string(v.added) + "of" +
               std::to_string(v.declared);
    });
