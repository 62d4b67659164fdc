// Frames: the host calls of one frame, the refusals of AddFrame in their
// order, and what a host lacking a function leaves in the chunk.
#include "support/Strings.h"
#include "support/WriterFixture.h"

namespace {



// The chunk of frame k of a stream of `frameSize` bytes per frame.
Bytes Chunk(const Bytes& file, std::size_t frameSize, std::size_t k) {
    const std::size_t at = 224 + k * (frameSize + 8);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + frameSize + 8));
}

}  // namespace

TEST_F(WriterTest, OneFrameMakesTheseHostCalls) {
    ASSERT_TRUE(Open(2, 1, 1));
    PVarHandle hMap = MakeTestFrame(host, 2, 1, 0);  // #1
    host.SetPixel(hMap, 0, 0, 0x112233);  // red 0x33, green 0x22, blue 0x11
    host.SetPixel(hMap, 1, 0, 0x445566);
    host.Record(true);
    EXPECT_TRUE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Calls(), (Strings{
                                "var.CreateTemp(60) -> #2", "var.Delete(#2)",
                                "map.GetWidth(#1)", "map.GetHeight(#1)", "map.GetMapType(#1)",
                                "var.CreateTemp(60) -> #2", "var.Delete(#2)",
                                "map.GetWidth(#1)", "map.GetHeight(#1)",
                                "var.CreateTemp(15) -> #2", "buffer.Init(#2, 8, 1)",
                                "map.GetPixel(#1, 0, 0)", "buffer.SetValue(#2, 0, 17)", "buffer.SetValue(#2, 1, 34)",
                                "buffer.SetValue(#2, 2, 51)",
                                "map.GetPixel(#1, 1, 0)", "buffer.SetValue(#2, 3, 68)", "buffer.SetValue(#2, 4, 85)",
                                "buffer.SetValue(#2, 5, 102)",
                                "buffer.MemSize(#2)", "buffer.GetPtr(#2)", "var.Delete(#2)"}));
    EXPECT_EQ(host.LiveVariables(), 1u);  // only the caller's map
    EXPECT_TRUE(host.IsLive(hMap));
}

TEST_F(WriterTest, FrameWithoutStreamMakesNoHostCall) {
    PVarHandle hMap = MakeTestFrame(host, 2, 2, 0);
    host.Record(true);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(WithoutReports(host.Calls()), Strings{});
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "file stream is not open")});
}

struct RefusedFrame {
    const char* name;
    std::int32_t width, height, mapType;
    bool nullHandle;
    std::string reason;
    Strings calls;  // besides the reports; the map is #1, the temporary #2
};

class FrameRefused : public WriterTest, public ::testing::WithParamInterface<RefusedFrame> {};

TEST_P(FrameRefused, ReportsTheFirstMismatchAndAppendsNothing) {
    const RefusedFrame& c = GetParam();
    ASSERT_TRUE(Open(4, 3, 2));
    PVarHandle hMap = host.NewColourMap(c.width, c.height, c.mapType);
    const Bytes before = ReadFile(path);
    host.Record(true);
    EXPECT_FALSE(theApp.AddFrame(c.nullHandle ? nullptr : hMap));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", c.reason)});
    EXPECT_EQ(WithoutReports(host.Calls()), c.calls);
    EXPECT_EQ(host.LiveVariables(), 1u);
    // The stream is unharmed, no frame counted: two good frames still make a whole file.
    host.Record(false);
    AddFrames(4, 3, 2);
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_EQ(ReadFile(path).size(), 224u + 2 * (36 + 8) + 8 + 32);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FrameRefused,
    ::testing::Values(
        RefusedFrame{"NullHandle", 4, 3, 3, true, "invalid image handle",
                     {"var.CreateTemp(60) -> #2", "var.Delete(#2)"}},
        // Both sizes wrong: only the width is asked for and reported.
        RefusedFrame{"WidthAndHeight", 5, 2, 3, false, "frame width is incorrect",
                     {"var.CreateTemp(60) -> #2", "var.Delete(#2)", "map.GetWidth(#1)"}},
        RefusedFrame{"Height", 4, 2, 3, false, "frame height is incorrect",
                     {"var.CreateTemp(60) -> #2", "var.Delete(#2)", "map.GetWidth(#1)", "map.GetHeight(#1)"}},
        RefusedFrame{"MapType", 4, 3, 1, false, "frame type is incorrect",
                     {"var.CreateTemp(60) -> #2", "var.Delete(#2)", "map.GetWidth(#1)", "map.GetHeight(#1)",
                      "map.GetMapType(#1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriterTest, HandleOfAnotherTypeIsRefusedAsWrongSize) {
    ASSERT_TRUE(Open(4, 3, 1));
    PVarHandle hText = host.NewVariable(VARTYPE_STRING);
    EXPECT_FALSE(theApp.AddFrame(hText));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "frame width is incorrect")});
}

TEST_F(WriterTest, OnePixelStreamHasOneFourByteRow) {
    ASSERT_TRUE(Open(1, 1, 1));
    PVarHandle hMap = host.NewColourMap(1, 1);
    host.SetPixel(hMap, 0, 0, 0xFF112233);  // byte 3 is ignored
    ASSERT_TRUE(theApp.AddFrame(hMap));
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_EQ(Chunk(ReadFile(path), 4, 0), (Bytes{'0', '0', 'd', 'b', 4, 0, 0, 0, 0x11, 0x22, 0x33, 0}));
}

// A host lacking one function used while converting a frame. The stream is
// 2 × 2 pixels: rows of 6 pixel bytes and 2 pad bytes, frames of 16 bytes.
struct MissingWhileConverting {
    HostFn hidden;
    Strings reports;  // after the binding's own
    bool pixels;      // the frame's pixels reach the file; otherwise zeros
    bool accepted;    // AddFrame's answer
    std::size_t temporariesLeft;
};

class ConvertingWithout : public WriterTest, public ::testing::WithParamInterface<MissingWhileConverting> {};

TEST_P(ConvertingWithout, ChunkKeepsItsSizeAndTheAnswerTellsWhetherItHoldsTheFrame) {
    const MissingWhileConverting& c = GetParam();
    host.Hide(c.hidden);
    Bind();
    ASSERT_TRUE(Open(2, 2, 1));
    PVarHandle hMap = MakeTestFrame(host, 2, 2, 0);
    EXPECT_EQ(theApp.AddFrame(hMap), c.accepted);
    EXPECT_EQ(host.Reports(), c.reports);
    EXPECT_EQ(host.LiveVariables(), 1 + c.temporariesLeft);
    host.ClearReports();
    ASSERT_TRUE(theApp.CloseStream());

    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 224u + 24u + 8u + 16u);  // the chunk and the index are whole
    Bytes expected = {'0', '0', 'd', 'b', 16, 0, 0, 0};
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 2; ++x) {
            const std::uint32_t p = c.pixels ? TestPixel(2, x, y, 0) : 0;
            expected.insert(expected.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                             static_cast<unsigned char>(p)});
        }
        expected.insert(expected.end(), {0, 0});
    }
    EXPECT_EQ(Chunk(file, 16, 0), expected);
}

const std::string kCannotConvert = Refused("AddFrame", "frame cannot be converted");

INSTANTIATE_TEST_SUITE_P(
    HostFunctions, ConvertingWithout,
    ::testing::Values(
        // One report per wrapper made (two maps, one buffer); no row buffer.
        MissingWhileConverting{HostFn::var_CreateTemp, Concat({Repeat(Missing(HostFn::var_CreateTemp), 3), {kCannotConvert}}),
                               false, false, 0},
        // The temporaries stay with the host; the frame is whole.
        MissingWhileConverting{HostFn::var_Delete, Repeat(Missing(HostFn::var_Delete), 3), true, true, 3},
        // The buffer stays as the host created it: empty, so no row can be taken.
        MissingWhileConverting{HostFn::buffer_Init, {Missing(HostFn::buffer_Init), kCannotConvert}, false, false, 0},
        // One report per pixel; a pixel that cannot be read is black.
        MissingWhileConverting{HostFn::map_GetPixel, Repeat(Missing(HostFn::map_GetPixel), 4), false, true, 0},
        // Three reports per pixel; each row is the initialised buffer.
        MissingWhileConverting{HostFn::buffer_SetValue, Repeat(Missing(HostFn::buffer_SetValue), 12), false, true, 0},
        // One report per row; each row is completed with zeros.
        MissingWhileConverting{HostFn::buffer_MemSize, Concat({Repeat(Missing(HostFn::buffer_MemSize), 2), {kCannotConvert}}),
                               false, false, 0},
        MissingWhileConverting{HostFn::buffer_GetPtr, Concat({Repeat(Missing(HostFn::buffer_GetPtr), 2), {kCannotConvert}}),
                               false, false, 0}),
    [](const auto& info) { return TestName(info.param.hidden); });

struct MissingQuery {
    HostFn hidden;
    std::string reason;
};

class CheckingWithout : public WriterTest, public ::testing::WithParamInterface<MissingQuery> {};

TEST_P(CheckingWithout, FrameFailsTheCheckThatNeedsTheFunction) {
    host.Hide(GetParam().hidden);
    Bind();
    ASSERT_TRUE(Open(2, 2, 1));
    EXPECT_FALSE(theApp.AddFrame(MakeTestFrame(host, 2, 2, 0)));
    EXPECT_EQ(host.Reports(), (Strings{Missing(GetParam().hidden), Refused("AddFrame", GetParam().reason)}));
    // No frame counted: the stream closes as one of no frames.
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_TRUE(ReadFile(path) == ExportFrames(2, 2, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(HostFunctions, CheckingWithout,
                         ::testing::Values(MissingQuery{HostFn::map_GetWidth, "frame width is incorrect"},
                                           MissingQuery{HostFn::map_GetHeight, "frame height is incorrect"},
                                           MissingQuery{HostFn::map_GetMapType, "frame type is incorrect"}),
                         [](const auto& info) { return TestName(info.param.hidden); });

TEST_F(WriterTest, ShortBufferFromHostIsCompletedWithZerosAndReported) {
    // A host whose buffer pointer is refused for every row.
    host.Refuse(HostFn::buffer_GetPtr);
    ASSERT_TRUE(Open(3, 2, 2));
    PVarHandle hMap = MakeTestFrame(host, 3, 2, 0);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Reports(), Strings{kCannotConvert});
    host.Allow(HostFn::buffer_GetPtr);
    host.ClearReports();
    EXPECT_TRUE(theApp.AddFrame(hMap));  // the stream goes on
    ASSERT_TRUE(theApp.CloseStream());
    const Bytes file = ReadFile(path);
    EXPECT_EQ(file.size(), Le32(file, 4) + 8u);
    const Bytes zeros(24, 0);
    EXPECT_EQ(Bytes(file.begin() + 232, file.begin() + 256), zeros);
}
