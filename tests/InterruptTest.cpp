// The tool interrupted as a user interrupts it (Ctrl+C, a scheduler's
// SIGTERM): an export closes its video after the last answered frame and
// says how to go on; a second interrupt ends it as a kill does; a repair and
// a join finish first.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Files.h"
#include "support/InterruptedRun.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

const std::string kTool = built::kToolPath;

CommandResult InterruptedRun(const std::string& args, const std::string& file, std::uintmax_t bytes, int signal,
                             const std::string& env = {}) {
    return InterruptedRunOf(kTool, args, file, bytes, signal, env);
}

// An `env` such as the one from SignalAtSync stands before the command as shell assignments, so it
// reaches this one run and not the test's own process. Errors go into the same stream as the
// normal output, so the tests can look for either in `output`.
CommandResult Tool(const std::string& args, const std::string& env = {}) {
    return RunCommand(env + " " + Quoted(kTool) + " " + args + " 2>&1");
}

// The stand-in for fsync preloaded, which raises `signal` at the sync numbered `at`.
std::string SignalAtSync(int signal, int at) {
    // SignalAtSync(SIGTERM, 1) gives SYNC_SHIM_RAISE=15@1. The sanitizer option matters for builds
    // with AddressSanitizer, whose runtime otherwise refuses to start when another library is
    // loaded ahead of it.
    return "SYNC_SHIM_RAISE=" + std::to_string(signal) + "@" + std::to_string(at) +
           " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + Quoted(built::kSyncShim);
}

// One case of an interrupted export. The name ends up in the test's name, so it has to be unique
// and made of letters and digits.
struct InterruptRow {
    const char* name;
    const char* command;  // demo or encode
    int signal;
    bool existing;  // the output is there before: the video is written beside it
};

class Interrupts : public ::testing::TestWithParam<InterruptRow> {
protected:
    // Declared before `video`, whose path is made from it: members are set up in this order.
    TempDir dir;
    std::string video = dir.File("out.avi");
};

// 64 × 48 frames that differ, as PPM images.
std::vector<std::string> WriteImages(const TempDir& dir, int count) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
        names.push_back(dir.File("f" + std::to_string(k) + ".ppm"));
        std::ofstream out(names.back(), std::ios::binary);
        // Each image is one grey: every byte of f1 is 7, of f36 252, and f37 wraps round to 3. As
        // 7 is odd, a value comes back only after 256 images, so neighbours differ and a frame
        // lost or doubled shows in the bytes.
        out << "P6\n64 48\n255\n" << std::string(64 * 48 * 3, static_cast<char>(k * 7));
    }
    return names;
}

}  // namespace

// Runs the command once to its end for reference, interrupts a second run of it, then does what
// the message says and expects the reference's bytes.
TEST_P(Interrupts, AnExportClosesAfterItsLastAnsweredFrameAndTheRecipeGivesTheOneRun) {
    const InterruptRow& row = GetParam();
    const Bytes old = {'o', 'l', 'd'};
    if (row.existing) WriteFile(video, old);
    const bool demo = std::string(row.command) == "demo";
    // The run covers fewer frames than are declared, so the count to go on with has to come from
    // the 3000 asked for: after 500 frames it is 2500, not 8500.
    const std::string range = "--size 64x48 --frames 9000 --count 3000";
    std::string images;
    if (!demo) {
        // Quoted so that the shell leaves the pattern to the tool. The numbers have no leading
        // zeros, and the checks below expect f2 before f10: the order of the numbers, not of the
        // letters.
        images = " " + Quoted(dir.File("f*.ppm"));
        WriteImages(dir, 1500);
    }
    const std::string whole = dir.File("whole.avi");
    ASSERT_EQ(Tool("-q " + std::string(row.command) + " -o " + Quoted(whole) + " " + (demo ? range : images)).status,
              0);

    // With a file already at the output, the new frames go to out.partial.avi, so that is the file
    // the checks read; otherwise it is the output itself.
    const std::string written = row.existing ? dir.File("out.partial.avi") : video;
    const CommandResult run = InterruptedRun(std::string(row.command) + " --progress none -y -o " + Quoted(video) + " " +
                                                 (demo ? range : images),
                                             written, 20000, row.signal);
    // The orderly close still reports the signal as a shell does for a killed command: 130 for
    // SIGINT, 143 for SIGTERM.
    EXPECT_EQ(run.status, 128 + row.signal) << run.output;
    // One line: where the frames are, what they are, and how to go on.
    std::smatch said;
    const std::string holder = row.existing ? video + " is as it was, and " + written : video;
    // Beside an existing file: the join that puts the rest after it and it in
    // the old one's place, or the rename that keeps it.
    const std::string goOn = row.existing ? " into REST, then mireltio-avi join -y -o " + video + " " + written +
                                                " REST; or rename " + written + " to " + video + " to keep it\n"
                                          : " and join\n";
    // Both patterns have five groups, the holder first and the way to go on last. Between them
    // stand the last frame, the next frame and the count for demo, or the number kept, the last
    // image and the next image for encode. regex_match has to cover the whole output, and a dot
    // does not match a line end, so a second line fails the test.
    const std::regex line = demo ? std::regex("mireltio-avi: interrupted: (.+) holds frames 0 to ([0-9]+) of 9000, "
                                              "a whole video; continue with --first ([0-9]+) --count ([0-9]+)(.*\n)")
                                 : std::regex("mireltio-avi: interrupted: (.+) holds the first ([0-9]+) of 1500 "
                                              "images \\(to (.+)\\), a whole video; encode the rest from (.+) on(.*\n)");
    ASSERT_TRUE(std::regex_match(run.output, said, line)) << run.output;
    EXPECT_EQ(said[1], holder);
    EXPECT_EQ(said[5], goOn);
    // Demo names its last frame, counted from 0, while encode gives a number of images: "0 to 499"
    // and "first 500" both make 500.
    const int kept = std::stoi(said[2]) + (demo ? 1 : 0);
    ASSERT_LT(kept, demo ? 3000 : 1500) << "interrupted too late to tell";
    if (row.existing) {
        EXPECT_TRUE(ReadFile(video) == old) << "the old file was touched";
    }
    EXPECT_EQ(Probe(written)["nb_read_frames"], std::to_string(kept));
    EXPECT_EQ(DecodeMessages(written), "");
    EXPECT_EQ(Tool("probe " + Quoted(written)).status, 0);

    // The recipe: the rest, then a join, gives the uninterrupted run's bytes.
    const std::string rest = dir.File("rest.avi");
    if (demo) {
        EXPECT_EQ(std::stoi(said[3]), kept);
        EXPECT_EQ(std::stoi(said[4]), 3000 - kept);
        // The printed numbers go in as they stand, which puts the message itself to the test.
        ASSERT_EQ(Tool("-q demo -o " + Quoted(rest) + " --size 64x48 --frames 9000 --first " + said[3].str() +
                       " --count " + said[4].str())
                      .status,
                  0);
    } else {
        EXPECT_EQ(said[3], dir.File("f" + std::to_string(kept - 1) + ".ppm"));
        EXPECT_EQ(said[4], dir.File("f" + std::to_string(kept) + ".ppm"));
        std::ofstream list(dir.File("rest.txt"));
        for (int k = kept; k < 1500; ++k) list << "f" << k << ".ppm\n";
        // Closed before the tool reads it, as the stream may still hold names in its buffer.
        list.close();
        ASSERT_EQ(Tool("-q encode -o " + Quoted(rest) + " @" + Quoted(dir.File("rest.txt"))).status, 0);
    }
    // Without -o the rest is added to the first file named, here the video itself; with an old
    // file there, -y -o puts the joined video in its place. Either way `video` must then hold the
    // whole run.
    const CommandResult joined =
        Tool("-q join " + (row.existing ? "-y -o " + Quoted(video) + " " : std::string()) + Quoted(written) + " " +
             Quoted(rest));
    ASSERT_EQ(joined.status, 0) << joined.output;
    EXPECT_TRUE(ReadFile(video) == ReadFile(whole));
    // Asked only where an old file was there: otherwise `written` is the video and has to exist.
    EXPECT_FALSE(row.existing && std::filesystem::exists(written)) << "the file beside it stayed";
}

// Each command meets both signals and both states of the output, though not in every combination.
INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupts,
    ::testing::Values(InterruptRow{"DemoByCtrlC", "demo", SIGINT, false},
                      InterruptRow{"DemoByTheSchedulersTerm", "demo", SIGTERM, false},
                      InterruptRow{"DemoOverAnExistingFile", "demo", SIGINT, true},
                      InterruptRow{"EncodeByCtrlC", "encode", SIGINT, false},
                      InterruptRow{"EncodeOverAnExistingFile", "encode", SIGTERM, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interrupt, ASecondOneDuringTheCloseEndsTheToolAsAKillDoesAndRepairKeepsEveryFrame) {
    TempDir dir;
    const std::string video = dir.File("out.avi");
    // The first from outside, the second at the close's first sync, which
    // follows the open's sync of the new name's folder.
    const CommandResult run = InterruptedRun("demo -o " + Quoted(video) + " --size 64x48 --frames 3000 --jobs 1",
                                             video, 20000, SIGINT, SignalAtSync(SIGINT, 2));
    EXPECT_EQ(run.status, 128 + SIGINT) << run.output;
    // The status is the same as after an orderly close, so the missing line is what tells the two
    // ends apart.
    EXPECT_EQ(run.output.find("interrupted:"), std::string::npos) << run.output;
    const CommandResult probe = Tool("probe " + Quoted(video));
    // The match keeps iterators into probe.output rather than copies, so `probe` has to live as
    // long as `cut` is read.
    std::smatch cut;
    ASSERT_TRUE(std::regex_search(probe.output, cut, std::regex("an unfinished export of Mireltio_AVI, declared for "
                                                                "3000 frames in 1 RIFF \\(AVI 1.0\\), with ([0-9]+) "
                                                                "whole frames")))
        << probe.output;
    const CommandResult repaired = Tool("repair " + Quoted(video));
    EXPECT_EQ(repaired.status, 0) << repaired.output;
    EXPECT_EQ(Probe(video)["nb_read_frames"], cut[1].str());
    const std::string same = dir.File("same.avi");
    // How many frames were finished differs from run to run, so the export to compare with is made
    // to the count that probe gave.
    ASSERT_EQ(Tool("-q demo -o " + Quoted(same) + " --size 64x48 --frames 3000 --count " + cut[1].str()).status, 0);
    EXPECT_TRUE(DecodeRgb24(video) == DecodeRgb24(same));
}

TEST(Interrupt, ARepairAndAJoinFinishFirstAndSaySo) {
    TempDir dir;
    const std::string whole = dir.File("whole.avi"), first = dir.File("first.avi"), rest = dir.File("rest.avi");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(whole) + " --size 64x48 --frames 12").status, 0);
    ASSERT_EQ(Tool("-q demo -o " + Quoted(first) + " --size 64x48 --frames 12 --count 7").status, 0);
    // Without --count the range runs to the end: frames 7 to 11, after the 0 to 6 of the first
    // file.
    ASSERT_EQ(Tool("-q demo -o " + Quoted(rest) + " --size 64x48 --frames 12 --first 7").status, 0);

    // The signal comes at the join's first sync, with the work under way. The join is completed
    // all the same, and only the status, 130, tells of the interrupt.
    const CommandResult joined = Tool("join " + Quoted(first) + " " + Quoted(rest), SignalAtSync(SIGINT, 1));
    EXPECT_EQ(joined.status, 128 + SIGINT) << joined.output;
    EXPECT_NE(joined.output.find("mireltio-avi: finishing the join first"), std::string::npos) << joined.output;
    EXPECT_NE(joined.output.find("joined " + first + ": 12 frames"), std::string::npos) << joined.output;
    EXPECT_TRUE(ReadFile(first) == ReadFile(whole));

    const Bytes bytes = ReadFile(whole);
    // The joined file is replaced by the first half of the whole one, so that the repair has
    // something to finish.
    WriteFile(first, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    const CommandResult repaired = Tool("repair " + Quoted(first), SignalAtSync(SIGTERM, 1));
    EXPECT_EQ(repaired.status, 128 + SIGTERM) << repaired.output;
    EXPECT_NE(repaired.output.find("mireltio-avi: finishing the repair first"), std::string::npos) << repaired.output;
    EXPECT_NE(repaired.output.find(first + ": repaired"), std::string::npos) << repaired.output;
    EXPECT_EQ(Tool("probe " + Quoted(first)).status, 0);
}
