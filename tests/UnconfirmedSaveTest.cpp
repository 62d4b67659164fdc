// A sync that the device does not confirm is final for that file, through
// the outputs' seams on every platform: the module's close answers false
// with its one report, and tries no sync after it; a repair and a join stop
// there, say that what the file holds on the device is not known (never
// that another repair finishes it) and never sync that file again; a
// stream refused at its open removes the file that the open made. Built
// with the small test limits, so that OpenDML files of several RIFFs stay
// small.
#include <filesystem>
#include <memory>

#include "format/AviLayout.h"
#include "io/OutputFile.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"
#include "support/MemoryOutput.h"
#include "support/Strings.h"
#include "support/StreamsOn.h"
#include "support/WriterFixture.h"
#include "support/Said.h"

namespace {

using OnDevice = StreamsOn<CMemoryOutput, CMemoryOutput::Device>;

struct StreamRow {
    const char* name;
    std::int32_t nx, ny, declared, added;
};

class UnconfirmedSave : public WriterTest, public ::testing::WithParamInterface<StreamRow> {
protected:
    // The module's stream of the row on `device`: the close's answer.
    bool ExportOn(CMemoryOutput::Device& device) {
        const StreamRow& row = GetParam();
        const OnDevice seam(device);
        EXPECT_TRUE(Open(row.nx, row.ny, row.declared));
        AddFrames(row.nx, row.ny, row.added);
        host.ClearReports();
        return theApp.CloseStream();
    }

    // The module's export of the row's stream, cut inside the frame after
    // the first `whole` (an export killed there), and whole.
    Bytes Cut(std::int32_t whole) {
        const StreamRow& row = GetParam();
        const Bytes complete = ExportFrames(row.nx, row.ny, row.declared, row.declared);
        const std::uint64_t frameChunk = 8 + avi::LayoutFor(row.nx, row.ny).frameSize;
        std::uint64_t at = 0;
        for (std::size_t k = 12; k + 8 <= complete.size(); k += 4)  // the first frame's chunk
            if (FourCC(complete, k) == "00db" && Le32(complete, k + 4) == frameChunk - 8) {
                at = k;
                break;
            }
        return Bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(at + whole * frameChunk + 20));
    }
};

}  // namespace

TEST_P(UnconfirmedSave, TheModulesCloseAnswersFalseAtAnySyncThatFailsAndSyncsNoMore) {
    CMemoryOutput::Device clean;
    ASSERT_TRUE(ExportOn(clean));
    ASSERT_GT(clean.barriers, 0u);
    for (std::size_t failing = 1; failing <= clean.barriers; ++failing) {
        SCOPED_TRACE("sync " + std::to_string(failing) + " of " + std::to_string(clean.barriers) + " fails");
        CMemoryOutput::Device device;
        device.failBarrier = failing;
        EXPECT_FALSE(ExportOn(device));
        EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file cannot be written")});
        EXPECT_EQ(device.barriersTried, failing) << "a sync was tried after the one that failed";
        ExpectNoStream();
    }
}

TEST_P(UnconfirmedSave, ARepairStopsAtTheSyncThatFailsAndNeverSaysAnotherFinishesIt) {
    const Bytes cut = Cut(GetParam().added / 2);
    CMemoryFile clean(cut);
    ASSERT_TRUE(repair::Repair(clean).ok);
    ASSERT_GT(clean.SyncsTried(), 0u);
    for (std::size_t failing = 1; failing <= clean.SyncsTried(); ++failing) {
        SCOPED_TRACE("sync " + std::to_string(failing) + " of " + std::to_string(clean.SyncsTried()) + " fails");
        CMemoryFile file(cut);
        file.FailSync(failing);
        const repair::Result result = repair::Repair(file);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.unconfirmed);
        EXPECT_EQ(Said(result).find("again"), std::string::npos) << Said(result);
        EXPECT_EQ(file.SyncsTried(), failing) << "a sync was tried after the one that failed";
    }
}

TEST_P(UnconfirmedSave, AJoinStopsAtTheSyncThatFailsInPlaceAndIntoANewFile) {
    const StreamRow& row = GetParam();
    const std::int32_t firstHas = row.added / 2, rest = row.declared - firstHas;
    const Bytes first = ExportFrames(row.nx, row.ny, row.declared, firstHas);
    const Bytes part = ExportFrames(row.nx, row.ny, rest, rest, firstHas);
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "into a new file");
        auto attempt = [&](std::size_t failing, std::size_t& tried) {
            CMemoryFile a(first), out({});
            CMemoryReader b(part.data(), part.size());
            join::Stop why;
            const auto head = join::Finished(a, "first.avi", why), tail = join::Finished(b, "part.avi", why);
            const auto joining = head && tail ? join::Plan(*head, {*tail}, why) : std::nullopt;
            EXPECT_TRUE(joining) << Said(why);
            if (!joining) return join::Result{};
            CMemoryFile& target = inPlace ? a : out;
            target.FailSync(failing);
            const join::Result result = inPlace ? join::AppendInPlace(*head, a, {*tail}, *joining)
                                                : join::WriteJoined({*head, *tail}, out, *joining, "out.avi");
            tried = target.SyncsTried();
            return result;
        };
        std::size_t syncs = 0;
        ASSERT_TRUE(attempt(0, syncs).ok);
        ASSERT_GT(syncs, 0u);
        for (std::size_t failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync " + std::to_string(failing) + " of " + std::to_string(syncs) + " fails");
            std::size_t tried = 0;
            const join::Result result = attempt(failing, tried);
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.unconfirmed);
            EXPECT_EQ(Said(result).find("is as it was"), std::string::npos) << Said(result);
            EXPECT_EQ(tried, failing) << "a sync was tried after the one that failed";
        }
    }
}

// 32 × 24: AVI 1.0, complete and closed early; 7 × 5: OpenDML of three RIFFs.
INSTANTIATE_TEST_SUITE_P(Streams, UnconfirmedSave,
                         ::testing::Values(StreamRow{"Avi10Complete", 32, 24, 6, 6},
                                           StreamRow{"Avi10ClosedEarly", 32, 24, 6, 4},
                                           StreamRow{"OdmlComplete", 7, 5, 300, 300},
                                           StreamRow{"OdmlClosedEarly", 7, 5, 300, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A refused open leaves nothing it made ------------------------------------------

TEST_F(WriterTest, AnOpenRefusedAfterItsFileIsMadeDiscardsIt) {
    CMemoryOutput::Device device;
    device.capacity = 100;  // the header does not fit
    {
        const OnDevice seam(device);
        EXPECT_FALSE(Open(8, 6, 2));
    }
    EXPECT_TRUE(device.discarded);
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be written")});
}

TEST_F(WriterTest, AFileDiscardedGoesOnlyWhenItsOpenMadeIt) {
    const std::string made = dir.File("made.avi"), there = dir.File("there.avi");
    WriteFile(there, Bytes(10, 'x'));
    for (const std::string& file : {made, there}) {
        std::unique_ptr<COutputFile> output = COutputFile::Open(file.c_str());
        ASSERT_TRUE(output);
        output->Discard();
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_TRUE(std::filesystem::exists(there));  // emptied by its open, as "wb" empties it
}
