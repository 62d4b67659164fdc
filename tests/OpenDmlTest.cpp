// OpenDML files of many RIFFs, from a writer built with small limits: AVI 1.0
// up to a 32 KiB RIFF, OpenDML RIFFs of at most 16 KiB. Every path of the
// large layout is taken by files of a few hundred kilobytes.
#include "format/AviFile.h"
#include "format/OpenDml.h"
#include "support/Strings.h"
#include "support/Readers.h"
#include "support/WriterFixture.h"
#include "probe/AviProbe.h"

namespace {

// 7 × 5 pixels: rows of 21 bytes and 3 pad bytes, frames of 120 bytes.
constexpr std::int32_t W = 7, H = 5, kDeclared = 300;

const avi::OdmlPlan& Plan() {
    static const avi::OdmlPlan plan = *avi::OdmlPlan::For(avi::LayoutFor(W, H), kDeclared);
    return plan;
}

class OdmlTest : public WriterTest {
protected:
    // Opens the 300-frame stream and adds `added` frames, then closes it.
    void Write(std::int32_t added) {
        ASSERT_TRUE(Open(W, H, kDeclared, 30.0f));
        AddFrames(W, H, added);
        ASSERT_TRUE(theApp.CloseStream());
        EXPECT_TRUE(host.Reports().empty());
    }

    // The file as the tool's probe and the real readers see it.
    void ExpectReadable(std::int32_t frames, std::uint32_t riffs) {
        const probe::AviReport report = probe::ProbeAvi(path);
        EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
        EXPECT_TRUE(report.openDml);
        EXPECT_EQ(report.riffCount, riffs);
        EXPECT_EQ(report.superIndexEntries, riffs);
        EXPECT_EQ(report.chunks, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(report.stdIndexEntries, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(report.streamLength, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(report.grandFrames, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(report.mainTotalFrames, Plan().FramesIn(0, static_cast<std::uint32_t>(frames)));
        EXPECT_EQ(report.idx1Entries, Plan().FramesIn(0, static_cast<std::uint32_t>(frames)));
        if (!ReadersAvailable()) return;
        auto probe = Probe(path);
        EXPECT_EQ(probe["error"], "");
        EXPECT_EQ(probe["nb_read_frames"], frames == 0 ? "N/A" : std::to_string(frames));
        EXPECT_EQ(probe["r_frame_rate"], "1000000/33333");
        EXPECT_EQ(DecodeMessages(path), "");
        // Every frame, the first and last of each RIFF among them, bit for bit.
        EXPECT_TRUE(DecodesToTestFrames(path, W, H, frames));
    }
};

}  // namespace

TEST(OdmlPlanTest, FillsEachRiffAsFarAsItsLimitAllows) {
    // First RIFF: (16,384 - 572 header - 40) / (120 + 32) = 103 frames;
    // further RIFFs: (16,384 - 56) / (120 + 16) = 120; then the last 77.
    const avi::OdmlPlan& plan = Plan();
    ASSERT_EQ(plan.Riffs(), 3u);
    EXPECT_EQ(plan.FramesIn(0, kDeclared), 103u);
    EXPECT_EQ(plan.FramesIn(1, kDeclared), 120u);
    EXPECT_EQ(plan.FramesIn(2, kDeclared), 77u);
    for (std::uint32_t r = 0; r < plan.Riffs(); ++r) {
        const std::uint32_t frames = plan.FramesIn(r, kDeclared);
        EXPECT_LE(plan.RiffBytes(r, frames), avi::kRiffSizeLimit) << "RIFF " << r;
        if (r + 1 < plan.Riffs()) {  // full: one frame more would not fit, and the next follows at once
            EXPECT_GT(plan.RiffBytes(r, frames + 1), avi::kRiffSizeLimit) << "RIFF " << r;
            EXPECT_EQ(plan.RiffOffset(r + 1), plan.RiffOffset(r) + plan.RiffBytes(r, frames));
        }
        EXPECT_EQ(plan.RiffOf(plan.FirstFrameOf(r)), r);
    }
}

TEST(OdmlPlanTest, RefusesAFrameThatNoRiffCanHold) {
    EXPECT_FALSE(avi::OdmlPlan::For(avi::LayoutFor(100, 60), 10).has_value());  // 18,000-byte frames
    EXPECT_TRUE(avi::OdmlPlan::For(avi::LayoutFor(50, 60), 10).has_value());    // 9,000-byte frames
}

// One 9,000-byte frame per RIFF: the super index of the largest counts needs
// 16 bytes per frame, far beyond the first RIFF (and beyond 32 bits, where it
// must not wrap round into a small header).
TEST(OdmlPlanTest, RefusesASuperIndexThatTheFirstRiffCannotHold) {
    const avi::Layout layout = avi::LayoutFor(50, 60);
    EXPECT_TRUE(avi::OdmlPlan::For(layout, 100).has_value());
    EXPECT_FALSE(avi::OdmlPlan::For(layout, 1000).has_value());
    EXPECT_FALSE(avi::OdmlPlan::For(layout, 0x10000001u).has_value());  // 16 × 2^28 RIFFs wraps 32 bits
    EXPECT_FALSE(avi::OdmlPlan::For(layout, 0xFFFFFFFFu).has_value());
}

TEST_F(OdmlTest, StreamBeyondAvi10IsWrittenAsSeveralRiffs) {
    Write(kDeclared);
    const Bytes f = ReadFile(path);
    EXPECT_EQ(FourCC(f, 8), "AVI ");
    // A header of 572 bytes (its super index has three entries), chunks of
    // 128 bytes, standard indexes of 32 + 8 bytes a frame, idx1 of 8 + 16:
    // RIFFs of 103, 120 and 77 frames take 16,268, 16,376 and 10,528 bytes.
    EXPECT_EQ(FourCC(f, 16268 + 8), "AVIX");
    EXPECT_EQ(FourCC(f, 16268 + 16376 + 8), "AVIX");
    EXPECT_EQ(f.size(), 16268u + 16376u + 10528u);
    EXPECT_EQ(avi::FileBytes(*avi::PlanStream(W, H, kDeclared, avi::MicroSecPerFrame(25.0f)), kDeclared), f.size());
    ExpectReadable(kDeclared, 3);
}

TEST_F(OdmlTest, StreamThatFitsAvi10StaysAvi10) {
    ASSERT_TRUE(Open(W, H, 200));  // 200 × (120 + 24) + 224 = 29,024 bytes: AVI 1.0
    AddFrames(W, H, 200);
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_EQ(avi::FileBytes(*avi::PlanStream(W, H, 200, avi::MicroSecPerFrame(25.0f)), 200), 29024u + 8u);
    EXPECT_EQ(ReadFile(path).size(), 29024u + 8u);
    const probe::AviReport report = probe::ProbeAvi(path);
    EXPECT_FALSE(report.openDml);
    EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
}

struct FewerFrames {
    std::int32_t added;
    std::uint32_t riffs;
    std::uint64_t bytes;  // of the whole file, by the sizes above
};

class OdmlFewerFrames : public OdmlTest, public ::testing::WithParamInterface<FewerFrames> {};

TEST_P(OdmlFewerFrames, FileHoldsExactlyTheRiffsThatReceivedFrames) {
    const FewerFrames& c = GetParam();
    Write(c.added);
    EXPECT_EQ(ReadFile(path).size(), c.bytes);
    // As the space check computes it before anything is written.
    const std::optional<avi::StreamPlan> plan = avi::PlanStream(W, H, kDeclared, avi::MicroSecPerFrame(30.0f));
    ASSERT_TRUE(plan);
    EXPECT_EQ(avi::FileBytes(*plan, static_cast<std::uint32_t>(c.added)), c.bytes);
    ExpectReadable(c.added, c.riffs);
}

// None; within the first RIFF; exactly filling it (no empty second RIFF);
// in a middle RIFF; one short of the last.
INSTANTIATE_TEST_SUITE_P(Counts, OdmlFewerFrames,
                         ::testing::Values(FewerFrames{0, 1, 612}, FewerFrames{40, 1, 6692},
                                           FewerFrames{103, 1, 16268}, FewerFrames{150, 2, 16268 + 6448},
                                           FewerFrames{kDeclared - 1, 3, 16268 + 16376 + 10392}),
                         [](const auto& info) { return "Added" + std::to_string(info.param.added); });

namespace {

struct BeyondRow {
    const char* name;
    std::int32_t nx, ny, declared;
};

class FrameBeyondTheDeclaredCount : public WriterTest, public ::testing::WithParamInterface<BeyondRow> {};

}  // namespace

// One frame more than the stream declared is refused before the module reads
// it from the host, and the stream closes as the export of its declared
// frames, byte for byte.
TEST_P(FrameBeyondTheDeclaredCount, IsRefusedAndTheFileHoldsTheDeclaredFrames) {
    const BeyondRow& row = GetParam();
    const Bytes declared = ExportFrames(row.nx, row.ny, row.declared, row.declared);
    ASSERT_TRUE(Open(row.nx, row.ny, row.declared));
    AddFrames(row.nx, row.ny, row.declared);
    host.Record(true);
    PVarHandle extra = MakeTestFrame(host, row.nx, row.ny, 9);
    host.ClearCalls();
    EXPECT_FALSE(theApp.AddFrame(extra));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "too many frames")});
    EXPECT_TRUE(WithoutReports(host.Calls()).empty());
    host.DeleteVariable(extra);
    host.ClearReports();
    ASSERT_TRUE(theApp.CloseStream());
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_TRUE(ReadFile(path) == declared);
    const probe::AviReport report = probe::ProbeAvi(path);
    EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
    EXPECT_EQ(report.chunks, static_cast<std::uint32_t>(row.declared));
}

// AVI 1.0; OpenDML of three RIFFs (103, 120 and 27 frames), full to its last.
INSTANTIATE_TEST_SUITE_P(Layouts, FrameBeyondTheDeclaredCount,
                         ::testing::Values(BeyondRow{"Avi10", 3, 2, 2}, BeyondRow{"OpenDml", W, H, 250}),
                         [](const auto& info) { return std::string(info.param.name); });
