// Continuing an export and joining exports rendered in ranges, through the
// tool as a user runs it: the result is byte for byte the one uninterrupted
// export. The tool and its module are built with the format's small size
// limits, so that OpenDML files of several RIFFs stay small.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/Files.h"
#include "support/Pieces.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

// Every run names the small-limits module along with the small-limits tool: the RIFF sizes that
// the rows below count on come from those limits.
CommandResult Tool(const std::string& args) {
    return RunCommand(Quoted(built::kSmallLimitsTool) + " --module " + Quoted(built::kSmallLimitsModule) +
                      " " + args + " 2>&1");
}

// 5 × 3 pixels, 40 frames: an AVI 1.0 file. 7 × 5 pixels, 300 frames: three
// OpenDML RIFFs of 103, 120 and 77 frames.
struct FlyOver {
    // Written as the tool's --size takes it, width before height.
    const char* size;
    int frames;
};
constexpr FlyOver kAvi10{"5x3", 40};
constexpr FlyOver kOdml{"7x5", 300};

class JoinTool : public ::testing::Test {
protected:
    // Frames [first, first + count) of the fly-over, into `file`.
    void Demo(const FlyOver& f, const std::string& file, int first = 0, int count = 0) {
        // A `count` of 0 leaves --count out, and the range then runs to the last frame:
        // Demo(kAvi10, rest, 20) makes frames 20 to 39. The full length is declared in each case,
        // also for a part. The ASSERT ends this helper alone, not the test that called it.
        std::string args = "-q demo -o " + Quoted(file) + " --size " + f.size + " --frames " +
                           std::to_string(f.frames) + " --first " + std::to_string(first);
        if (count > 0) args += " --count " + std::to_string(count);
        const CommandResult run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.output;
    }

    // Frames of both files, decoded by ffmpeg, one after the other.
    static Bytes DecodedOneAfterTheOther(const std::vector<std::string>& files) {
        // Raw RGB frames of one size have nothing between them, so the decoded parts set end to
        // end are what the joined video should decode to.
        Bytes all;
        for (const std::string& file : files) {
            const Bytes frames = DecodeRgb24(file);
            all.insert(all.end(), frames.begin(), frames.end());
        }
        return all;
    }

    TempDir dir;
};

// --- An export killed after K frames, repaired, continued and joined ----------------------

struct ResumeRow {
    // One point at which the export is cut off. `killedAfter` is also the index of the frame the
    // cut falls in, so it has to be less than the number of frames.
    const char* name;
    FlyOver flyOver;
    int killedAfter;  // frames the killed export had finished
    int riffs;        // of the uninterrupted export
};

// JoinTool is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Resume : public JoinTool, public ::testing::WithParamInterface<ResumeRow> {};

}  // namespace

// No process is killed here: the bytes a killed export would leave are cut from the finished one,
// so each row stops at an exact frame. The cut file is then repaired, given the missing frames by
// a join, and compared with the export it was cut from.
TEST_P(Resume, GivesTheUninterruptedExport) {
    const ResumeRow& row = GetParam();
    const std::string whole = dir.File("whole.avi"), video = dir.File("video.avi"), rest = dir.File("rest.avi");
    Demo(row.flyOver, whole);
    const Bytes uninterrupted = ReadFile(whole);
    const std::vector<Piece> pieces = Pieces(uninterrupted);
    // Checks what the rows rest on: if the limits gave another number of RIFFs, the rows named for
    // a boundary would no longer cut at one.
    ASSERT_EQ(Only(pieces, {"RIFF"}).size(), static_cast<std::size_t>(row.riffs));

    // The export writes forward and keeps each frame on disk once it is
    // added: killed half-way through frame K, it leaves this much of the file.
    const Piece frameK = Only(pieces, {"00db"})[static_cast<std::size_t>(row.killedAfter)];
    // The 8 bytes are the chunk's header, its id and its length. For a frame of 48 bytes the file
    // ends 32 bytes after the chunk's start, with the header whole and the picture cut in two.
    const std::uint64_t killedAt = frameK.offset + 8 + frameK.size / 2;
    WriteFile(video, Bytes(uninterrupted.begin(), uninterrupted.begin() + static_cast<std::ptrdiff_t>(killedAt)));

    const CommandResult repaired = Tool("repair " + Quoted(video));
    ASSERT_EQ(repaired.status, 0) << repaired.output;
    // The space in front keeps 20 from being found in 120, and the missing plural ending lets "1
    // whole frame" match as well.
    EXPECT_NE(repaired.output.find(" " + std::to_string(row.killedAfter) + " whole frame"), std::string::npos)
        << repaired.output;
    const std::string kept = dir.File("kept.avi");
    // The join below writes into `video`, so the repaired state is copied first for the comparison
    // of the decoded frames.
    std::filesystem::copy_file(video, kept);
    // Goes on from the first frame the repair could not keep. With `killedAfter` 0 this is the
    // whole fly-over, joined to a video without frames.
    Demo(row.flyOver, rest, row.killedAfter);

    const CommandResult joined = Tool("join " + Quoted(video) + " " + Quoted(rest));
    ASSERT_EQ(joined.status, 0) << joined.output;
    EXPECT_NE(joined.output.find("joined " + video + ": " + std::to_string(row.flyOver.frames) + " frames"),
              std::string::npos)
        << joined.output;
    EXPECT_TRUE(ReadFile(video) == uninterrupted) << "not the uninterrupted export";
    EXPECT_EQ(Probe(video)["nb_read_frames"], std::to_string(row.flyOver.frames));
    EXPECT_EQ(DecodeMessages(video), "");
    EXPECT_TRUE(DecodeRgb24(video) == DecodedOneAfterTheOther({kept, rest}));
}

// The boundary rows follow from the RIFFs of 103, 120 and 77 frames: frame 103 is the first of the
// second RIFF, and frame 223, 103 + 120, the first of the third. The other rows take no frame, one
// frame, a middle and all frames but the last.
INSTANTIATE_TEST_SUITE_P(
    Kills, Resume,
    ::testing::Values(ResumeRow{"Avi10NoFrame", kAvi10, 0, 1}, ResumeRow{"Avi10FirstFrame", kAvi10, 1, 1},
                      ResumeRow{"Avi10Middle", kAvi10, 20, 1}, ResumeRow{"Avi10AllButOne", kAvi10, 39, 1},
                      ResumeRow{"OdmlNoFrame", kOdml, 0, 3}, ResumeRow{"OdmlInFirstRiff", kOdml, 50, 3},
                      ResumeRow{"OdmlAtFirstRiffBoundary", kOdml, 103, 3},
                      ResumeRow{"OdmlAtSecondRiffBoundary", kOdml, 223, 3},
                      ResumeRow{"OdmlInLastRiff", kOdml, 250, 3}, ResumeRow{"OdmlAllButOne", kOdml, 299, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Ranges rendered apart, joined ----------------------------------------------------------

namespace {

// One way to split a fly-over. The counts have to add up to its frames, which the test checks
// before it joins anything.
struct RangeRow {
    const char* name;
    FlyOver flyOver;
    std::vector<int> counts;  // of the ranges, in order, from frame 0
    bool inPlace;             // the first range's file can take the others
};

class Ranges : public JoinTool, public ::testing::WithParamInterface<RangeRow> {};

}  // namespace

// Joins the same parts twice, first into a new file and then into the first part. The order
// matters: the second join may change the first part, which the first join and its checks still
// need as it was rendered.
TEST_P(Ranges, JoinIntoTheOneRunExport) {
    const RangeRow& row = GetParam();
    const std::string whole = dir.File("whole.avi");
    Demo(row.flyOver, whole);
    std::vector<std::string> parts;
    std::string args;
    int first = 0;
    for (const int count : row.counts) {
        // The number is taken before the new name is added, so the files count from part0.
        parts.push_back(dir.File("part" + std::to_string(parts.size()) + ".avi"));
        Demo(row.flyOver, parts.back(), first, count);
        args += " " + Quoted(parts.back());
        // A running sum gives each range its start: counts of 103, 120 and 77 start at frames 0,
        // 103 and 223.
        first += count;
    }
    ASSERT_EQ(first, row.flyOver.frames);
    std::vector<Bytes> before;
    for (const std::string& part : parts) before.push_back(ReadFile(part));

    // Into a new file: every input stays as it is.
    const std::string out = dir.File("out.avi");
    const CommandResult written = Tool("join -o " + Quoted(out) + args);
    ASSERT_EQ(written.status, 0) << written.output;
    EXPECT_TRUE(ReadFile(out) == ReadFile(whole)) << "not the one-run export";
    for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_TRUE(ReadFile(parts[k]) == before[k]) << parts[k];
    EXPECT_EQ(Probe(out)["nb_read_frames"], std::to_string(row.flyOver.frames));
    EXPECT_TRUE(DecodeRgb24(out) == DecodedOneAfterTheOther(parts));

    // In place, where the first file's frames can stay where they are.
    const CommandResult inPlace = Tool("join" + args);
    // Both outcomes are fixed by the row: a join that gives the one-run export, or a refusal that
    // names -o and leaves the first part byte for byte as it was.
    if (row.inPlace) {
        ASSERT_EQ(inPlace.status, 0) << inPlace.output;
        EXPECT_TRUE(ReadFile(parts.front()) == ReadFile(whole));
    } else {
        EXPECT_EQ(inPlace.status, 1) << inPlace.output;
        EXPECT_NE(inPlace.output.find("needs a larger header than " + parts.front() +
                                      " has: give -o OUT to write it to a new file; nothing changed"),
                  std::string::npos)
            << inPlace.output;
        EXPECT_TRUE(ReadFile(parts.front()) == before.front());
    }
    // The later parts are only read, whether the join in place was done or refused.
    for (std::size_t k = 1; k < parts.size(); ++k) EXPECT_TRUE(ReadFile(parts[k]) == before[k]) << parts[k];
}

// Whether a join in place is possible depends on the header the first part already has. Among the
// OpenDML rows it is where the first part has 290 or 299 frames, past the 223 of the first two
// RIFFs, and not where it has 103 or fewer.
INSTANTIATE_TEST_SUITE_P(
    Splits, Ranges,
    ::testing::Values(RangeRow{"Avi10Quarters", kAvi10, {10, 10, 10, 10}, true},
                      RangeRow{"Avi10OneFrameAtEachEnd", kAvi10, {1, 38, 1}, true},
                      RangeRow{"OdmlThirds", kOdml, {100, 100, 100}, false},
                      RangeRow{"OdmlAlongTheRiffs", kOdml, {103, 120, 77}, false},
                      RangeRow{"OdmlFirstTakesTheRest", kOdml, {290, 10}, true},
                      RangeRow{"OdmlLastFrameApart", kOdml, {299, 1}, true},
                      RangeRow{"OdmlFirstFrameApart", kOdml, {1, 299}, false},
                      RangeRow{"OdmlManySmall", kOdml, {40, 60, 20, 80, 50, 50}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Refusals -----------------------------------------------------------------------------

namespace {

// One join that must be refused. The message is looked for inside the last line, so a row may give
// just a part of it.
struct RefusalRow {
    const char* name;
    // Makes {dir}part.avi (first.avi is a range of the AVI 1.0 fly-over).
    std::function<void(const std::string& part)> makePart;
    std::string args;     // {first}, {part}, {dir} replaced
    std::string message;  // in the tool's last line
    // In these rows 1 stands for files that cannot be joined and 2 for a command line that is
    // wrong in itself.
    int status;
};

class Refusals : public JoinTool, public ::testing::WithParamInterface<RefusalRow> {};

// Frames 10 on of a fly-over of 40 frames, unless `extra` says otherwise.
void MakeDemo(const std::string& file, const std::string& extra) {
    // The size always comes in `extra`. A row that sets --frames replaces the whole default range,
    // so it has to give its own --first too.
    const std::string range = extra.find("--frames") == std::string::npos ? " --frames 40 --first 10 " : " ";
    const CommandResult run = Tool("-q demo -o " + Quoted(file) + range + extra);
    ASSERT_EQ(run.status, 0) << run.output;
}

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
    // The search goes on behind the text just put in, so a value that contains the key is not
    // replaced again and the loop ends. The key must not be empty, as an empty one is found
    // everywhere.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

}  // namespace

TEST_P(Refusals, AreOneLineAndChangeNoFile) {
    const RefusalRow& row = GetParam();
    const std::string first = dir.File("first.avi"), part = dir.File("part.avi");
    // Frames 0 to 9, declared for all 40. The parts made by default start at frame 10, so apart
    // from the fault a row puts in they would fit.
    Demo(kAvi10, first, 0, 10);
    row.makePart(part);
    const std::vector<std::string> files = {first, part};
    std::vector<Bytes> before;
    // A missing file counts as no bytes, so the row without a part goes through the same
    // comparison as the others.
    for (const std::string& file : files) before.push_back(std::filesystem::exists(file) ? ReadFile(file) : Bytes{});

    // The paths are quoted here because the shell reads them; in the expected message further down
    // they are put in bare, as the tool prints them.
    std::string args = Replaced(Replaced(Replaced(row.args, "{first}", Quoted(first)), "{part}", Quoted(part)),
                                "{dir}", dir.File(""));
    const CommandResult run = Tool(args);
    EXPECT_EQ(run.status, row.status) << run.output;
    ASSERT_TRUE(run.output.ends_with("\n")) << run.output;
    // Starting two from the end steps over the final line end. In "a\nb\n" the search starts at
    // the b and finds the line end at 1, so the last line is "b\n"; with a single line nothing is
    // found and the whole output is taken.
    const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2);
    const std::string last = run.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_TRUE(last.starts_with("mireltio-avi: error: ")) << run.output;
    EXPECT_NE(last.find(Replaced(Replaced(row.message, "{first}", first), "{part}", part)), std::string::npos)
        << run.output;
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_TRUE((std::filesystem::exists(files[k]) ? ReadFile(files[k]) : Bytes{}) == before[k]) << files[k];
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.avi"))) << "a file was left behind";
}

// Each row changes one thing in an otherwise plain join. In ARateThatReadsTheSame, 25.0007 fps
// makes 39998.9 microseconds a frame, given as 39998 against 40000; both rates print as 25, so the
// message has to add the microseconds to show a difference.
INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    ::testing::Values(
        RefusalRow{"AnotherSize", [](const std::string& p) { MakeDemo(p, "--size 6x3"); },
                   "join {first} {part}",
                   "{part} is 6x3 at 25 fps, {first} is 5x3 at 25 fps: only videos of one size and rate join", 1},
        RefusalRow{"AnotherRate", [](const std::string& p) { MakeDemo(p, "--size 5x3 --fps 30"); },
                   "join {first} {part}",
                   "{part} is 5x3 at 30 fps, {first} is 5x3 at 25 fps: only videos of one size and rate join", 1},
        RefusalRow{"ARateThatReadsTheSame",
                   [](const std::string& p) { MakeDemo(p, "--size 5x3 --fps 25.0007"); }, "join {first} {part}",
                   "{part} is 5x3 at 25 fps (39998 microseconds a frame), {first} is 5x3 at 25 fps (40000 "
                   "microseconds a frame): only videos of one size and rate join",
                   1},
        RefusalRow{"AnUnfinishedPart",
                   [](const std::string& p) {
                       // Frames 10 to 39 are 30 frames. The bytes cut off below lie behind the
                       // last of them, so the refusal still counts 30 whole ones.
                       MakeDemo(p, "--size 5x3");
                       Bytes bytes = ReadFile(p);
                       bytes.resize(bytes.size() - 20);  // its index cut short
                       WriteFile(p, bytes);
                   },
                   "join {first} {part}", "{part} is an unfinished export (30 whole frames): repair it first", 1},
        RefusalRow{"AnotherWritersAvi",
                   [](const std::string& p) {
                       // Size and rate are those of the first file, so the refusal can only come
                       // from who wrote the header.
                       ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=5x3:rate=25 "
                                            "-frames:v 3 -c:v rawvideo -pix_fmt bgr24 -y " +
                                            Quoted(p))
                                     .status,
                                 0);
                   },
                   "join {first} {part}",
                   "{part} was not written by Mireltio_AVI: its header is not the module's", 1},
        RefusalRow{"DamageInAPartsHeader",
                   [](const std::string& p) {
                       MakeDemo(p, "--size 5x3");
                       Bytes bytes = ReadFile(p);
                       // 140 is the sum of the RIFF header (12), the hdrl list header (12), the
                       // avih chunk (64), the strl list header (12), the strh chunk header (8) and
                       // the field's place in it (32). Flipping all bits is sure to change the
                       // byte, whatever it held.
                       bytes[140] ^= 0xFF;  // strh.dwLength
                       WriteFile(p, bytes);
                   },
                   "join {first} {part}",
                   "{part} damaged at byte 140 (strh.dwLength): not an export cut short", 1},
        RefusalRow{"NotAVideo", [](const std::string& p) { std::ofstream(p) << "notes"; },
                   "join {first} {part}", "{part} is not an AVI file", 1},
        RefusalRow{"NoSuchPart", [](const std::string&) {}, "join {first} {part}",
                   "no such file: {part}", 1},
        RefusalRow{"TooLargeForTheFirstsHeader",
                   [](const std::string& p) { MakeDemo(p, "--size 5x3 --frames 1000 --first 10"); },
                   "join {first} {part}",
                   "the joined video of 1000 frames needs a larger header than {first} has: give -o OUT", 1},
        RefusalRow{"TheFirstAmongItsParts", [](const std::string& p) { MakeDemo(p, "--size 5x3"); },
                   "join {first} {part} {first}", "{first} is also one of its parts: give -o OUT", 2},
        RefusalRow{"OutputIsAnInput", [](const std::string& p) { MakeDemo(p, "--size 5x3"); },
                   "join -o {part} {first} {part}", "the output {part} is the input {part}", 2},
        RefusalRow{"OnlyOneFile", [](const std::string& p) { MakeDemo(p, "--size 5x3"); },
                   "join {first}", "join needs FIRST and at least one PART", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that an export holds (on Linux every writer of this project takes
// an exclusive flock, as flock(1) does here) is neither joined into nor read.
TEST_F(JoinTool, AFileBeingExportedIsRefusedUntouched) {
    const std::string first = dir.File("first.avi"), part = dir.File("part.avi");
    Demo(kAvi10, first, 0, 10);
    Demo(kAvi10, part, 10);
    // Each file is held in turn, since the join uses them differently: it writes into the first
    // and only reads the part.
    for (const std::string& held : {first, part}) {
        SCOPED_TRACE(held);
        const Bytes a = ReadFile(first), b = ReadFile(part);
        const std::string ready = dir.File("ready");
        std::filesystem::remove(ready);
        // Held until `ready` is removed again.
        const std::string hold = "touch " + Quoted(ready) + "; while [ -e " + Quoted(ready) + " ]; do sleep 0.05; done";
        // flock runs the command only once it has the lock, so `ready` appears when the file is
        // really held. The holder then loops until the test removes `ready`.
        std::FILE* holder = popen(("flock " + Quoted(held) + " -c \"" + hold + "\"").c_str(), "r");
        ASSERT_NE(holder, nullptr);
        // Waits for the lock at most 500 times 10 ms, about 5 seconds, so a holder that never
        // starts cannot hang the test.
        for (int k = 0; k < 500 && !std::filesystem::exists(ready); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool holding = std::filesystem::exists(ready);
        const CommandResult run = Tool("join " + Quoted(first) + " " + Quoted(part));
        std::filesystem::remove(ready);
        pclose(holder);
        // Checked only after the holder has been let go and waited for: an ASSERT leaves the test
        // at once, and before that point it would leave the holder looping.
        ASSERT_TRUE(holding);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(held + " is still being written by a running export: join it once that export "
                                          "has ended"),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(ReadFile(first) == a);
        EXPECT_TRUE(ReadFile(part) == b);
    }
}

// A file size limit met during the join (as the shell sets it, with the
// signal it would send ignored): one line with that cause, and the first
// file as it was; into a new file, no file is left. (A full disk itself is
// met in the tool's failure table.)
TEST_F(JoinTool, AFileSizeLimitLeavesEveryFileAsItWas) {
    const std::string whole = dir.File("whole.avi"), video = dir.File("video.avi"), rest = dir.File("rest.avi");
    const std::string out = dir.File("out.avi");
    Demo(kAvi10, whole);
    const Bytes uninterrupted = ReadFile(whole);
    const Piece frame10 = Only(Pieces(uninterrupted), {"00db"})[10];
    // Three bytes into the chunk of frame 10, so not even its id is whole and the repair is left
    // with frames 0 to 9. The rest then starts at frame 10.
    WriteFile(video, Bytes(uninterrupted.begin(), uninterrupted.begin() + static_cast<std::ptrdiff_t>(frame10.offset + 3)));
    ASSERT_EQ(Tool("-q repair " + Quoted(video)).status, 0);
    Demo(kAvi10, rest, 10);
    const Bytes before = ReadFile(video), restBefore = ReadFile(rest);
    // Room for the first file, not for the joined one (the limit counts 512-byte blocks).
    const std::size_t blocks = before.size() / 512 + 1;
    // A first file of 3000 bytes gives 3000 / 512 + 1 = 6 blocks, or 3072 bytes. If the whole
    // export fitted into that as well, the limit would never be met and the test would show
    // nothing.
    ASSERT_LT(blocks * 512, uninterrupted.size());
    // An ignored signal stays ignored in the programs a shell starts, so the tool sees a failed
    // write instead of being ended by XFSZ. The limit holds for this one shell and what it runs.
    // Progress is off because the output is compared as a whole.
    auto limited = [&](const std::string& args) {
        return RunCommand("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; " +
                          Quoted(built::kSmallLimitsTool) + " --module " + Quoted(built::kSmallLimitsModule) +
                          " --progress none " + args + " 2>&1");
    };

    const CommandResult inPlace = limited("join " + Quoted(video) + " " + Quoted(rest));
    EXPECT_EQ(inPlace.status, 1) << inPlace.output;
    EXPECT_EQ(inPlace.output, "mireltio-avi: error: " + video +
                                  " cannot be written: the file would be larger than the system allows: " + video +
                                  " is as it was\n");
    // The join had room to begin writing behind the first file's frames, so equal bytes mean that
    // what it had changed was put back.
    EXPECT_TRUE(ReadFile(video) == before);

    const CommandResult into = limited("join -o " + Quoted(out) + " " + Quoted(video) + " " + Quoted(rest));
    EXPECT_EQ(into.status, 1) << into.output;
    EXPECT_EQ(into.output,
              "mireltio-avi: error: " + out +
                  " cannot be written: the file would be larger than the system allows; nothing was kept\n");
    // A new file has no earlier state to go back to, so here the unfinished output has to be gone,
    // with both inputs as they were.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(ReadFile(video) == before);
    EXPECT_TRUE(ReadFile(rest) == restBefore);
}
