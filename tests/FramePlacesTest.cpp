// The places that the format computes from a plan (where a frame's data is,
// where the first frames end, which piece holds a byte) against the walk
// that the writer takes: the header, then each frame's walk (the heads of a
// RIFF it begins, its chunk head, its data, the indexes of a RIFF it ends),
// each step's place read from a sink that only moves. With the format's
// small limits, plans of one RIFF and of many are a few kilobytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "format/AviFile.h"

namespace {

// What the walk of `plan` puts at each byte, from the file's start to the
// end of the last frame's walk.
struct WalkedPlaces {
    std::vector<avi::FramePiece> pieces;  // one for each byte
    std::vector<std::uint64_t> data;      // where frame k's data begins
    std::uint64_t headerEnd = 0;
};

WalkedPlaces Walk(const avi::StreamPlan& plan) {
    WalkedPlaces walked;
    CPositionSink at;
    auto mark = [&](avi::FramePiece::Kind kind, std::uint32_t number) {
        walked.pieces.resize(static_cast<std::size_t>(at.Position()), avi::FramePiece{kind, number});
    };
    avi::WriteHeader(at, plan);
    mark(avi::FramePiece::Header, 0);
    walked.headerEnd = at.Position();
    std::uint32_t riff = 0;  // counted from the heads that the walk writes
    for (std::uint32_t k = 0; k < plan.frames; ++k) {
        const std::uint64_t before = at.Position();
        avi::BeginFrame(at, plan, k);
        if (at.Position() > before) mark(avi::FramePiece::RiffHeads, ++riff);
        avi::WriteChunkHead(at, plan);
        mark(avi::FramePiece::ChunkHead, k);
        walked.data.push_back(at.Position());
        at.Skip(plan.layout.frameSize);
        mark(avi::FramePiece::Data, k);
        avi::EndFrame(at, plan, k);
        mark(avi::FramePiece::RiffIndexes, riff);
    }
    return walked;
}

struct PlanCase {
    const char* name;
    std::int32_t nx, ny;
    std::uint32_t frames;
};
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// 7 x 5 pixels make frames of 120 bytes, 32 x 24 of 2304: AVI 1.0 up to a
// 32 KiB RIFF, then RIFFs of at most 16 KiB, the first beside the header.
constexpr PlanCase kPlans[] = {
    {"Avi10NoFrame", 7, 5, 0},      {"Avi10OneFrame", 7, 5, 1},      {"Avi10Full", 7, 5, 200},
    {"OdmlOneFrameInTheLastRiff", 32, 24, 14}, {"OdmlManyFramesARiff", 7, 5, 300},
    {"OdmlFullLastRiff", 32, 24, 48},          {"OdmlOneFrameARiff", 64, 48, 9},
};

class FramePlacesTest : public ::testing::TestWithParam<PlanCase> {
protected:
    avi::StreamPlan Plan() const {
        const PlanCase& c = GetParam();
        const auto plan = avi::PlanStream(c.nx, c.ny, c.frames, 40000);
        EXPECT_TRUE(plan);
        return plan.value_or(avi::StreamPlan{});
    }
};

TEST_P(FramePlacesTest, EachFramesDataIsWhereTheWalkPutsIt) {
    const avi::StreamPlan plan = Plan();
    const WalkedPlaces walked = Walk(plan);
    EXPECT_EQ(avi::FramesEnd(plan, 0), walked.headerEnd);
    for (std::uint32_t k = 0; k < plan.frames; ++k) {
        ASSERT_EQ(avi::DataOffset(plan, k), walked.data[k]) << "frame " << k;
        ASSERT_EQ(avi::FramesEnd(plan, k + 1), walked.data[k] + plan.layout.frameSize) << "frame " << k;
    }
}

TEST_P(FramePlacesTest, EachByteLiesInThePieceThatTheWalkWritesThere) {
    const avi::StreamPlan plan = Plan();
    const WalkedPlaces walked = Walk(plan);
    for (std::uint64_t at = 0; at < walked.pieces.size() + 100; ++at) {
        const avi::FramePiece expected =
            at < walked.pieces.size() ? walked.pieces[at] : avi::FramePiece{avi::FramePiece::AfterFrames, 0};
        const avi::FramePiece piece = avi::PieceAt(plan, at);
        ASSERT_EQ(piece.kind, expected.kind) << "byte " << at;
        ASSERT_EQ(piece.number, expected.number) << "byte " << at;
    }
}

TEST_P(FramePlacesTest, FramesEndingByCountsTheFramesWhoseDataEndsThere) {
    const avi::StreamPlan plan = Plan();
    const WalkedPlaces walked = Walk(plan);
    for (std::uint32_t limit : {plan.frames, plan.frames / 2}) {
        for (std::uint32_t k = 0; k < plan.frames; ++k) {
            const std::uint64_t end = walked.data[k] + plan.layout.frameSize;
            const std::uint32_t upTo = std::min(k + 1, limit);
            ASSERT_EQ(avi::FramesEndingBy(plan, limit, end), upTo) << "frame " << k;
            ASSERT_EQ(avi::FramesEndingBy(plan, limit, end - 1), std::min(k, limit)) << "frame " << k;
        }
    }
    EXPECT_EQ(avi::FramesEndingBy(plan, plan.frames, walked.headerEnd), 0u);
}

INSTANTIATE_TEST_SUITE_P(Plans, FramePlacesTest, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

// The plans above are of the layouts that their names say.
TEST(FramePlacesPlans, CoverBothLayoutsAndSeveralRiffs) {
    std::vector<std::uint32_t> riffs;
    for (const PlanCase& c : kPlans) {
        const auto plan = avi::PlanStream(c.nx, c.ny, c.frames, 40000);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->odml.has_value(), std::string(c.name).starts_with("Odml")) << c.name;
        riffs.push_back(plan->odml ? plan->odml->Riffs() : 1);
    }
    EXPECT_GT(*std::max_element(riffs.begin(), riffs.end()), 3u);
}

}  // namespace
