// Exports cut short anywhere, repaired in place: the result is byte for byte
// the module's own export of the frames that were whole, and real readers
// decode them. The writer and the repair are built with the small test
// limits, so that OpenDML files of several RIFFs stay small.
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#if !defined(_WIN32)
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>
#endif

#include "format/AviLayout.h"
#include "host/PluginModule.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "support/Frames.h"
#include "support/MemoryFile.h"
#include "support/Pieces.h"
#include "support/Readers.h"
#include "support/WriterFixture.h"
#include "support/Said.h"
#include "support/BuiltFiles.h"
#include "tools/words/Words.h"

namespace {

// The two layouts the module writes. Which one a stream gets follows from its declared size, so
// StreamOf() chooses it by the number of frames.
enum class Kind { Avi10, OpenDml };

// What OpenStream is told of a stream. `declared` is the promised number of frames; a test may add
// fewer and close, and the file then counts those added.
struct Stream {
    std::int32_t nx, ny, declared;
};

// 5 × 3 pixels, 6 frames: one small AVI 1.0 file. 7 × 5 pixels, 300 frames:
// three OpenDML RIFFs (103, 120 and 77 frames).
Stream StreamOf(Kind kind) { return kind == Kind::Avi10 ? Stream{5, 3, 6} : Stream{7, 5, 300}; }

// Holds the yardstick of these tests: a repaired file is right when it equals, byte for byte, what
// the module itself writes for the same stream closed after the frames that were whole. The
// helpers make that export and work out from its pieces how many frames a cut or a damaged byte
// leaves.
class RepairTest : public WriterTest {
protected:
    // The module's export of the stream with its first `added` frames.
    Bytes Export(const Stream& s, std::int32_t added) {
        // Named by the number of frames alone: a second export of as many frames writes to the
        // same path, and FinishedFilesNeedNothing builds the same name to find the file.
        const std::string file = dir.File("ref-" + std::to_string(added) + ".avi");
        // Opened for the declared count even when fewer frames follow, since the header is laid
        // out for that count. EXPECT and not ASSERT, because ASSERT can only leave a function that
        // returns void.
        EXPECT_TRUE(theApp.OpenStream(file.c_str(), s.nx, s.ny, s.declared, 25.0f));
        AddFrames(s.nx, s.ny, added);
        EXPECT_TRUE(theApp.CloseStream());
        return ReadFile(file);
    }

    // The number of frames whose data ends by `cut`.
    static std::int32_t WholeFramesBefore(const std::vector<Piece>& frames, std::uint64_t cut) {
        std::int32_t n = 0;
        // A frame that ends exactly at the cut is whole. In the small AVI 1.0 file the chunks take
        // 56 bytes from byte 224 on: a cut at 280 leaves one frame, a cut at 279 none.
        for (const Piece& f : frames) n += f.End() <= cut ? 1 : 0;
        return n;
    }

    // The frames that a salvage keeps of a file whose first `whole` frames
    // are whole, damaged at `at`: those whose data ends before it; all of
    // them for damage in the header, whose counts the close writes anew.
    static std::int32_t WholeFramesBeforeDamage(const std::vector<Piece>& frames, std::uint64_t at, std::int32_t whole) {
        // Damage in the header costs no frame, for the frames lie behind it untouched.
        if (at < frames.front().offset) return whole;
        // Damage at byte 395 of the AVI 1.0 file lies in the head of frame 3, which begins at 392:
        // frames 0 to 2 end by then and stay, so 3 are kept. The minimum holds the answer to the
        // frames that the file really has.
        return std::min(whole, WholeFramesBefore(frames, at));
    }

    // The salvage of the damaged file of `size` bytes in `file`: it says what
    // goes before it goes, then leaves the module's export of `kept` frames
    // of `s`.
    void ExpectSalvaged(CMemoryFile& file, const Stream& s, std::int32_t kept, std::uint64_t size) {
        // Taken before the repair, to show in the callback that the file is still as it was when
        // the removal is announced.
        const Bytes before = file.Contents();
        std::vector<repair::Removal> told;
        repair::Options salvage;
        salvage.salvage = true;
        // Runs inside Repair(), so it may refer to the locals here. `told` collects the
        // announcements for the checks further down.
        salvage.removing = [&](const repair::Removal& removal) {
            EXPECT_TRUE(file.Contents() == before) << "changed before it said what goes";
            told.push_back(removal);
        };
        const repair::Result result = repair::Repair(file, salvage);
        // Leaves this helper only, not the test that called it; the checks below would mean
        // nothing for a salvage that failed.
        ASSERT_TRUE(result.ok) << Said(result);
        EXPECT_EQ(Said(result), "salvaged: " + tool::words::WholeFrames(static_cast<std::uint32_t>(kept)) + " kept");
        const Bytes expected = Export(s, kept);
        EXPECT_TRUE(file.Contents() == expected) << "not the module's export of " << kept << " frames";
        // One removal, since whatever follows the kept frames goes as a single stretch up to the
        // end of the file.
        ASSERT_EQ(told.size(), 1u);
        // The cut: after the kept frames' data, or where the first frame's chunk begins.
        const std::vector<Piece> frames = Only(Pieces(Export(s, std::max(kept, 1))), {"00db"});
        // With nothing kept there is no frame in the export to measure from, which is why one is
        // exported with at least one frame and the offset of its first chunk is used. With 3
        // frames kept of the AVI 1.0 file the cut is at 224 + 3 * 56 = 392.
        const std::uint64_t from = kept == 0 ? frames.front().offset : frames.back().End();
        EXPECT_EQ(told[0].from, from);
        // The stretch reaches to the end of the damaged file and so includes the old index, which
        // the close writes anew: 664 - 392 = 272 bytes in that example.
        EXPECT_EQ(told[0].bytes, size - from);
        // Frames are counted from 0, so the number kept is also the number of the first one lost.
        EXPECT_EQ(told[0].firstFrame, static_cast<std::uint32_t>(kept));
        EXPECT_TRUE(told[0].damage);
    }
};

// --- The cut table --------------------------------------------------------------------

struct CutRow {
    const char* name;
    Kind kind;
    // Where to cut the complete file, from its pieces.
    std::function<std::vector<std::uint64_t>(const std::vector<Piece>&)> cuts;
};

// Frames 0 and 1, one in the middle and the last.
std::vector<Piece> SomeFrames(const std::vector<Piece>& pieces) {
    // Frames 0, 1, 3 and 5 of the AVI 1.0 stream; 0, 1, 150 and 299 of the OpenDML one, which lie
    // in its first, second and third RIFF. The list must hold two frames or more.
    const std::vector<Piece> f = Only(pieces, {"00db"});
    return {f[0], f[1], f[f.size() / 2], f.back()};
}

// Byte 11 is one short of the 12 bytes of the RIFF head, and the last cut is one short of the
// whole header. The test expects a refusal for cuts below the first chunk's offset.
std::vector<std::uint64_t> InsideHeader(const std::vector<Piece>& p) {
    return {1, 11, 100, Only(p, {"00db"}).front().offset - 1};
}
// One byte more than the last cut of InsideHeader, and the other side of the border: the header is
// whole, so the repair succeeds and gives an export of no frames.
std::vector<std::uint64_t> HeaderWithNoFrame(const std::vector<Piece>& p) { return {Only(p, {"00db"}).front().offset}; }
// The head is a code of four bytes and a size of four: the cuts fall inside the code, between the
// two, and one byte before the head is complete.
std::vector<std::uint64_t> InsideChunkHead(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    for (const Piece& f : SomeFrames(p))
        for (std::uint64_t k : {1, 4, 7}) cuts.push_back(f.offset + k);
    return cuts;
}
std::vector<std::uint64_t> MiddleOfFrame(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    // The 8 skips the chunk's head, so the cut falls in the pixels: for frame 0 of the AVI 1.0
    // file at 224 + 8 + 24 = 256.
    for (const Piece& f : SomeFrames(p)) cuts.push_back(f.offset + 8 + f.size / 2);
    return cuts;
}
std::vector<std::uint64_t> AtFrameBoundary(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    // Here the frame just before the cut counts as whole, and nothing of the next one is there.
    // After the last frame this leaves a file with all its frames and no index behind them.
    for (const Piece& f : SomeFrames(p)) cuts.push_back(f.End());
    return cuts;
}
std::vector<std::uint64_t> InsideIndex(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    // Cuts inside the index's code, right after its head, in its middle and one byte before its
    // end. For the idx1 of the AVI 1.0 file, 104 bytes from 560 on, these are 561, 568, 616 and
    // 663.
    for (const Piece& index : Only(p, {"idx1", "ix00"}))
        for (std::uint64_t at : {index.offset + 1, index.offset + 8, index.offset + 8 + index.size / 2, index.End() - 1})
            cuts.push_back(at);
    return cuts;
}
std::vector<std::uint64_t> InsideAvixHead(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    const std::vector<Piece> riffs = Only(p, {"RIFF"});
    // From the second RIFF on, as the first one begins with the header. The heads of a further
    // RIFF take 24 bytes: RIFF, size and form are 12, LIST, size and "movi" another 12. The cuts
    // run from 0, where the RIFF before is complete and nothing of this one exists, to 23, one
    // byte short.
    for (std::size_t r = 1; r < riffs.size(); ++r)
        for (std::uint64_t k : {0, 1, 8, 12, 20, 23}) cuts.push_back(riffs[r].offset + k);
    return cuts;
}
std::vector<std::uint64_t> MiddleOfLaterRiff(const std::vector<Piece>& p) {
    std::vector<std::uint64_t> cuts;
    const std::vector<Piece> riffs = Only(p, {"RIFF"});
    // `size` does not count the 8 bytes of the RIFF's own code and size, so they are added before
    // the half.
    for (std::size_t r = 1; r < riffs.size(); ++r) cuts.push_back(riffs[r].offset + 8 + riffs[r].size / 2);
    return cuts;
}
// No cut at all: the end of the last RIFF is the end of the file. The test expects the repair to
// succeed here without changing anything.
std::vector<std::uint64_t> Whole(const std::vector<Piece>& p) { return {Only(p, {"RIFF"}).back().End()}; }

class CutTable : public RepairTest, public ::testing::WithParamInterface<CutRow> {};

}  // namespace

// Takes the stream's complete export, cuts it at the row's offsets and repairs each stump from
// scratch, as a file on disk. The expected result is never written down; it is the module's export
// of as many frames as the cut left whole.
TEST_P(CutTable, RepairGivesTheModulesExportOfTheWholeFrames) {
    const CutRow& row = GetParam();
    const Stream s = StreamOf(row.kind);
    const Bytes complete = Export(s, s.declared);
    const std::vector<Piece> pieces = Pieces(complete);
    const std::vector<Piece> frames = Only(pieces, {"00db"});
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(s.declared));
    // Guards the rows that need later RIFFs: were the limits of this build to change, the OpenDML
    // stream might fit in fewer, and the cuts would no longer reach what their names say.
    ASSERT_EQ(Only(pieces, {"RIFF"}).size(), row.kind == Kind::Avi10 ? 1u : 3u);
    const std::uint64_t headerEnd = frames.front().offset;
    const std::string file = dir.File("cut.avi");

    const std::vector<std::uint64_t> cuts = row.cuts(pieces);
    ASSERT_FALSE(cuts.empty());
    std::set<std::int32_t> decoded;  // a repaired file is its export: one decode per frame count
    for (const std::uint64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(complete.size()));
        WriteFile(file, Bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Read back, so that the comparison after a refusal is between two states of the file on
        // disk.
        const Bytes before = ReadFile(file);
        const repair::Result result = repair::Repair(file);

        // Below this offset the header itself is incomplete. At the offset it is whole, and the
        // cut belongs to the branch below, with no frames.
        if (cut < headerEnd) {  // nothing can be kept, and nothing is touched
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(examine::Examine(file).state, examine::State::HeaderCut);
            EXPECT_TRUE(ReadFile(file) == before);
            continue;
        }
        const std::int32_t whole = WholeFramesBefore(frames, cut);
        ASSERT_TRUE(result.ok) << Said(result);
        EXPECT_EQ(result.frames, static_cast<std::uint32_t>(whole));
        // False for the uncut file alone: a repair that rewrites a finished file would be caught
        // here even if it wrote the same bytes.
        EXPECT_EQ(result.changed, cut != complete.size());
        EXPECT_TRUE(ReadFile(file) == Export(s, whole)) << "not the module's export of " << whole << " frames";
        EXPECT_EQ(examine::Examine(file).state, examine::State::Complete);
        // The insert stands last in the condition, so a count is noted as decoded only when the
        // readers are there and have frames to decode. Several cuts leave the same count; the
        // three in one chunk head, for example, share a single decode.
        if (ReadersAvailable() && whole > 0 && decoded.insert(whole).second) {
            EXPECT_EQ(Probe(file)["nb_read_frames"], std::to_string(whole));
            EXPECT_EQ(DecodeMessages(file), "");
            EXPECT_TRUE(DecodesToTestFrames(file, s.nx, s.ny, whole));
        }
    }
}

// The rows for later RIFFs exist for OpenDML only: on a file of one RIFF their functions return no
// cuts, and the test takes an empty list for a failure.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutTable,
    ::testing::Values(CutRow{"Avi10InsideHeader", Kind::Avi10, InsideHeader},
                      CutRow{"Avi10HeaderWithNoFrame", Kind::Avi10, HeaderWithNoFrame},
                      CutRow{"Avi10InsideChunkHead", Kind::Avi10, InsideChunkHead},
                      CutRow{"Avi10MiddleOfFrame", Kind::Avi10, MiddleOfFrame},
                      CutRow{"Avi10AtFrameBoundary", Kind::Avi10, AtFrameBoundary},
                      CutRow{"Avi10InsideIndex", Kind::Avi10, InsideIndex},
                      CutRow{"Avi10Whole", Kind::Avi10, Whole},
                      CutRow{"OdmlInsideHeader", Kind::OpenDml, InsideHeader},
                      CutRow{"OdmlHeaderWithNoFrame", Kind::OpenDml, HeaderWithNoFrame},
                      CutRow{"OdmlInsideChunkHead", Kind::OpenDml, InsideChunkHead},
                      CutRow{"OdmlMiddleOfFrame", Kind::OpenDml, MiddleOfFrame},
                      CutRow{"OdmlAtFrameBoundary", Kind::OpenDml, AtFrameBoundary},
                      CutRow{"OdmlInsideIndex", Kind::OpenDml, InsideIndex},
                      CutRow{"OdmlInsideAvixHead", Kind::OpenDml, InsideAvixHead},
                      CutRow{"OdmlMiddleOfLaterRiff", Kind::OpenDml, MiddleOfLaterRiff},
                      CutRow{"OdmlWhole", Kind::OpenDml, Whole}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A repair stopped at each of its writes ---------------------------------------------

namespace {

// Like CutRow, but with a single cut: the test goes through the writes of the repair of that one
// file, not through many files.
struct StopRow {
    const char* name;
    Kind kind;
    std::function<std::uint64_t(const std::vector<Piece>&)> cut;
};

// A repair can be interrupted like the export before it. These tests stop it at its writes and ask
// that what is then on disk can still be repaired to the same result.
class StoppedRepair : public RepairTest, public ::testing::WithParamInterface<StopRow> {};

}  // namespace

TEST_P(StoppedRepair, LeavesAFileThatASecondRepairRestores) {
    const StopRow& row = GetParam();
    const Stream s = StreamOf(row.kind);
    const Bytes complete = Export(s, s.declared);
    const std::vector<Piece> pieces = Pieces(complete);
    const std::uint64_t cut = row.cut(pieces);
    const std::int32_t whole = WholeFramesBefore(Only(pieces, {"00db"}), cut);
    const Bytes expected = Export(s, whole);
    const Bytes cutShort(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(cut));

    std::size_t stops = 0;
    // The lambda runs with one stop after another and sets `finished` at the first one that the
    // repair no longer reaches, which is the sign that its writes are used up.
    AtEachStop([&](CMemoryFile::Stop stop, bool& finished) {
        // Begins from the same cut bytes for each stop, not from what the stop before has left.
        CMemoryFile file(cutShort);
        file.StopAfter(stop);
        const repair::Result stopped = repair::Repair(file);
        if (!file.Stopped()) {  // fewer writes than that: the repair simply finished
            finished = true;
            ASSERT_TRUE(stopped.ok) << Said(stopped);
            EXPECT_TRUE(file.Contents() == expected);
            // If the first stop were already past the last write, the loop would end here having
            // interrupted nothing, and the test would pass without a check.
            EXPECT_GT(stops, 0u) << "the repair should have written";
            return;
        }
        ++stops;
        EXPECT_FALSE(stopped.ok);
        // A second file with the contents that the stop left, and without a stop of its own: the
        // state that a later repair finds.
        CMemoryFile after(file.Contents());
        // The half-repaired file must still be recognised as cut short. Taken for complete, it
        // would stay broken; taken for damaged, the next repair would refuse it.
        EXPECT_EQ(examine::Examine(after).state, examine::State::CutShort);
        const repair::Result again = repair::Repair(after);
        ASSERT_TRUE(again.ok) << Said(again);
        // The first attempt may not cost a frame: the count is that of the original cut.
        EXPECT_EQ(again.frames, static_cast<std::uint32_t>(whole));
        ASSERT_TRUE(after.Contents() == expected);
    });
}

// The cuts leave different work: frames without an index, a partial index to be written again, and
// files that end in the first and in the last of three RIFFs. Frame 250 lies in the third, which
// begins with frame 223.
INSTANTIATE_TEST_SUITE_P(
    Cuts, StoppedRepair,
    ::testing::Values(
        StopRow{"Avi10MiddleOfFrame", Kind::Avi10,
                [](const std::vector<Piece>& p) { return Only(p, {"00db"})[3].offset + 20; }},
        StopRow{"Avi10InsideIndex", Kind::Avi10,
                [](const std::vector<Piece>& p) { return Only(p, {"idx1"})[0].offset + 30; }},
        StopRow{"OdmlInsideFirstIdx1", Kind::OpenDml,
                [](const std::vector<Piece>& p) { return Only(p, {"idx1"})[0].offset + 100; }},
        StopRow{"OdmlMiddleOfLaterRiff", Kind::OpenDml,
                [](const std::vector<Piece>& p) { return Only(p, {"00db"})[250].offset + 60; }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Files that are not repaired -------------------------------------------------------------

TEST_F(RepairTest, RefusesWhatTheModuleDidNotBeginAndLeavesItUnchanged) {
    const Stream s = StreamOf(Kind::Avi10);
    Bytes changedWidth = Export(s, s.declared);
    // Flips the lowest bit of the width, 5 to 4, and leaves the rest of the header as written for
    // 5.
    changedWidth[176] ^= 1;  // strf biWidth: no longer what the module writes for this stream
    // Closed after 4 of its 6 frames, then given another code inside the header: the bytes around
    // it are the module's own.
    Bytes foreignList = Export(s, 4);
    std::memcpy(&foreignList[100], "strX", 4);
    const std::string text = "RIFF is a container format; this is a text about it.\n";

    struct Case {
        const char* name;
        Bytes bytes;
        examine::State state;
    };
    // The "header cut" case takes the first 100 bytes of the file with the changed width. The
    // change, at byte 176, is not among them, so what remains is the beginning of a right header
    // and is judged as cut, not as foreign.
    std::vector<Case> cases = {
        {"text", Bytes(text.begin(), text.end()), examine::State::NotOurs},
        {"empty", {}, examine::State::NotOurs},
        {"changed width", changedWidth, examine::State::NotOurs},
        {"foreign chunk", foreignList, examine::State::NotOurs},
        {"header cut", Bytes(changedWidth.begin(), changedWidth.begin() + 100), examine::State::HeaderCut},
    };
    const std::string other = dir.File("other.avi");
    // The two cases from ffmpeg join the list only where it runs; the others are tested
    // everywhere.
    if (ReadersAvailable() &&
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x16:rate=5 -frames:v 3 -c:v rawvideo "
                   "-pix_fmt bgr24 " + Quoted(other)).status == 0) {
        cases.push_back({"ffmpeg's AVI", ReadFile(other), examine::State::NotOurs});
        const Bytes ffmpeg = ReadFile(other);
        cases.push_back({"ffmpeg's AVI cut short", Bytes(ffmpeg.begin(), ffmpeg.end() - 100), examine::State::NotOurs});
    }
    const std::string file = dir.File("file.avi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.bytes);
        EXPECT_EQ(examine::Examine(file).state, c.state);
        const repair::Result result = repair::Repair(file);
        // Refusal has three sides here: not ok, not changed, and a message that is there and fits
        // on one line. The comparison of the bytes below does not rely on what the result says of
        // itself.
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.changed);
        EXPECT_FALSE(Said(result).empty());
        EXPECT_EQ(Said(result).find('\n'), std::string::npos);
        EXPECT_TRUE(ReadFile(file) == c.bytes);
    }
    // A path that cannot be opened as a file has to come back as a failed result like the others.
    EXPECT_FALSE(repair::Repair(dir.File("missing.avi")).ok);
    EXPECT_FALSE(repair::Repair(dir.File("")).ok);  // the directory itself
}

TEST_F(RepairTest, FinishedFilesNeedNothing) {
    // Every frame declared, fewer than declared, and none, in both layouts.
    for (const Kind kind : {Kind::Avi10, Kind::OpenDml}) {
        const Stream s = StreamOf(kind);
        for (const std::int32_t added : {s.declared, s.declared - 1, 1, 0}) {
            SCOPED_TRACE(std::to_string(added) + " of " + std::to_string(s.declared) + " frames");
            // The path to which Export() writes on the next line; the repair works on that very
            // file, so the two names must stay alike.
            const std::string file = dir.File("ref-" + std::to_string(added) + ".avi");
            const Bytes bytes = Export(s, added);
            const repair::Result result = repair::Repair(file);
            EXPECT_TRUE(result.ok);
            // A file closed early counts as finished: its header states the frames it holds, even
            // none, and not those once declared.
            EXPECT_FALSE(result.changed);
            EXPECT_EQ(Said(result), "nothing to repair");
            EXPECT_EQ(result.frames, static_cast<std::uint32_t>(added));
            EXPECT_TRUE(ReadFile(file) == bytes);
        }
    }
}

// --- Real failures: a full disk, a killed host -----------------------------------------------

#if !defined(_WIN32)
// The module loaded from its file into a child process, which adds `answered`
// frames (each answered true) and is then killed.
TEST_F(RepairTest, EveryAnsweredFrameOutlivesAKilledHost) {
    // Twenty frames of 16 x 16 take 20 * (8 + 768) = 15520 bytes.
    const Stream s{16, 16, 20};  // the stream's file buffer would hold all twenty
    const std::string file = dir.File("killed.avi");
    // From a kill right after the open to one with a single declared frame to go.
    for (const std::int32_t answered : {0, 1, 7, 19}) {
        SCOPED_TRACE(std::to_string(answered) + " frames answered");
        // The file of the round before goes, so that a child which failed to open its own could
        // not be judged by it.
        std::filesystem::remove(file);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pellox::Host childHost;
            std::string error;
            auto module = pellox::PluginModule::Load(built::kModulePath, error);
            using pellox::ScriptArg;
            // The conditions run from left to right and stop at the first that fails, so the
            // stream is not opened in a module that did not load.
            bool ok = module && module->Initialise(childHost) &&
                      childHost.Call("Mireltio_AVI.OpenStream", {ScriptArg::String(file), ScriptArg::Int(s.nx),
                                                                 ScriptArg::Int(s.ny), ScriptArg::Int(s.declared),
                                                                 ScriptArg::Float(25.0f)}).value;
            // Stops at the first frame that is not answered true: the test speaks of answered
            // frames, and the parent counts on exactly `answered` of them.
            for (std::int32_t k = 0; k < answered && ok; ++k)
                ok = childHost.Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(MakeTestFrame(childHost, s.nx, s.ny, k))})
                         .value;
            // SIGKILL cannot be caught: no destructor runs and no buffer of the process is
            // flushed. What the parent finds in the file had left the process before.
            if (ok) kill(getpid(), SIGKILL);
            // _exit and not a return or exit(): the child is a copy of the test program and must
            // not go on with its tests or run its exit handlers.
            _exit(1);  // something failed before the kill
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Tells the intended death by signal from the _exit(1) above. Without it, a child that
        // failed early would look like a repair that loses frames.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed before its kill";

        const repair::Result result = repair::Repair(file);
        ASSERT_TRUE(result.ok) << Said(result);
        EXPECT_EQ(result.frames, static_cast<std::uint32_t>(answered));
        EXPECT_TRUE(ReadFile(file) == Export(s, answered));
        if (ReadersAvailable() && answered > 0) {
            EXPECT_TRUE(DecodesToTestFrames(file, s.nx, s.ny, answered));
        }
    }
}

#endif

TEST_F(RepairTest, FullDiskIsReportedAndLosesNoFrame) {
    const Stream s = StreamOf(Kind::Avi10);
    const Bytes complete = Export(s, s.declared);
    const std::vector<Piece> frames = Only(Pieces(complete), {"00db"});
    // 224 + 4 * 56 = 448, the end of the fourth frame. The index of four frames takes 8 + 4 * 16 =
    // 72 bytes more.
    const std::uint64_t cut = frames[3].End();  // the index must grow the file
    CMemoryFile file(Bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(cut)));
    // The file may grow to 468 bytes where the finished one needs 520, so the repair fails after
    // it has begun to write.
    file.LimitTo(cut + 20);                      // room for a part of the index only

    const repair::Result result = repair::Repair(file);
    EXPECT_FALSE(result.ok);
    // A failed repair that has written must say so, unlike a refusal, which leaves the file as it
    // was.
    EXPECT_TRUE(result.changed);
    EXPECT_NE(Said(result).find("cannot be written"), std::string::npos) << Said(result);

    // A copy without the limit, as if room had been made on the disk: the four frames are still
    // counted, and the second repair completes the file.
    CMemoryFile after(file.Contents());
    const examine::Examination examination = examine::Examine(after);
    EXPECT_EQ(examination.state, examine::State::CutShort);
    EXPECT_EQ(examination.wholeFrames, 4u);
    ASSERT_TRUE(repair::Repair(after).ok);
    EXPECT_TRUE(after.Contents() == Export(s, 4));
}

// The probe describes what a cut file holds of its last RIFF and list too:
// the frames it counts are those that the repair keeps.
TEST_F(RepairTest, ProbeCountsTheFramesThatACutFileKeeps) {
    for (const Kind kind : {Kind::Avi10, Kind::OpenDml}) {
        const Stream s = StreamOf(kind);
        const Bytes complete = Export(s, s.declared);
        const std::vector<Piece> frames = Only(Pieces(complete), {"00db"});
        // The cuts fall in frames 1, 3 and 4 of the six, and in 1, 150 and 298 of the 300.
        for (const std::size_t k : {std::size_t{1}, frames.size() / 2, frames.size() - 2}) {
            SCOPED_TRACE("cut in frame " + std::to_string(k) + " of " + std::to_string(frames.size()));
            // Twelve bytes into the chunk are its head and four bytes of pixels: frame k has begun
            // and is not whole, which leaves frames 0 to k - 1, that is k of them.
            const Bytes cut(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(frames[k].offset + 12));
            CMemoryReader file(cut.data(), cut.size());
            const probe::AviReport report = probe::ProbeAvi(file);
            EXPECT_FALSE(report.Consistent());
            EXPECT_EQ(report.chunks, k);
            // The probe and the examination that the repair relies on have to arrive at the same
            // count.
            EXPECT_EQ(examine::Examine(file).wholeFrames, k);
        }
    }
}

// --- Zeros that a power cut leaves -------------------------------------------------------

// A file system extends a file before its data reaches the device, and a
// cut zeroes the rest of its block: after the whole frames, zeros in place
// of the next frame or of the close's tail are taken for that, anything
// longer or other for damage.
TEST_F(RepairTest, ZerosAfterTheWholeFramesAreWhatAPowerCutLeaves) {
    for (const Kind kind : {Kind::Avi10, Kind::OpenDml}) {
        const Stream s = StreamOf(kind);
        const Bytes complete = Export(s, s.declared);
        const std::vector<Piece> frames = Only(Pieces(complete), {"00db"});
        // Frame 3 of the AVI 1.0 stream, frame 150 of the OpenDML one, in its second RIFF.
        const std::size_t k = frames.size() / 2;  // the frame the export was writing
        const auto at = [&](std::size_t frame) { return static_cast<std::size_t>(frames[frame].offset); };
        const auto end = [&](std::size_t frame) { return static_cast<std::size_t>(frames[frame].End()); };
        // Each case cuts the complete file to `size` and zeroes the bytes from `zeroFrom` up to,
        // not including, `zeroTo`.
        struct Case {
            const char* what;
            std::size_t size;        // of the file, cut from the complete one
            std::size_t zeroFrom, zeroTo;
            std::int32_t kept;       // -1: refused as damaged, and then
            std::int32_t salvaged = -1;  // kept by a salvage
        };
        // The last index of the file, the idx1 or the ix00 of the last RIFF. Its case zeroes from
        // 12 bytes in, so the index keeps its head and four bytes more.
        const std::size_t index = static_cast<std::size_t>(Only(Pieces(complete), {"idx1", "ix00"}).back().offset);
        // In the AVI 1.0 file, whose frame 3 takes bytes 392 to 448, the first case is 448 bytes
        // long with those 56 zeroed and keeps 3 frames. "Zeros over more than a frame and the
        // tail" has the same length but zeros from 280 on: frames 1 to 3 are gone, which one
        // interrupted write does not explain, so the file is refused and a salvage keeps 1.
        for (const Case& c :
             {Case{"the last frame's chunk zeroed", end(k), at(k), end(k), static_cast<std::int32_t>(k)},
              Case{"a frame's head and some of its pixels zeroed, the rest there", end(k) - 4, at(k), at(k) + 12,
                   static_cast<std::int32_t>(k)},
              Case{"the index begun, then zeros", complete.size(), index + 12, complete.size(),
                   static_cast<std::int32_t>(frames.size())},
              Case{"zeros over more than a frame and the tail", end(k), at(1), end(k), -1, 1},
              Case{"zeros from the last whole frame's end to the index", end(frames.size() - 1), end(k - 1),
                   end(frames.size() - 1), -1, static_cast<std::int32_t>(k)},
              Case{"a zeroed head with the next frame after it", end(k + 1), at(k), at(k) + 8, -1,
                   static_cast<std::int32_t>(k)},
              Case{"a zero byte after a finished file", complete.size() + 1, complete.size(), complete.size() + 1,
                   -1, static_cast<std::int32_t>(frames.size())}}) {
            SCOPED_TRACE(std::string(kind == Kind::Avi10 ? "AVI 1.0: " : "OpenDML: ") + c.what);
            Bytes bytes = complete;
            // Shortens the file in most cases; for the byte after a finished file it lengthens it
            // by one.
            bytes.resize(c.size);
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(c.zeroFrom),
                      bytes.begin() + static_cast<std::ptrdiff_t>(c.zeroTo), 0);
            CMemoryFile file(bytes);
            const repair::Result result = repair::Repair(file);
            if (c.kept < 0) {
                EXPECT_FALSE(result.ok) << Said(result);
                EXPECT_TRUE(file.Contents() == bytes);
                // The refusal already says how many frames a salvage would keep, and the salvage
                // below must keep that number.
                EXPECT_EQ(result.salvageable, static_cast<std::uint32_t>(c.salvaged)) << Said(result);
                // Works on the same object: the refusal left it unchanged, so the salvage meets
                // the damage as it was built.
                ExpectSalvaged(file, s, c.salvaged, bytes.size());
                continue;
            }
            ASSERT_TRUE(result.ok) << Said(result);
            EXPECT_EQ(result.frames, static_cast<std::uint32_t>(c.kept));
            EXPECT_TRUE(file.Contents() == Export(s, c.kept)) << "not the module's export of " << c.kept << " frames";
        }
    }
}

// --- Damage is refused, never repaired away ------------------------------------------

namespace {

// The states of a file before it is damaged: finished with all frames, ended inside a frame, and
// closed with fewer frames than declared.
enum class Shape { Complete, CutInAFrame, ClosedEarly };

struct MutationRow {
    const char* name;
    Kind kind;
    Shape shape;
};

class DamageTable : public RepairTest, public ::testing::WithParamInterface<MutationRow> {};

// The offsets of the 32-bit fields to damage: the whole header, the heads of
// some frame chunks and RIFFs, and entries of every index near its ends and
// middle, all within the first `size` bytes.
std::vector<std::uint64_t> FieldsToDamage(const std::vector<Piece>& pieces, std::uint64_t size) {
    std::vector<std::uint64_t> fields;
    auto add = [&](std::uint64_t at) {
        // The four bytes must lie inside the file: a cut-short one ends before some of the pieces
        // of the complete one.
        if (at + 4 <= size) fields.push_back(at);
    };
    const std::vector<Piece> frames = Only(pieces, {"00db"});
    // For the AVI 1.0 file these are the 224 / 4 = 56 fields before the first chunk.
    for (std::uint64_t at = 0; at < frames.front().offset; at += 4) add(at);
    // A set, as the frames picked here and those at the borders of the RIFFs may be the same.
    std::set<std::size_t> chosen = {0, 1, frames.size() / 2, frames.size() - 1};
    for (const Piece& riff : Only(pieces, {"RIFF"}))
        for (std::size_t k = 0; k < frames.size(); ++k)
            if (frames[k].offset > riff.offset) {
                chosen.insert(k);  // the first frame of each RIFF
                // The last frame of the RIFF before. With RIFFs of 103, 120 and 77 frames the loop
                // adds 102, 103, 222 and 223 to frames 0, 1, 150 and 299.
                if (k > 0) chosen.insert(k - 1);
                break;
            }
    for (const std::size_t k : chosen) {
        add(frames[k].offset);
        // The chunk's size, behind its code.
        add(frames[k].offset + 4);
    }
    for (const Piece& riff : Only(pieces, {"RIFF"}))
        for (std::uint64_t at = riff.offset; at < riff.offset + 24; at += 4) add(at);  // RIFF and movi heads
    // Three stretches of each index: its head with the first 64 bytes of the body, 32 bytes from
    // the middle, rounded down to a whole field, and the last 48. In a short index they overlap:
    // the 96 bytes of the idx1 of six frames are covered entirely.
    for (const Piece& index : Only(pieces, {"idx1", "ix00"})) {
        const std::uint64_t body = index.offset + 8, end = index.End();
        for (std::uint64_t at = index.offset; at < std::min(end, body + 64); at += 4) add(at);
        for (std::uint64_t at = body + (index.size / 2) / 4 * 4; at < std::min(end, body + index.size / 2 + 32); at += 4)
            add(at);
        // The maximum keeps the start inside the body when that is shorter than 48 bytes.
        for (std::uint64_t at = std::max(body, end - 48); at < end; at += 4) add(at);
    }
    // The stretches overlap, and the heads of the first RIFF are part of the header. unique()
    // removes neighbours alone, hence the sort before it.
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    return fields;
}

Bytes Appended(const Bytes& bytes, const Bytes& extra) {
    Bytes all = bytes;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace

// Changes one field at a time and asks for one of two outcomes. The repair may mend the change,
// with the frames that were whole all kept, or refuse it and leave the file alone; losing a frame
// in silence is neither.
TEST_P(DamageTable, EachChangeIsRepairedWithEveryWholeFrameOrRefusedUntouched) {
    const MutationRow& row = GetParam();
    const Stream s = StreamOf(row.kind);
    // 4 of 6 frames, or 200 of 300, so that the OpenDML file ends inside its second RIFF.
    const std::int32_t closedWith = row.shape == Shape::ClosedEarly ? s.declared * 2 / 3 : s.declared;
    const Bytes complete = Export(s, closedWith);
    const std::vector<Piece> pieces = Pieces(complete);
    const std::vector<Piece> frames = Only(pieces, {"00db"});
    // A cut-short file ends in the middle of its second-to-last frame.
    const std::uint64_t size =
        row.shape == Shape::CutInAFrame ? frames[frames.size() - 2].offset + 8 + frames[0].size / 2 : complete.size();
    const Bytes input(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(size));
    // For the cut shape 4 of 6 frames, or 298 of 300; for the others the number the file was
    // closed with.
    const std::int32_t whole = WholeFramesBefore(frames, size);
    const Bytes repaired = Export(s, whole);

    // Each change lands in one class: refused with the file untouched, or
    // repaired to the module's export of the whole frames. A changed file is
    // never "nothing to repair".
    std::size_t refused = 0, repairedCount = 0, fields = 0, salvaged = 0;
    for (const std::uint64_t at : FieldsToDamage(pieces, size)) {
        const std::uint32_t value = Le32(input, static_cast<std::size_t>(at));
        // Zero, one more, the lowest bit and the highest bit flipped: a field wiped, slightly
        // wrong and far too large or small. For an even value the second and third are the same
        // change, which is then tested twice.
        for (const std::uint32_t changed : {0u, value + 1, value ^ 1u, value ^ 0x80000000u}) {
            // A field that is 0 already would not be changed by the first of them, and the
            // undamaged file belongs to another outcome.
            if (changed == value) continue;
            Bytes damaged = input;
            // Lowest byte first, the order in which AVI stores its numbers and Le32() read this
            // one.
            for (int b = 0; b < 4; ++b) damaged[static_cast<std::size_t>(at) + b] = static_cast<unsigned char>(changed >> (8 * b));
            SCOPED_TRACE("the field at " + std::to_string(at) + " set to " + std::to_string(changed));
            CMemoryFile file(damaged);
            const repair::Result result = repair::Repair(file);
            if (!result.ok) {
                ++refused;
                EXPECT_FALSE(result.changed);
                EXPECT_TRUE(file.Contents() == damaged) << Said(result);
                EXPECT_EQ(Said(result).find('\n'), std::string::npos);
                // A refusal need not be for damage: a file no longer recognised as the module's
                // own is refused as well, and has no salvage to check.
                if (result.damaged) {
                    ++salvaged;
                    ExpectSalvaged(file, s, WholeFramesBeforeDamage(frames, at, whole), size);
                }
                continue;
            }
            // The input may have been a finished file, but the change means that it no longer is
            // one. ASSERT, as the comparisons below would only repeat the failure.
            ASSERT_TRUE(result.changed) << "a changed file taken for a finished one";
            ++repairedCount;
            EXPECT_EQ(result.frames, static_cast<std::uint32_t>(whole)) << "a frame fewer";
            EXPECT_TRUE(file.Contents() == repaired) << "not the module's export of " << whole << " frames";
        }
        ++fields;
    }
    // Keeps the table from passing with nothing tested: a list of fields gone short, or a repair
    // that calls nothing damaged, fails here.
    EXPECT_GT(fields, 40u);
    EXPECT_GT(salvaged, 0u);  // of the changes refused
    // Puts the counts into GoogleTest's report, where a shift between refused and repaired can be
    // seen although the test passes.
    for (const auto& [what, count] : {std::pair{"fields", fields}, std::pair{"refused", refused},
                                      std::pair{"salvaged", salvaged}, std::pair{"repaired", repairedCount}})
        RecordProperty(what, static_cast<int>(count));
}

// Bytes after a finished export are more than an interruption leaves: each
// such file is refused with where its export ends, untouched.
TEST_F(RepairTest, BytesAfterAFinishedExportAreRefused) {
    Bytes junk(1000);
    // A fixed pattern and not random bytes, so that a failure can be repeated. It begins with 11,
    // 48, 85 and wraps at 256.
    for (std::size_t k = 0; k < junk.size(); ++k) junk[k] = static_cast<unsigned char>(k * 37 + 11);
    // A well-formed chunk: its code, a size of 4 in little-endian order and 4 bytes of data, 12
    // bytes in all.
    const Bytes junkChunk = {'J', 'U', 'N', 'K', 4, 0, 0, 0, 0, 0, 0, 0};
    for (const Kind kind : {Kind::Avi10, Kind::OpenDml}) {
        const Stream s = StreamOf(kind);
        for (const std::int32_t closedWith : {s.declared, s.declared * 2 / 3}) {
            const Bytes finished = Export(s, closedWith);
            // The extra bytes range from a single zero to a second complete export: neither being
            // well-formed nor being tiny makes them acceptable.
            for (const auto& [extra, what] : {std::pair{junk, "1000 bytes"}, std::pair{junkChunk, "a JUNK chunk"},
                                              std::pair{Bytes{0}, "one zero byte"}, std::pair{finished, "a second copy"}}) {
                SCOPED_TRACE(std::string(what) + " after " + std::to_string(closedWith) + " of " +
                             std::to_string(s.declared) + " frames");
                const Bytes bytes = Appended(finished, extra);
                CMemoryFile file(bytes);
                const repair::Result result = repair::Repair(file);
                EXPECT_FALSE(result.ok);
                // The message names the number of extra bytes and where they begin. For the JUNK
                // chunk behind the 664 bytes of the full AVI 1.0 file it starts "12 bytes after
                // the end of its export (from byte 664)".
                EXPECT_EQ(Said(result), std::to_string(extra.size()) + " bytes after the end of its export (from byte " +
                                              std::to_string(finished.size()) +
                                              "): not an export cut short; nothing changed");
                EXPECT_TRUE(file.Contents() == bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DamageTable,
    ::testing::Values(MutationRow{"Avi10Complete", Kind::Avi10, Shape::Complete},
                      MutationRow{"Avi10CutInAFrame", Kind::Avi10, Shape::CutInAFrame},
                      MutationRow{"Avi10ClosedEarly", Kind::Avi10, Shape::ClosedEarly},
                      MutationRow{"OdmlComplete", Kind::OpenDml, Shape::Complete},
                      MutationRow{"OdmlCutInAFrame", Kind::OpenDml, Shape::CutInAFrame},
                      MutationRow{"OdmlClosedEarly", Kind::OpenDml, Shape::ClosedEarly}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepairTest, DamageIsNamedWhereItIs) {
    const Stream s = StreamOf(Kind::Avi10);
    const Bytes complete = Export(s, s.declared);
    const std::vector<Piece> frames = Only(Pieces(complete), {"00db"});
    struct Case {
        const char* what;
        std::uint64_t at;
        // Empty for the case whose message holds a computed offset; the loop then builds it from
        // `head3`.
        const char* message;
    };
    const std::string head3 = std::to_string(frames[3].offset);
    for (const Case& c : {Case{"frame 0's code", frames[0].offset, "damaged at byte 224 (frame 0's chunk head)"},
                          Case{"frame 3's code", frames[3].offset, ""},
                          Case{"strh.dwLength", avi::kLengthOffset, "damaged at byte 140 (strh.dwLength)"}}) {
        SCOPED_TRACE(c.what);
        Bytes damaged = complete;
        // For the count, the flip of all eight bits of its lowest byte makes 249 of the 6 frames.
        damaged[static_cast<std::size_t>(c.at)] ^= c.at == avi::kLengthOffset ? 0xFF : 0x10;  // "00db" -> "10db"
        CMemoryFile file(damaged);
        const repair::Result result = repair::Repair(file);
        EXPECT_FALSE(result.ok);
        const std::string expected = *c.message ? std::string(c.message)
                                                : "damaged at byte " + head3 + " (frame 3's chunk head)";
        EXPECT_EQ(Said(result), expected + ": not an export cut short; nothing changed");
        // The examination alone comes to the same verdict as the repair: damaged, and not foreign
        // or cut short.
        EXPECT_EQ(examine::Examine(file).state, examine::State::Damaged);
        EXPECT_TRUE(file.Contents() == damaged);
    }
}

// A count in the heads of a RIFF that is full (the same as opened and as
// closed, and rewritten by no close) is damage, wherever else the walk finds
// damage: after it, or in the header's counts, which a salvage writes anew.
// The salvage keeps the frames before that RIFF, not a file whose RIFF
// claims another size than it holds.
TEST_F(RepairTest, DamageInTheHeadsOfAFullRiffEndsTheFramesASalvageKeeps) {
    const Stream s = StreamOf(Kind::OpenDml);
    const Bytes complete = Export(s, s.declared);
    const std::vector<Piece> pieces = Pieces(complete);
    const std::vector<Piece> riffs = Only(pieces, {"RIFF"}), frames = Only(pieces, {"00db"}),
                             indexes = Only(pieces, {"ix00"});
    ASSERT_EQ(riffs.size(), 3u);
    // One ix00 for each RIFF, so `indexes[1]` belongs to `riffs[1]`.
    ASSERT_EQ(indexes.size(), 3u);
    // The heads are RIFF at 0, its size at 4, the form at 8, LIST at 12, its size at 16 and "movi"
    // at 20.
    constexpr std::uint64_t kRiffSize = 4, kMoviSize = 16;  // in a further RIFF's heads
    struct Case {
        const char* what;
        std::size_t riff;
        std::uint64_t field;  // in the heads of `riff`
        // The second damage makes sure that the one in the RIFF's heads is still found when there
        // is something else to report, before it in the file or behind it.
        std::uint64_t other;  // a byte of damage elsewhere
    };
    for (const Case& c : {Case{"the RIFF's size, then its index", 1, kRiffSize, indexes[1].offset},
                          Case{"the RIFF's size, then a frame of the next RIFF", 1, kRiffSize,
                               frames[frames.size() - 20].offset},
                          Case{"its movi list's size, then its index", 1, kMoviSize, indexes[1].offset},
                          Case{"the RIFF's size, after avih.dwTotalFrames", 1, kRiffSize, avi::kTotalFramesOffset},
                          Case{"the last RIFF's movi list's size, after avih.dwTotalFrames", 2, kMoviSize,
                               avi::kTotalFramesOffset}}) {
        SCOPED_TRACE(c.what);
        const std::uint64_t field = riffs[c.riff].offset + c.field;
        Bytes damaged = complete;
        // The second byte of a little-endian size counts in units of 256, so flipping the bit of
        // value 4 in it changes the size by 4 * 256 = 1024.
        damaged[static_cast<std::size_t>(field) + 1] ^= 0x04;  // the size 1024 bytes off
        damaged[static_cast<std::size_t>(c.other)] ^= 0x10;
        CMemoryFile file(damaged);
        const repair::Result refused = repair::Repair(file);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.damaged);
        // The message points at the byte that differs, the second of the size field, hence the +
        // 1. It names the RIFF's head also where the other damage lies earlier, in
        // avih.dwTotalFrames.
        EXPECT_EQ(Said(refused), "damaged at byte " + std::to_string(field + 1) + " (the head of RIFF " +
                                     std::to_string(c.riff) + "): not an export cut short; nothing changed");
        EXPECT_TRUE(file.Contents() == damaged);
        // The frames before the damaged RIFF: 103 when it is RIFF 1, 103 + 120 = 223 when it is
        // RIFF 2. The frames inside it are given up with its heads.
        ExpectSalvaged(file, s, WholeFramesBefore(frames, riffs[c.riff].offset), damaged.size());
        CMemoryReader salvaged(file.Contents().data(), file.Contents().size());
        const probe::AviReport report = probe::ProbeAvi(salvaged);
        // A second judge beside the comparison with the export: the probe must find no size or
        // count in the salvaged file that contradicts its contents.
        EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
    }
}
