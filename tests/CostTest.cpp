// The probe and the repair cost what a file holds, not what its header
// claims: each row runs them in a child process whose address space may grow
// only so far past what it started with, and whose processor time is bounded
// (a guard against runaway work, not a measure: bench/ measures).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "format/AviLayout.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "support/Files.h"
#include "support/Sanitizers.h"
#include "support/UnfinishedExport.h"

namespace {

// What a killed export leaves (see UnfinishedExport.h).
void Unfinished(const std::string& path, std::int32_t nx, std::int32_t ny, std::uint32_t declared,
                std::uint32_t frames) {
    ASSERT_TRUE(WriteUnfinishedExport(path, nx, ny, declared, frames));
}

void Set32(std::string path, std::uint64_t at, std::uint32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    f.write(bytes, 4);
}

// A header of frames of 3264 x 3264 claiming 2^31 - 1 of them, and no frame.
void HostileHeader(const std::string& path) {
    Unfinished(path, 3264, 3264, 1, 0);
    Set32(path, avi::kLengthOffset, 0x7FFFFFFF);
}

// The address space this process has now.
rlim_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
}

struct CostRow {
    const char* name;
    std::function<void(const std::string& path)> make;
    rlim_t memory;            // that the work may add to the address space
    const char* repairSays;   // the start of the repair's message
};

class Cost : public ::testing::TestWithParam<CostRow> {
protected:
    TempDir dir;
};

}  // namespace

TEST_P(Cost, ProbeAndRepairStayWithinTheirBounds) {
    const CostRow& row = GetParam();
    if (!kCanLimitMemory) GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be limited";
    const std::string file = dir.File("file.avi");
    const std::string out = dir.File("verdicts.txt");
    row.make(file);
    if (HasFatalFailure()) return;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cpu{10 * kSlowdown, 10 * kSlowdown};
        setrlimit(RLIMIT_CPU, &cpu);
        const rlim_t space = AddressSpace() + row.memory;
        const rlimit memory{space, space};
        setrlimit(RLIMIT_AS, &memory);
        const probe::AviReport report = probe::ProbeAvi(file);
        const repair::Result repaired = repair::Repair(file);
        std::ofstream(out) << (report.readable ? "readable\n" : "unreadable\n") << repaired.message << "\n";
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the probe or the repair went past its bounds (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
        << ")";
    const Bytes text = ReadFile(out);
    const std::string verdicts(text.begin(), text.end());
    EXPECT_TRUE(verdicts.starts_with(std::string("readable\n") + row.repairSays)) << verdicts;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Cost,
    ::testing::Values(
        // Declared for 2^31 - 1 frames of 420 x 420: a super index of a
        // million RIFFs, and three frames.
        CostRow{"DeclaredForTwoBillionFramesCutAfterThree",
                [](const std::string& path) { Unfinished(path, 420, 420, 0x7FFFFFFF, 3); },
                rlim_t{64} << 20, "repaired: 3 whole frames kept"},
        CostRow{"HostileHeader", HostileHeader, rlim_t{16} << 20, "damaged at byte 140 (strh.dwLength)"},
        CostRow{"HostileHeaderInATerabyteOfNothing",
                [](const std::string& path) {
                    HostileHeader(path);
                    std::filesystem::resize_file(path, std::uint64_t{1} << 40);  // sparse
                },
                rlim_t{16} << 20, "damaged at byte 224"},
        // Forty million frames of 1 x 1, cut before the index.
        CostRow{"FortyMillionFrames",
                [](const std::string& path) { Unfinished(path, 1, 1, 40000000, 40000000); },
                rlim_t{64} << 20, "repaired: 40000000 whole frames kept"},
        // 256 MiB of empty standard indexes inside movi.
        CostRow{"EmptyIndexesInMovi",
                [](const std::string& path) {
                    Unfinished(path, 4, 4, 1, 0);
                    constexpr std::uint32_t kBytes = 256u << 20;
                    Set32(path, avi::kMoviSizeOffset, 4 + kBytes);
                    Set32(path, avi::kRiffSizeOffset, avi::kHeaderSize - 8 + kBytes);
                    std::ofstream f(path, std::ios::binary | std::ios::app);
                    const std::string chunk("ix00\0\0\0\0", 8);
                    std::string block;
                    for (int k = 0; k < 8192; ++k) block += chunk;
                    for (std::uint32_t k = 0; k < kBytes / block.size(); ++k) f << block;
                },
                rlim_t{256} << 20, "damaged at byte 224 (frame 0's chunk head)"}),
    [](const auto& info) { return std::string(info.param.name); });
