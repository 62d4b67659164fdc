// A device that cannot take the bytes: each operation that meets the
// failure reports it and answers false, and the stream still ends closed.
// One table over the devices: the module's output given a device in memory
// through its seam, and (on POSIX) its real file held to a size by the
// system, a full disk at an exact byte on any file system.
#include <filesystem>
#include <optional>

#include "support/MemoryOutput.h"
#include "support/Strings.h"
#include "support/StreamsOn.h"
#include "support/WriterFixture.h"

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// Files of this process cannot grow beyond `bytes` while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a signal
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int);
};
#endif

enum class Device { Memory, FileSizeLimit };

// The stream writer on a device of the row's kind that holds what `Fill`
// lets it hold from then on.
class DeviceFills : public WriterTest, public ::testing::WithParamInterface<Device> {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        if (GetParam() == Device::Memory) m_seam.emplace(m_memory);
    }
    void TearDown() override {
        WriterTest::TearDown();
        Empty();
        m_seam.reset();
    }

    // The output can hold `bytes` from its start, and no more.
    void Fill(std::uint64_t bytes) {
        if (GetParam() == Device::Memory) m_memory.capacity = bytes;
#ifndef _WIN32
        else m_limit.emplace(static_cast<rlim_t>(bytes));
#endif
    }
    // A device with room again, for the next stream.
    void Empty() {
        m_memory = {};
#ifndef _WIN32
        m_limit.reset();
#endif
    }

private:
    CMemoryOutput::Device m_memory;
    std::optional<StreamsOn<CMemoryOutput, CMemoryOutput::Device>> m_seam;
#ifndef _WIN32
    std::optional<FileSizeLimit> m_limit;
#endif
};

}  // namespace

TEST_P(DeviceFills, HeaderThatCannotBeWrittenIsReported) {
    Fill(100);
    EXPECT_FALSE(Open(4, 4, 2));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
    ExpectNoStream();
    Empty();
    EXPECT_TRUE(Open(4, 4, 1));  // a later stream opens as usual
}

TEST_P(DeviceFills, FrameThatCannotBeWrittenIsReportedAndCloseFailsToo) {
    // Frames larger than the file's buffer reach the device while they are added.
    constexpr std::int32_t W = 700, H = 600;
    ASSERT_TRUE(Open(W, H, 3));
    Fill(10000);
    PVarHandle hMap = MakeTestFrame(host, W, H, 0);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "file cannot be written")});
    host.ClearReports();
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    ExpectNoStream();
}

TEST_P(DeviceFills, IndexThatCannotBeWrittenIsReportedAndTheStreamCleared) {
    ASSERT_TRUE(Open(2, 2, 2));
    AddFrames(2, 2, 2);
    Fill(224 + 2 * 24 + 10);  // the frames fit, the index does not
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    ExpectNoStream();  // closed, not half-open
}

constexpr Device kDevices[] = {
    Device::Memory,
#ifndef _WIN32
    Device::FileSizeLimit,
#endif
};
INSTANTIATE_TEST_SUITE_P(Devices, DeviceFills, ::testing::ValuesIn(kDevices), [](const auto& info) {
    return std::string(info.param == Device::Memory ? "Memory" : "FileSizeLimit");
});

#ifndef _WIN32

TEST_F(WriterTest, FullDeviceAtOpenIsReportedAndLeavesTheStreamClosed) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(theApp.OpenStream("/dev/full", 4, 4, 2, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
    ExpectNoStream();
    EXPECT_TRUE(Open(4, 4, 1));  // a later stream opens as usual
}

TEST_F(WriterTest, DirectoryThatCannotBeWrittenIsReportedAtOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    const std::string locked = dir.File("locked");
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(theApp.OpenStream((locked + "/out.avi").c_str(), 2, 2, 1, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be opened")});
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}
#endif
