// The header's inverse on its own: from the header that a stream's open
// writes, and from every header that its close leaves while it rewrites the
// counts one after another, PlansFromHeader finds a plan under which the
// close writes that very file; from the header as opened, the plan itself.
// With the format's small limits, OpenDML headers of many RIFFs stay small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "format/AviFile.h"
#include "support/Files.h"

namespace {

// The bytes that the writer writes, and where each rewritable count goes.
class CHeaderImage final : public CByteSink {
public:
    struct Count {
        std::uint64_t at;
        Rewritable32 field;
    };

    void PutRewritable32(const Rewritable32& field) override {
        counts.push_back({Position(), field});
        CByteSink::PutRewritable32(field);
    }

    Bytes bytes;
    std::vector<Count> counts;

protected:
    void Take(const void* data, std::size_t size) override {
        if (bytes.size() < Position() + size) bytes.resize(static_cast<std::size_t>(Position() + size));
        std::memcpy(bytes.data() + Position(), data, size);
    }
};

Bytes OpenedHeader(const avi::StreamPlan& plan) {
    CHeaderImage image;
    avi::WriteHeader(image, plan);
    return image.bytes;
}

struct ClosedImage {
    Bytes bytes;
    std::vector<CHeaderImage::Count> counts;
};

ClosedImage ClosedHeader(const avi::StreamPlan& plan, std::uint32_t added) {
    CHeaderImage image;
    avi::WriteClosedHeader(image, plan, added);
    return {image.bytes, image.counts};
}

avi::HeaderPlans PlansOf(const Bytes& header) {
    CMemoryReader file(header.data(), header.size());
    unsigned char head[avi::kHeaderSize];
    std::copy_n(header.begin(), sizeof head, head);
    return avi::PlansFromHeader(file, head);
}

struct HeaderCase {
    const char* name;
    std::int32_t nx, ny;
    std::uint32_t declared, added;
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

constexpr std::uint32_t kMicroSeconds = 40000;

const HeaderCase kCases[] = {
    {"Avi10Complete", 7, 5, 200, 200},      {"Avi10NoFrame", 7, 5, 200, 0},
    {"Avi10SomeFrames", 7, 5, 200, 57},     {"OdmlInTheFirstRiff", 7, 5, 300, 10},
    {"OdmlInALaterRiff", 7, 5, 300, 150},   {"OdmlAFrameShort", 7, 5, 300, 299},
    {"OdmlManyRiffs", 32, 24, 48, 20},      {"OdmlComplete", 32, 24, 48, 48},
};

class PlansFromHeaderTest : public ::testing::TestWithParam<HeaderCase> {
protected:
    avi::StreamPlan Plan() const {
        const HeaderCase& c = GetParam();
        const auto plan = avi::PlanStream(c.nx, c.ny, c.declared, kMicroSeconds);
        EXPECT_TRUE(plan);
        return plan.value_or(avi::StreamPlan{});
    }
};

bool SamePlan(const avi::StreamPlan& a, const avi::StreamPlan& b) {
    return a.nx == b.nx && a.ny == b.ny && a.frames == b.frames && a.microSecPerFrame == b.microSecPerFrame;
}

TEST_P(PlansFromHeaderTest, TheHeaderAsOpenedGivesItsPlan) {
    const avi::StreamPlan plan = Plan();
    const avi::HeaderPlans found = PlansOf(OpenedHeader(plan));
    EXPECT_FALSE(found.headerCut);
    EXPECT_TRUE(std::any_of(found.plans.begin(), found.plans.end(),
                            [&](const avi::StreamPlan& p) { return SamePlan(p, plan); }));
    for (const avi::StreamPlan& p : found.plans) {
        EXPECT_EQ(p.nx, plan.nx);
        EXPECT_EQ(p.ny, plan.ny);
        EXPECT_EQ(p.microSecPerFrame, plan.microSecPerFrame);
    }
}

// A close stopped after any number of its counts: the file's close under
// one of the plans found writes the header that the stream's close writes.
TEST_P(PlansFromHeaderTest, EachMomentOfTheCloseGivesAPlanThatClosesTheSameFile) {
    const avi::StreamPlan plan = Plan();
    const std::uint32_t added = GetParam().added;
    const ClosedImage closed = ClosedHeader(plan, added);
    Bytes header = OpenedHeader(plan);
    ASSERT_EQ(header.size(), closed.bytes.size());
    for (std::size_t rewritten = 0; rewritten <= closed.counts.size(); ++rewritten) {
        if (rewritten > 0) {
            const CHeaderImage::Count& count = closed.counts[rewritten - 1];
            for (int b = 0; b < 4; ++b) header[count.at + b] = static_cast<unsigned char>(count.field.closed >> (8 * b));
        }
        const avi::HeaderPlans found = PlansOf(header);
        const bool closesAlike = std::any_of(found.plans.begin(), found.plans.end(), [&](const avi::StreamPlan& p) {
            return p.frames >= added && ClosedHeader(p, added).bytes == closed.bytes;
        });
        ASSERT_TRUE(closesAlike) << rewritten << " of " << closed.counts.size() << " counts rewritten";
    }
    EXPECT_TRUE(header == closed.bytes);
}

INSTANTIATE_TEST_SUITE_P(Headers, PlansFromHeaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlansFromHeader, AHeaderLongerThanTheFileIsCutAndGivesNoPlan) {
    const auto plan = avi::PlanStream(32, 24, 48, kMicroSeconds);
    ASSERT_TRUE(plan && plan->odml);
    Bytes header = OpenedHeader(*plan);
    header.resize(avi::kHeaderSize + 100);  // its super index goes on past the file's end
    const avi::HeaderPlans found = PlansOf(header);
    EXPECT_TRUE(found.headerCut);
    EXPECT_TRUE(found.plans.empty());
}

TEST(PlansFromHeader, ASizeThatNoStreamHasGivesNoPlan) {
    const auto plan = avi::PlanStream(7, 5, 20, kMicroSeconds);
    ASSERT_TRUE(plan);
    for (const std::uint32_t width : {0u, 0x80000000u}) {
        Bytes header = OpenedHeader(*plan);
        for (int b = 0; b < 4; ++b) header[avi::kWidthOffset + b] = static_cast<unsigned char>(width >> (8 * b));
        EXPECT_TRUE(PlansOf(header).plans.empty()) << "width " << width;
    }
}

}  // namespace
