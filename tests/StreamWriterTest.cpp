// The file layout: header fields, frame chunks, index, and the stream
// operations' refusals.
#include <cmath>
#include <filesystem>
#include <limits>

#include "support/Strings.h"
#include "support/WriterFixture.h"

namespace {


struct Geometry {
    std::int32_t nx, ny, frames;
    float rate;
    std::uint32_t microSecPerFrame;  // expected in both time fields
    std::uint32_t rowPad;
};

// Every header field, by offset, as the AVI 1.0 layout gives it.
void ExpectHeader(const Bytes& f, const Geometry& g) {
    const std::uint32_t row = 3 * static_cast<std::uint32_t>(g.nx) + g.rowPad;
    const std::uint32_t frameSize = row * static_cast<std::uint32_t>(g.ny);
    const std::uint32_t n = static_cast<std::uint32_t>(g.frames);
    struct Field {
        std::size_t offset;
        std::uint32_t value;
        int size;
    };
    const Field fields[] = {
        {4, n * (frameSize + 24) + 224, 4}, {16, 192, 4}, {28, 56, 4},
        {32, g.microSecPerFrame, 4}, {36, 0, 4}, {40, 0, 4}, {44, 16, 4}, {48, n, 4}, {52, 0, 4},
        {56, 1, 4}, {60, frameSize, 4}, {64, static_cast<std::uint32_t>(g.nx), 4},
        {68, static_cast<std::uint32_t>(g.ny), 4}, {72, 0, 4}, {76, 0, 4}, {80, 0, 4}, {84, 0, 4},
        {92, 116, 4}, {104, 56, 4}, {116, 0, 4}, {120, 0, 2}, {122, 0, 2}, {124, 0, 4},
        {128, g.microSecPerFrame, 4}, {132, 1000000, 4}, {136, 0, 4}, {140, n, 4}, {144, frameSize, 4},
        {148, 0, 4}, {152, 0, 4}, {156, 0, 2}, {158, 0, 2},
        {160, static_cast<std::uint32_t>(g.nx) & 0xFFFF, 2}, {162, static_cast<std::uint32_t>(g.ny) & 0xFFFF, 2},
        {168, 40, 4}, {172, 40, 4}, {176, static_cast<std::uint32_t>(g.nx), 4},
        {180, static_cast<std::uint32_t>(g.ny), 4}, {184, 1, 2}, {186, 24, 2}, {188, 0, 4}, {192, frameSize, 4},
        {196, 1, 4}, {200, 1, 4}, {204, 0, 4}, {208, 0, 4}, {216, n * (frameSize + 8) + 4, 4},
    };
    ASSERT_GE(f.size(), 224u);
    for (const Field& field : fields) {
        const std::uint32_t actual = field.size == 4 ? Le32(f, field.offset) : Le16(f, field.offset);
        EXPECT_EQ(actual, field.value) << "field at offset " << field.offset;
    }
    const std::pair<std::size_t, const char*> codes[] = {
        {0, "RIFF"}, {8, "AVI "}, {12, "LIST"}, {20, "hdrl"}, {24, "avih"}, {88, "LIST"}, {96, "strl"},
        {100, "strh"}, {108, "vids"}, {112, "DIB "}, {164, "strf"}, {212, "LIST"}, {220, "movi"}};
    for (const auto& [offset, code] : codes) EXPECT_EQ(FourCC(f, offset), code) << "code at offset " << offset;
}

// Frame chunks after the header, then the index, then the end of the file.
void ExpectChunksAndIndex(const Bytes& f, const Geometry& g) {
    const std::uint32_t frameSize = (3 * static_cast<std::uint32_t>(g.nx) + g.rowPad) * static_cast<std::uint32_t>(g.ny);
    const std::size_t chunk = frameSize + 8;
    for (std::int32_t k = 0; k < g.frames; ++k) {
        EXPECT_EQ(FourCC(f, 224 + k * chunk), "00db");
        EXPECT_EQ(Le32(f, 224 + k * chunk + 4), frameSize);
    }
    const std::size_t index = 224 + g.frames * chunk;
    ASSERT_EQ(f.size(), index + 8 + 16 * static_cast<std::size_t>(g.frames));
    EXPECT_EQ(FourCC(f, index), "idx1");
    EXPECT_EQ(Le32(f, index + 4), 16u * static_cast<std::uint32_t>(g.frames));
    for (std::int32_t k = 0; k < g.frames; ++k) {
        const std::size_t e = index + 8 + 16 * k;
        EXPECT_EQ(FourCC(f, e), "00db");
        EXPECT_EQ(Le32(f, e + 4), 16u);
        EXPECT_EQ(Le32(f, e + 8), 4 + k * chunk);
        EXPECT_EQ(Le32(f, e + 12), frameSize);
    }
    EXPECT_EQ(f.size(), Le32(f, 4) + 8u);
}

class LayoutTest : public WriterTest, public ::testing::WithParamInterface<Geometry> {};

}  // namespace

TEST_P(LayoutTest, HeaderChunksAndIndexFollowTheGeometry) {
    const Geometry& g = GetParam();
    const Bytes file = Export(g.nx, g.ny, g.frames, g.rate);
    ExpectHeader(file, g);
    ExpectChunksAndIndex(file, g);
    EXPECT_TRUE(host.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, LayoutTest,
    ::testing::Values(Geometry{5, 2, 3, 25.0f, 40000, 1}, Geometry{1, 2, 2, 25.0f, 40000, 1},
                      Geometry{2, 2, 2, 25.0f, 40000, 2}, Geometry{3, 2, 2, 25.0f, 40000, 3},
                      Geometry{4, 2, 2, 25.0f, 40000, 0}, Geometry{65541, 1, 1, 25.0f, 40000, 1},
                      // 1,000,000 / 24 = 41666.67: truncated, not rounded.
                      Geometry{4, 1, 1, 24.0f, 41666, 0},
                      // The float nearest 0.1 is a little above it.
                      Geometry{4, 1, 1, 0.1f, 9999999, 0}, Geometry{4, 1, 1, 1.0f, 1000000, 0},
                      Geometry{4, 1, 1, 1000000.0f, 1, 0}),
    [](const auto& info) {
        const Geometry& g = info.param;
        return std::to_string(g.nx) + "x" + std::to_string(g.ny) + "x" + std::to_string(g.frames) + "_at_" +
               std::to_string(g.microSecPerFrame) + "us";
    });

TEST_F(WriterTest, FiveByTwoExampleHasTheKnownSizes) {
    const Bytes f = Export(5, 2, 3);
    EXPECT_EQ(Le32(f, 4), 392u);    // RIFF size
    EXPECT_EQ(Le32(f, 216), 124u);  // frame list size
    EXPECT_EQ(Le32(f, 60), 32u);    // frame size: two rows of 16 bytes
    for (std::size_t at : {224u, 264u, 304u}) EXPECT_EQ(FourCC(f, at), "00db") << at;
    EXPECT_EQ(FourCC(f, 344), "idx1");
    EXPECT_EQ(Le32(f, 348), 48u);
    EXPECT_EQ(Le32(f, 352 + 8), 4u);
    EXPECT_EQ(Le32(f, 368 + 8), 44u);
    EXPECT_EQ(Le32(f, 384 + 8), 84u);
    EXPECT_EQ(f.size(), 400u);
}

TEST_F(WriterTest, PixelsAreStoredBottomUpAsBlueGreenRedWithZeroPadding) {
    constexpr std::int32_t W = 5, H = 3;  // rows of 15 pixel bytes and 1 pad byte
    const Bytes f = Export(W, H, 1);
    const std::size_t data = 224 + 8;
    for (std::int32_t y = 0; y < H; ++y) {
        const std::size_t row = data + static_cast<std::size_t>(y) * 16;
        for (std::int32_t x = 0; x < W; ++x) {
            const std::uint32_t p = TestPixel(W, x, y, 0);  // map row 0 comes first: the bottom row
            EXPECT_EQ(f[row + 3 * x], (p >> 16) & 0xFF) << x << "," << y;
            EXPECT_EQ(f[row + 3 * x + 1], (p >> 8) & 0xFF) << x << "," << y;
            EXPECT_EQ(f[row + 3 * x + 2], p & 0xFF) << x << "," << y;
        }
        EXPECT_EQ(f[row + 15], 0) << "pad byte of row " << y;  // the host's new buffer holds zeros
    }
}

TEST_F(WriterTest, RowPaddingIsSetAnewForEachStream) {
    ExpectChunksAndIndex(Export(5, 2, 1), {5, 2, 1, 25.0f, 40000, 1});
    const Bytes f = Export(4, 3, 1);  // rows of 12 bytes, unpadded after rows that were
    EXPECT_EQ(Le32(f, 192), 36u);
    ExpectChunksAndIndex(f, {4, 3, 1, 25.0f, 40000, 0});
}

TEST_F(WriterTest, AfterACloseFramesAreRefusedAndTheFileIsLeftAsClosed) {
    ASSERT_TRUE(Open(5, 2, 2, 30.0f));
    AddFrames(5, 2, 1);
    ASSERT_TRUE(theApp.CloseStream());
    const Bytes closed = ReadFile(path);
    PVarHandle hMap = MakeTestFrame(host, 5, 2, 1);
    host.Record(true);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "file stream is not open")});
    EXPECT_TRUE(WithoutReports(host.Calls()).empty());
    ExpectNoStream();
    EXPECT_TRUE(ReadFile(path) == closed);
    ExpectChunksAndIndex(closed, {5, 2, 1, 30.0f, 33333, 1});
}

// --- Refusals of OpenStream and CloseStream ---------------------------------------

struct RefusedOpen {
    const char* name;
    std::int32_t nx, ny, frames;
    float rate;
    const char* reason;
};

class OpenRefused : public WriterTest, public ::testing::WithParamInterface<RefusedOpen> {};

TEST_P(OpenRefused, ReportsOnceAndLeavesAnyFileUntouched) {
    const RefusedOpen& c = GetParam();
    { std::ofstream(path) << "keep"; }
    EXPECT_FALSE(Open(c.nx, c.ny, c.frames, c.rate));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", c.reason)});
    ExpectNoStream();
    const Bytes kept = ReadFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Parameters, OpenRefused,
    ::testing::Values(
        RefusedOpen{"ZeroWidth", 0, 2, 1, 25.0f, "invalid stream height/width"},
        RefusedOpen{"NegativeHeight", 2, -1, 1, 25.0f, "invalid stream height/width"},
        // Width and height are tested first, alone.
        RefusedOpen{"AllInvalid", 0, 2, 0, 0.0f, "invalid stream height/width"},
        RefusedOpen{"ZeroFrames", 2, 2, 0, 25.0f, "invalid frame count"},
        RefusedOpen{"NegativeFrames", 2, 2, -5, 25.0f, "invalid frame count"},
        RefusedOpen{"ZeroRate", 2, 2, 1, 0.0f, "invalid frame rate"},
        RefusedOpen{"NegativeRate", 2, 2, 1, -25.0f, "invalid frame rate"},
        RefusedOpen{"NaNRate", 2, 2, 1, kNaN, "invalid frame rate"},
        RefusedOpen{"InfiniteRate", 2, 2, 1, kInf, "invalid frame rate"},
        // Microseconds per frame would truncate to 0.
        RefusedOpen{"RateAboveOneMillion", 2, 2, 1, 1000001.0f, "invalid frame rate"},
        // Microseconds per frame would not fit 32 bits.
        RefusedOpen{"RateBelowOneFramePer71Minutes", 2, 2, 1, 0.0002f, "invalid frame rate"},
        // 3 × nx beyond a signed 32-bit value.
        RefusedOpen{"RowTooWide", 715827883, 1, 1, 25.0f, "stream is too large"},
        // Too large for AVI 1.0, and each frame larger than an OpenDML RIFF may hold.
        RefusedOpen{"FrameBeyond1GiB", 20000, 20000, 4, 25.0f, "stream is too large"},
        RefusedOpen{"FrameBeyond4GiB", 65536, 65536, 1, 25.0f, "stream is too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// 640 × 480: 4,660 frames fit the 32-bit RIFF size of AVI 1.0, 4,661 do not.
// Only the headers are looked at, written when the stream opens.
TEST_F(WriterTest, LargestStreamThatFitsAvi10IsAvi10) {
    ASSERT_TRUE(Open(640, 480, 4660));
    const Bytes f = ReadFile(path);
    EXPECT_EQ(Le32(f, 4), 4660u * (921600u + 24u) + 224u);
    EXPECT_EQ(Le32(f, 16), 192u);  // the AVI 1.0 header list
    EXPECT_EQ(FourCC(f, 212), "LIST");
    EXPECT_EQ(FourCC(f, 220), "movi");
}

TEST_F(WriterTest, OneFrameMoreIsOpenDml) {
    ASSERT_TRUE(Open(640, 480, 4661));
    const Bytes f = ReadFile(path);
    // RIFFs of at most 1 GiB hold 1,165 frames each, the first beside the
    // header too: four full RIFFs, and a fifth for the one frame more.
    constexpr std::uint32_t kRiffs = 5, kFirst = 1165;
    EXPECT_EQ(FourCC(f, 8), "AVI ");
    EXPECT_LE(Le32(f, 4) + 8u, 1u << 30);
    EXPECT_EQ(Le32(f, 16), 492u + 16 * kRiffs);
    EXPECT_EQ(Le32(f, 48), kFirst);   // avih.dwTotalFrames: the first RIFF's
    EXPECT_EQ(Le32(f, 140), 4661u);   // strh.dwLength: the whole stream
    EXPECT_EQ(FourCC(f, 212), "indx");
    EXPECT_EQ(Le32(f, 224), kRiffs);  // nEntriesInUse
    EXPECT_EQ(Le32(f, 244 + 12), kFirst);  // duration of the first standard index
    std::uint32_t frames = 0;
    for (std::uint32_t r = 0; r < kRiffs; ++r) frames += Le32(f, 244 + 16 * r + 12);
    EXPECT_EQ(frames, 4661u);
    EXPECT_EQ(FourCC(f, 244 + 16 * kRiffs + 8), "odml");
    EXPECT_EQ(Le32(f, 264 + 16 * kRiffs), 4661u);  // dmlh.dwGrandFrames
    EXPECT_EQ(FourCC(f, 520 + 16 * kRiffs), "movi");
}

TEST_F(WriterTest, OpenWhileOpenIsRefusedEvenWithInvalidArguments) {
    ASSERT_TRUE(Open(2, 2, 1));
    const Bytes before = ReadFile(path);
    const std::string other = dir.File("other.avi");
    EXPECT_FALSE(theApp.OpenStream(other.c_str(), 0, 0, 0, 0.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file stream is already open")});
    EXPECT_FALSE(std::filesystem::exists(other));
    AddFrames(2, 2, 1);  // the open stream goes on
    EXPECT_TRUE(theApp.CloseStream());
    ExpectChunksAndIndex(ReadFile(path), {2, 2, 1, 25.0f, 40000, 2});
}

TEST_F(WriterTest, FileThatCannotBeOpenedIsReported) {
    for (const std::string& name : {std::string(), dir.File("missing/dir/out.avi")}) {
        host.ClearReports();
        EXPECT_FALSE(theApp.OpenStream(name.c_str(), 2, 2, 1, 25.0f));
        EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be opened")});
    }
    host.ClearReports();
    EXPECT_FALSE(theApp.OpenStream(nullptr, 2, 2, 1, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be opened")});
    ExpectNoStream();
}

TEST_F(WriterTest, ExistingFileIsTruncatedAndRewritten) {
    { std::ofstream(path) << std::string(5000, 'x'); }
    const Bytes f = Export(2, 2, 1);
    EXPECT_EQ(f.size(), 224u + 24u + 24u);
}

TEST_F(WriterTest, CloseWithoutStreamIsRefusedEachTime) {
    EXPECT_FALSE(theApp.CloseStream());
    Export(2, 2, 1);
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), (Strings{Refused("CloseStream", "file stream is not open"), Refused("CloseStream", "file stream is not open")}));
}

TEST_F(WriterTest, NextStreamTakesEveryValueFromItsOwnArguments) {
    const Bytes first = Export(7, 3, 2, 24.0f);
    const Bytes second = Export(2, 5, 1, 50.0f);
    ExpectHeader(second, {2, 5, 1, 50.0f, 20000, 2});
    ExpectChunksAndIndex(second, {2, 5, 1, 50.0f, 20000, 2});
}

// --- The frame count --------------------------------------------------------------

class FewerFrames : public WriterTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(FewerFrames, FileDescribesExactlyTheFramesAppended) {
    const std::int32_t added = GetParam();
    ASSERT_TRUE(Open(5, 2, 4));
    AddFrames(5, 2, added);
    ASSERT_TRUE(theApp.CloseStream());
    const Bytes f = ReadFile(path);
    const Geometry described{5, 2, added, 25.0f, 40000, 1};
    ExpectHeader(f, described);
    ExpectChunksAndIndex(f, described);
    EXPECT_TRUE(host.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, FewerFrames, ::testing::Values(0, 1, 3), AddedName());

TEST_F(WriterTest, LongRunOfSmallFramesEndsExactlyAtItsRiffSize) {
    constexpr std::int32_t N = 10000;
    ASSERT_TRUE(Open(2, 2, N));
    PVarHandle hMap = MakeTestFrame(host, 2, 2, 0);
    for (std::int32_t k = 0; k < N; ++k) ASSERT_TRUE(theApp.AddFrame(hMap)) << k;
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_EQ(host.LiveVariables(), 1u);  // only the map: nothing piles up per frame
    const Bytes f = ReadFile(path);
    EXPECT_EQ(f.size(), 224u + N * (16u + 8u + 16u) + 8u);
    ExpectChunksAndIndex(f, {2, 2, N, 25.0f, 40000, 2});  // every chunk, every index entry, RIFF size + 8
}
