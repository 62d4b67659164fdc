// The probe and the repair cost what a file holds, not what its header
// claims: each row runs them in a child process whose address space may grow
// only so far past what it started with, and bounds the bytes they read and
// write (work, not time: bench/ measures their speed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "format/AviLayout.h"
#include "probe/AviProbe.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "support/BoundedChild.h"
#include "support/Files.h"
#include "support/Sanitizers.h"
#include "support/UnfinishedExport.h"
#include "support/Said.h"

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

// The first 4 KiB of an unfinished export of `nx` x `ny` declared for
// `declared` frames, in a sparse terabyte: a header that claims millions of
// RIFFs, and nothing behind its start.
void StartOfAHugeHeaderInATerabyte(const std::string& path, std::int32_t nx, std::int32_t ny, std::uint32_t declared) {
    class CFirstBytes final : public CByteSink {
    public:
        Bytes bytes;
        std::uint64_t TakesRewritablesFrom(std::uint64_t at) const override {
            return at < 4096 ? at : kPastRewritables;
        }

    protected:
        void Take(const void* data, std::size_t size) override {
            const auto* from = static_cast<const unsigned char*>(data);
            const std::uint64_t at = Position();
            for (std::size_t k = 0; k < size && at + k < 4096; ++k) {
                if (bytes.size() < at + k + 1) bytes.resize(static_cast<std::size_t>(at + k + 1));
                bytes[static_cast<std::size_t>(at + k)] = from[k];
            }
        }
    };
    const auto plan = avi::PlanStream(nx, ny, declared, 40000);
    ASSERT_TRUE(plan && plan->odml);
    CFirstBytes start;
    avi::WriteHeader(start, *plan);
    WriteFile(path, start.bytes);
    std::filesystem::resize_file(path, std::uint64_t{1} << 40);  // sparse
}

// A header of frames of 3264 x 3264 claiming 2^31 - 1 of them, and no frame.
void HostileHeader(const std::string& path) {
    Unfinished(path, 3264, 3264, 1, 0);
    Set32(path, avi::kLengthOffset, 0x7FFFFFFF);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct CostRow {
    const char* name;
    std::function<void(const std::string& path)> make;
    rlim_t memory;            // that the work may add to the address space
    std::uint64_t reads;      // bytes that the probe and the repair may read together
    std::uint64_t writes;     // bytes that the repair may write
    const char* repairSays;   // the start of the repair's message
};

class Cost : public ::testing::TestWithParam<CostRow> {
protected:
    TempDir dir;
};

}  // namespace

TEST_P(Cost, ProbeAndRepairStayWithinTheirBounds) {
    const CostRow& row = GetParam();
    if (!CanLimitMemory()) GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be limited";
    const std::string file = dir.File("file.avi");
    row.make(file);
    if (HasFatalFailure()) return;

    const ChildEnd end = RunBounded(row.memory, [&] {
        const probe::AviReport report = probe::ProbeAvi(file);
        const repair::Result repaired = repair::Repair(file);
        return (report.readable ? "readable\n" : "unreadable\n") + Said(repaired) + "\n";
    });
    ASSERT_TRUE(end.finished) << "the probe or the repair went past its memory: " << end.How();
    EXPECT_LE(end.read, row.reads) << "bytes read";
    EXPECT_LE(end.written, row.writes) << "bytes written";
    EXPECT_TRUE(end.said.starts_with(std::string("readable\n") + row.repairSays)) << end.said;
}

// Each row's reads and writes: what the file holds or its header claims,
// read as often as the probe and the repair each need it, and no more.
INSTANTIATE_TEST_SUITE_P(
    Files, Cost,
    ::testing::Values(
        // Declared for 2^31 - 1 frames of 420 x 420: a super index of a
        // million RIFFs (17 MB), read three times and rewritten once, and
        // three frames.
        CostRow{"DeclaredForTwoBillionFramesCutAfterThree",
                [](const std::string& path) { Unfinished(path, 420, 420, 0x7FFFFFFF, 3); },
                rlim_t{64} << 20, 64 * kMiB, 20 * kMiB, "repaired: 3 whole frames kept"},
        // A header alone, refused: nothing written.
        CostRow{"HostileHeader", HostileHeader, rlim_t{16} << 20, 4096, 0, "damaged at byte 140 (strh.dwLength)"},
        CostRow{"HostileHeaderInATerabyteOfNothing",
                [](const std::string& path) {
                    HostileHeader(path);
                    std::filesystem::resize_file(path, std::uint64_t{1} << 40);  // sparse
                },
                rlim_t{16} << 20, 4096, 0, "damaged at byte 224"},
        // The start of a 750 MB header (3300 x 3300 declared for 1.5e9
        // frames) and of a 29 MB one (640 x 480, 2^31 - 1), padded to a
        // terabyte with nothing: the header's claim read once, not the
        // terabyte.
        CostRow{"StartOfAHugeHeaderInATerabyte",
                [](const std::string& path) { StartOfAHugeHeaderInATerabyte(path, 3300, 3300, 1500000000); },
                rlim_t{16} << 20, 800 * kMiB, 0, "was not written by Mireltio_AVI"},
        CostRow{"StartOfAWideHeaderInATerabyte",
                [](const std::string& path) { StartOfAHugeHeaderInATerabyte(path, 640, 480, 0x7FFFFFFF); },
                rlim_t{16} << 20, 36 * kMiB, 0, "was not written by Mireltio_AVI"},
        // A header of 58 MB (3.6 million RIFFs reserved) and no frame: read
        // three times, rewritten once.
        CostRow{"HeaderOfMillionsOfRiffsAndNoFrame",
                [](const std::string& path) { Unfinished(path, 1800, 1800, 400000000, 0); },
                rlim_t{64} << 20, 192 * kMiB, 64 * kMiB, "repaired: 0 whole frames kept"},
        // Forty million frames of 1 x 1, cut before the index: the 480 MB
        // read twice, and an index of 16 bytes a frame written.
        CostRow{"FortyMillionFrames",
                [](const std::string& path) { Unfinished(path, 1, 1, 40000000, 40000000); },
                rlim_t{64} << 20, 1024 * kMiB, 40000000 * std::uint64_t{16} + kMiB,
                "repaired: 40000000 whole frames kept"},
        // 256 MiB of empty standard indexes inside movi, read once, refused.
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
                rlim_t{256} << 20, 257 * kMiB, 0, "damaged at byte 224 (frame 0's chunk head)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A join in place of a part to a first file whose header reserves millions
// of RIFFs costs what the join fills, not what the header reserves: in a
// child process whose address space may grow by 64 MiB at most, reading and
// writing at most `reads` and `writes` bytes.
TEST(JoinCost, StaysWithinItsBoundsWhateverTheHeaderReserves) {
    if (!CanLimitMemory()) GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be limited";
    struct Row {
        std::int32_t nx, ny;
        std::uint32_t declared, first, part;
        std::uint64_t reads, writes;
    };
    // The first file's header (29 MB, 58 MB) read twice, the part's frames
    // read and written once.
    for (const Row& row : {Row{640, 480, 0x7FFFFFFF, 3, 3, 72 * kMiB, 4 * kMiB},
                           Row{1800, 1800, 400000000, 0, 1, 144 * kMiB, 12 * kMiB}}) {
        TempDir dir;
        const std::string first = dir.File("first.avi"), part = dir.File("part.avi");
        SCOPED_TRACE(std::to_string(row.nx) + "x" + std::to_string(row.ny) + " declared " +
                     std::to_string(row.declared));
        Unfinished(first, row.nx, row.ny, row.declared, row.first);
        Unfinished(part, row.nx, row.ny, row.part, row.part);
        ASSERT_TRUE(repair::Repair(first).ok);
        ASSERT_TRUE(repair::Repair(part).ok);
        const ChildEnd end = RunBounded(rlim_t{64} << 20, [&] {
            const join::Outcome joined = join::JoinFiles(first, {part}, std::nullopt);
            return joined.ok ? "joined " + std::to_string(joined.joining->total) : Said(joined);
        });
        ASSERT_TRUE(end.finished) << "the join went past its memory: " << end.How();
        EXPECT_LE(end.read, row.reads) << "bytes read";
        EXPECT_LE(end.written, row.writes) << "bytes written";
        EXPECT_EQ(end.said, "joined " + std::to_string(row.first + row.part));
        EXPECT_EQ(examine::Examine(first).state, examine::State::Complete);
    }
}
