// The module's writer on a device that stops taking bytes at each of its
// writes in turn, given to it through its output's seam: each operation that
// meets the failure reports it once and answers false, the stream still ends
// closed, and what reached the device is a file that the repair finishes
// with every frame that was answered before. Built with the small test
// limits, so that an OpenDML stream of several RIFFs stays small.
#include <map>
#include <optional>

#include "format/AviLayout.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"
#include "support/MemoryOutput.h"
#include "support/Strings.h"
#include "support/StreamsOn.h"
#include "support/WriterFixture.h"
#include "support/Said.h"

namespace {

using OnDevice = StreamsOn<CMemoryOutput, CMemoryOutput::Device>;

constexpr std::int32_t kWidth = 32, kHeight = 24;  // frames of 2304 bytes

struct FaultRow {
    const char* name;
    std::int32_t declared, added;  // frames of 32 × 24
};

class DeviceStops : public WriterTest, public ::testing::WithParamInterface<FaultRow> {
protected:
    void TearDown() override {
        WriterTest::TearDown();
        seam.reset();
    }

    CMemoryOutput::Device device;
    std::optional<OnDevice> seam{std::in_place, device};
};

}  // namespace

// The device stops taking bytes at each of the writer's writes in turn.
TEST_P(DeviceStops, AtEachWriteEveryAnsweredFrameIsKept) {
    const FaultRow& row = GetParam();
    // The export uninterrupted, for its writes and its bytes.
    ASSERT_TRUE(Open(kWidth, kHeight, row.declared));
    AddFrames(kWidth, kHeight, row.added);
    ASSERT_TRUE(theApp.CloseStream());
    const std::size_t writes = device.writes;
    const Bytes whole = device.bytes;
    ASSERT_GT(writes, 100u);

    std::map<std::int32_t, Bytes> exports;  // the module's export of each number of frames, on a file
    auto exportOf = [&](std::int32_t frames) -> const Bytes& {
        auto found = exports.find(frames);
        if (found != exports.end()) return found->second;
        seam.reset();
        const Bytes bytes = ExportFrames(kWidth, kHeight, row.declared, frames);
        seam.emplace(device);
        return exports.emplace(frames, bytes).first->second;
    };

    for (std::size_t failFrom = 0; failFrom <= writes; ++failFrom) {
        SCOPED_TRACE("the device stops at write " + std::to_string(failFrom) + " of " + std::to_string(writes));
        device = {};
        device.failFrom = failFrom;
        host.ClearReports();
        const bool opened = Open(kWidth, kHeight, row.declared);
        std::int32_t answered = 0;
        std::size_t failures = opened ? 0 : 1;
        for (std::int32_t k = 0; opened && k < row.added; ++k) {
            PVarHandle hMap = MakeTestFrame(host, kWidth, kHeight, k);
            const bool ok = theApp.AddFrame(hMap);
            host.DeleteVariable(hMap);
            if (ok && failures == 0) ++answered;
            failures += ok ? 0 : 1;
        }
        const bool closed = opened && theApp.CloseStream();
        failures += opened && !closed ? 1 : 0;
        // One report for each operation that answered false, each of a write.
        const Strings reports = host.Reports();
        EXPECT_EQ(reports.size(), failures);
        for (const std::string& report : reports)
            EXPECT_NE(report.find("file cannot be written"), std::string::npos) << report;
        ExpectNoStream();
        if (failFrom == writes) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(device.bytes == whole);
            continue;
        }
        EXPECT_FALSE(closed);
        // What reached the device: the repair keeps every frame answered, or
        // finds nothing of a stream when the header did not reach it.
        CMemoryFile file(device.bytes);
        const repair::Result repaired = repair::Repair(file);
        if (!opened) {
            EXPECT_FALSE(repaired.ok);
            continue;
        }
        ASSERT_TRUE(repaired.ok) << Said(repaired);
        EXPECT_GE(repaired.frames, static_cast<std::uint32_t>(answered));
        EXPECT_TRUE(file.Contents() == exportOf(static_cast<std::int32_t>(repaired.frames)));
    }
}

// 6 of 6 frames: AVI 1.0; 14 declared, 12 added: OpenDML, three RIFFs, closed early.
INSTANTIATE_TEST_SUITE_P(Streams, DeviceStops,
                         ::testing::Values(FaultRow{"Avi10", 6, 6}, FaultRow{"OdmlClosedEarly", 14, 12}),
                         [](const auto& info) { return std::string(info.param.name); });
