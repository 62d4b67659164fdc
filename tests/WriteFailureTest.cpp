// A device that cannot take the bytes: each operation that meets the
// failure reports it and answers false, and the stream still ends closed.
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>

#include "support/Strings.h"
#include "support/WriterFixture.h"

namespace {

// Files of this process cannot grow beyond `bytes` while the object lives:
// a full disk at an exact byte, for any file system.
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


}  // namespace

TEST_F(WriterTest, FullDeviceAtOpenIsReportedAndLeavesTheStreamClosed) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(theApp.OpenStream("/dev/full", 4, 4, 2, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    EXPECT_EQ(theApp.m_nFrames, 0);
    host.ClearReports();
    EXPECT_TRUE(Open(4, 4, 1));  // a later stream opens as usual
}

TEST_F(WriterTest, HeaderThatCannotBeWrittenIsReported) {
    FileSizeLimit limit(100);
    EXPECT_FALSE(Open(4, 4, 2));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
}

TEST_F(WriterTest, FrameThatCannotBeWrittenIsReportedAndCloseFailsToo) {
    // Frames larger than the file's buffer reach the device while they are added.
    constexpr std::int32_t W = 700, H = 600;
    ASSERT_TRUE(Open(W, H, 3));
    FileSizeLimit limit(10000);
    PVarHandle hMap = MakeTestFrame(host, W, H, 0);
    EXPECT_FALSE(theApp.AddFrame(hMap));
    EXPECT_EQ(host.Reports(), Strings{Refused("AddFrame", "file cannot be written")});
    host.ClearReports();
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    EXPECT_EQ(theApp.m_nFrames, 0);
}

TEST_F(WriterTest, IndexThatCannotBeWrittenIsReportedAndTheStreamCleared) {
    ASSERT_TRUE(Open(2, 2, 2));
    AddFrames(2, 2, 2);
    FileSizeLimit limit(224 + 2 * 24 + 10);  // the frames fit, the index does not
    EXPECT_FALSE(theApp.CloseStream());
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
    EXPECT_EQ(theApp.m_pFile, nullptr);
    host.ClearReports();
    EXPECT_FALSE(theApp.CloseStream());  // closed, not half-open
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file stream is not open")});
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
