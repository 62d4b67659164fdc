// Joins stopped at each of their writes, or by a full disk, on files held in
// memory: what is left is always a file that the repair finishes with every
// frame the first file had, and the module's own export of the frames kept.
// Built with the small test limits, so that OpenDML files of several RIFFs
// stay small.
#include <gtest/gtest.h>

#include "format/AviLayout.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"
#include "support/WriterFixture.h"
#include "support/Said.h"

namespace {

struct StopRow {
    const char* name;
    std::int32_t nx, ny, frames;  // of the whole stream
    std::int32_t firstHas;        // frames of the first file, declared for all; the part has the rest
};

class JoinStops : public WriterTest, public ::testing::WithParamInterface<StopRow> {
protected:
    // The module's export of frames [first, first + added) of a stream declared for `declared`.
    Bytes Export(const StopRow& row, std::int32_t declared, std::int32_t added, std::int32_t first = 0) {
        return ExportFrames(row.nx, row.ny, declared, added, first);
    }

    // An input read from `file`, which must be a finished export.
    static join::Input InputOf(CByteSource& file, const std::string& name) {
        join::Stop why;
        const auto input = join::Finished(file, name, why);
        EXPECT_TRUE(input) << Said(why);
        return input.value_or(join::Input{});
    }

    // What the repair makes of a join stopped at some point: the export of
    // the whole stream's first frames, at least those the first file had.
    void ExpectRepairedToAPrefix(const Bytes& left, const StopRow& row, std::int32_t atLeast) {
        CMemoryFile after(left);
        const repair::Result repaired = repair::Repair(after);
        ASSERT_TRUE(repaired.ok) << Said(repaired);
        ASSERT_GE(repaired.frames, static_cast<std::uint32_t>(atLeast));
        ASSERT_LE(repaired.frames, static_cast<std::uint32_t>(row.frames));
        EXPECT_TRUE(after.Contents() == Export(row, row.frames, static_cast<std::int32_t>(repaired.frames)))
            << "not the export of the first " << repaired.frames << " frames";
    }
};

}  // namespace

TEST_P(JoinStops, InPlaceAtEachWriteLeavesWhatTheRepairFinishes) {
    const StopRow& row = GetParam();
    const Bytes first = Export(row, row.frames, row.firstHas);
    const Bytes part = Export(row, row.frames - row.firstHas, row.frames - row.firstHas, row.firstHas);
    const Bytes whole = Export(row, row.frames, row.frames);
    CMemoryReader partFile(part.data(), part.size());

    std::size_t stops = 0;
    AtEachStop([&](CMemoryFile::Stop stop, bool& finished) {
        CMemoryFile file(first);
        const join::Input a = InputOf(file, "first.avi"), b = InputOf(partFile, "part.avi");
        join::Stop why;
        const auto joining = join::Plan(a, {b}, why);
        ASSERT_TRUE(joining && joining->inPlace) << Said(why);
        file.StopAfter(stop);
        const join::Result result = join::AppendInPlace(a, file, {b}, *joining);
        if (!file.Stopped()) {  // fewer writes than that: the join simply finished
            finished = true;
            ASSERT_TRUE(result.ok) << Said(result);
            EXPECT_TRUE(file.Contents() == whole);
            // Every write was stopped at, whole and half-way.
            EXPECT_GE(file.Writes(), 3u) << "the join should have written more";
            EXPECT_EQ(stops, 2 * file.Writes());
            return;
        }
        ++stops;
        EXPECT_FALSE(result.ok);
        EXPECT_NE(Said(result).find("repair first.avi"), std::string::npos) << Said(result);
        ExpectRepairedToAPrefix(file.Contents(), row, row.firstHas);
    });
}

TEST_P(JoinStops, IntoANewFileAtEachWriteLeavesAnExportCutShort) {
    const StopRow& row = GetParam();
    const Bytes first = Export(row, row.firstHas, row.firstHas);
    const Bytes part = Export(row, row.frames - row.firstHas, row.frames - row.firstHas, row.firstHas);
    const Bytes whole = Export(row, row.frames, row.frames);
    CMemoryReader firstFile(first.data(), first.size()), partFile(part.data(), part.size());
    const join::Input a = InputOf(firstFile, "first.avi"), b = InputOf(partFile, "part.avi");
    join::Stop why;
    const auto joining = join::Plan(a, {b}, why);
    ASSERT_TRUE(joining) << Said(why);

    AtEachStop([&](CMemoryFile::Stop stop, bool& finished) {
        CMemoryFile out({});
        out.StopAfter(stop);
        const join::Result result = join::WriteJoined({a, b}, out, *joining, "out.avi");
        if (!out.Stopped()) {
            finished = true;
            ASSERT_TRUE(result.ok) << Said(result);
            EXPECT_TRUE(out.Contents() == whole);
            return;
        }
        EXPECT_FALSE(result.ok);
        CMemoryFile left(out.Contents());
        const examine::State state = examine::Examine(left).state;
        if (state == examine::State::CutShort) {
            ExpectRepairedToAPrefix(out.Contents(), row, 0);
        } else {  // stopped before the header was whole: nothing of a video yet
            EXPECT_TRUE(state == examine::State::HeaderCut || out.Contents().empty())
                << "state " << static_cast<int>(state);
        }
    });
}

// The disk fills at each size from the first file's to the joined file's:
// the join fails with one line and puts the first file back as it was.
TEST_P(JoinStops, AFullDiskLeavesTheFirstFileAsItWas) {
    const StopRow& row = GetParam();
    const Bytes first = Export(row, row.frames, row.firstHas);
    const Bytes part = Export(row, row.frames - row.firstHas, row.frames - row.firstHas, row.firstHas);
    const std::size_t joinedSize = Export(row, row.frames, row.frames).size();
    CMemoryReader partFile(part.data(), part.size());
    const std::size_t step = std::max<std::size_t>(1, (joinedSize - first.size()) / 40);
    for (std::size_t capacity = first.size(); capacity < joinedSize; capacity += step) {
        SCOPED_TRACE("a disk of " + std::to_string(capacity) + " bytes");
        CMemoryFile file(first);
        file.LimitTo(capacity);
        const join::Input a = InputOf(file, "first.avi"), b = InputOf(partFile, "part.avi");
        join::Stop why;
        const auto joining = join::Plan(a, {b}, why);
        ASSERT_TRUE(joining) << Said(why);
        const join::Result result = join::AppendInPlace(a, file, {b}, *joining);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(Said(result), "first.avi cannot be written (is the disk full?): first.avi is as it was");
        EXPECT_TRUE(file.Contents() == first);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JoinStops,
    ::testing::Values(StopRow{"Avi10", 5, 3, 40, 17}, StopRow{"OdmlInFirstRiff", 7, 5, 300, 50},
                      StopRow{"OdmlAtRiffBoundary", 7, 5, 300, 103}, StopRow{"OdmlInLastRiff", 7, 5, 300, 250}),
    [](const auto& info) { return std::string(info.param.name); });
