// The module's writer on a device that fills or stops taking bytes, given
// to it through its output's seam: each operation that meets the failure
// reports it once and answers false, the stream still ends closed, and what
// reached the device is a file that the repair finishes with every frame
// that was answered before. Built with the small test limits, so that an
// OpenDML stream of several RIFFs stays small.
#include <map>
#include <memory>

#include "format/AviLayout.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"
#include "support/MemoryOutput.h"
#include "support/Strings.h"
#include "support/WriterFixture.h"
#include "support/Said.h"

namespace {

CMemoryOutput::Device* g_device = nullptr;  // where the module's output writes

std::unique_ptr<CStreamOutput> OpenOnDevice(const char*) { return std::make_unique<CMemoryOutput>(*g_device); }

class WriterFault : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        g_device = &device;
        theApp.m_OpenOutput = &OpenOnDevice;
    }
    void TearDown() override {
        WriterTest::TearDown();
        theApp.m_OpenOutput = &CMireltio_AVIApp::OpenFile;
        g_device = nullptr;
    }

    CMemoryOutput::Device device;
};

constexpr std::int32_t kWidth = 32, kHeight = 24;  // frames of 2304 bytes

}  // namespace

TEST_F(WriterFault, HeaderThatCannotBeWrittenIsReported) {
    device.capacity = 100;
    EXPECT_FALSE(Open(kWidth, kHeight, 2));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    EXPECT_EQ(theApp.m_nFrames, 0);
    host.ClearReports();
    device = {};
    EXPECT_TRUE(Open(kWidth, kHeight, 1));  // a later stream opens as usual
}

TEST_F(WriterFault, FrameThatCannotBeWrittenIsReportedAndCloseFailsToo) {
    device.capacity = 224 + 8 + 1000;  // the header and a part of the first frame
    ASSERT_TRUE(Open(kWidth, kHeight, 3));
    PVarHandle hMap = MakeTestFrame(host, kWidth, kHeight, 0);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "file cannot be written")});
    host.ClearReports();
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    EXPECT_EQ(theApp.m_nFrames, 0);
}

TEST_F(WriterFault, IndexThatCannotBeWrittenIsReportedAndTheStreamCleared) {
    device.capacity = 224 + 2 * (8 + 2304) + 10;  // the frames fit, the index does not
    ASSERT_TRUE(Open(kWidth, kHeight, 2));
    AddFrames(kWidth, kHeight, 2);
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    host.ClearReports();
    EXPECT_FALSE(theApp.CloseStream());  // closed, not half-open
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file stream is not open")});
}

namespace {

struct FaultRow {
    const char* name;
    std::int32_t declared, added;  // frames of 32 × 24
};

class DeviceStops : public WriterFault, public ::testing::WithParamInterface<FaultRow> {};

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
        theApp.m_OpenOutput = &CMireltio_AVIApp::OpenFile;
        const Bytes bytes = ExportFrames(kWidth, kHeight, row.declared, frames);
        theApp.m_OpenOutput = &OpenOnDevice;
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
        EXPECT_EQ(theApp.m_pFile, nullptr);
        // One report for each operation that answered false, each of a write.
        const Strings reports = host.Reports();
        EXPECT_EQ(reports.size(), failures);
        for (const std::string& report : reports)
            EXPECT_NE(report.find("file cannot be written"), std::string::npos) << report;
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
