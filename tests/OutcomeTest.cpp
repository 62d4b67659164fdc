// How each command ends, as the programs that follow its progress read it
// through a pipe: the JSON objects (Python's json module reads them), each
// with its "event", the last done, failed or interrupted with what the file
// holds; the lines style's one last line of the same. And the files an
// export writes beside its video: its frames' list, ffmpeg's framemd5 line
// for line, and its MD5 line, which md5sum checks.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/Files.h"
#include "support/JsonFields.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

const std::string kTool = built::kToolPath;

// The status stays -1 if no pipe could be made, a value no finished child gives, so such a run
// cannot pass for an exit code of the tool.
struct PipedRun {
    int status = -1;
    std::string said;  // standard error, read from a pipe
};

// The tool with `args`, its standard error read from a pipe as a farm
// manager reads it; with `watched`, `signal` sent once that file holds
// `bytes`.
PipedRun ThroughPipe(const std::string& args, const std::string& watched = {}, std::uintmax_t bytes = 0,
                     int signal = SIGINT) {
    // The child writes to ends[1] and the parent reads from ends[0]; each side closes the end it
    // does not use.
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
        // Standard output goes to /dev/null, so `said` holds standard error alone and what the
        // tool prints elsewhere cannot mix with the JSON objects.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // With exec the shell is replaced by the tool under the same process id. The signal sent
        // to `child` then reaches the tool itself, and the status waited for is the tool's own
        // rather than a shell's.
        const std::string command = "exec " + Quoted(kTool) + " " + args;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached when the shell could not be started. _exit ends the forked copy at once, without
        // running the test program's exit handlers or flushing its buffers a second time; 127 is
        // the shell's own code for a command it cannot run.
        _exit(127);
    }
    // The parent must give up its copy of the write end. While any copy stays open, read never
    // reports the end of the pipe, and the loop below would not finish after the child ends.
    close(ends[1]);
    PipedRun run;
    // With no file to watch the signal counts as sent already, so the loop only reads.
    bool signalled = watched.empty();
    for (;;) {
        pollfd wait{ends[0], POLLIN, 0};
        // The wait is one millisecond at most, so the watched file's size is looked at again even
        // while the tool says nothing. When the child closes its end, poll also returns above 0,
        // and the read that follows gives 0 and ends the loop.
        if (poll(&wait, 1, 1) > 0) {
            char chunk[4096];
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0) break;
            run.said.append(chunk, static_cast<std::size_t>(got));
        }
        std::error_code ignored;
        if (!signalled && std::filesystem::exists(watched, ignored) &&
            std::filesystem::file_size(watched, ignored) >= bytes) {
            // The child is not waited for until after the loop, so its process id still belongs to
            // it here even if it has just ended.
            kill(child, signal);
            signalled = true;
        }
    }
    close(ends[0]);
    int status = 0;
    // Waiting comes after the pipe is read to its end. In the other order a child with more to say
    // than the pipe holds would block in its write, and both would wait for ever.
    waitpid(child, &status, 0);
    // A death by signal is given as the shell gives it, 128 plus the signal's number. For SIGINT,
    // number 2, that is 130, whether the tool exits with 130 itself or dies of the signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The last line of `text`, without its line break.
std::string LastLine(const std::string& text) {
    // For "a\nb\n" end is 3, the break before it is at 1, and the result is the one character from
    // 2, "b". In a text of one line rfind gives npos; npos + 1 wraps to 0 and the length to `end`,
    // so the whole line is taken.
    const std::size_t end = text.size() - (text.ends_with("\n") ? 1 : 0);
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

// The line of the tool's own that says a failure or an interrupt, without its mark.
std::string ToolLine(const std::string& text, const std::string& mark) {
    // The first line that holds `mark` counts, and a text without it gives an empty string. If
    // that line has no break at its end, the length comes out far too large and substr cuts it at
    // the end of the text.
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? std::string() : text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
}

// Field values are JSON text: strings keep their quotes, numbers and null stand bare, and a dotted
// key such as holds.state reaches into a nested object. The order matters for the first field,
// which the lines style's check reads too: it must be "stage" in a row that fails and "output" in
// a row that is done. `make` must hold some command, hence "true", since the shell refuses empty
// braces.
struct EndRow {
    const char* name;
    const char* make;     // shell commands in the test's folder, run first
    const char* command;  // the tool's arguments after --progress; {dir} the folder
    const char* event;
    int status;
    std::vector<std::pair<const char*, const char*>> fields;  // of the last object, {dir} the folder
};

class Ends : public ::testing::TestWithParam<EndRow> {
protected:
    // Serves both the shell commands and the expected JSON values, so {dir} goes in without
    // quotes, while {tool} is quoted for the shell. Each search starts again from the front, which
    // ends only because no replacement holds its own placeholder.
    std::string Expand(std::string text) const {
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.File(""));
        for (auto at = text.find("{tool}"); at != std::string::npos; at = text.find("{tool}"))
            text.replace(at, 6, Quoted(kTool));
        return text;
    }
    // The folder as the row makes it, from nothing: each run of the row meets the same files.
    void SetUp() override {
        // The test calls this a second time between its two runs. Without the clearing, the second
        // run would meet the first one's output, and repair, whose output is its own input, would
        // meet a file already mended.
        for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) std::filesystem::remove_all(entry);
        const std::string make = Expand(GetParam().make);
        ASSERT_EQ(RunCommand("cd " + Quoted(dir.File("")) + " && { " + make + "; } >/dev/null 2>&1").status, 0) << make;
    }
    TempDir dir;
};

}  // namespace

// Runs the row's command twice from the same starting files, once for each progress style, and
// holds both to the same exit status and outcome. The expected error text is not written in the
// rows: it is taken from the tool's own error line in the same run.
TEST_P(Ends, WithOneLastEventInJsonAndOneLastLineInLines) {
    const EndRow& row = GetParam();
    const PipedRun json = ThroughPipe("--progress json " + Expand(row.command));
    EXPECT_EQ(json.status, row.status) << json.said;
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.said, valid, dir.File(""));
    ASSERT_TRUE(valid) << json.said;
    ASSERT_FALSE(objects.empty()) << json.said;
    EXPECT_TRUE(LastLine(json.said).starts_with("{")) << "the event is the last line:\n" << json.said;
    // With the last object checked below, this shows that the closing event comes once: an early
    // "done" or "failed" among the progress objects would fail here.
    for (std::size_t k = 0; k + 1 < objects.size(); ++k) EXPECT_EQ(objects[k]["event"], "\"progress\"");
    JsonObject& last = objects.back();
    EXPECT_EQ(last["event"], JsonText(row.event)) << json.said;
    for (const auto& [key, value] : row.fields) {
        // {size}: the size of the output, as it is now.
        const std::string output = last["output"].substr(1, last["output"].size() - 2);
        const std::string expected =
            std::string(value) == "{size}" ? std::to_string(std::filesystem::file_size(output)) : Expand(value);
        EXPECT_EQ(last[key], expected) << key << " in\n" << json.said;
    }
    // The plain error line stands on standard error beside the objects. For a failure its text
    // after the mark must be the last object's "cause", so the two ways of reading it cannot drift
    // apart.
    const std::string failure = ToolLine(json.said, "mireltio-avi: error: ");
    if (std::string(row.event) == "failed") {
        EXPECT_EQ(last["cause"], JsonText(failure));
    }

    // The same run in lines: one plain line of the outcome, last.
    SetUp();
    const PipedRun lines = ThroughPipe("--progress lines " + Expand(row.command));
    EXPECT_EQ(lines.status, row.status) << lines.said;
    const std::string end = LastLine(lines.said);
    // The first field without its quotes is the stage, so a row that fails at its frames must end
    // with "failed: frames: " and then the text of the error line.
    if (std::string(row.event) == "failed") {
        EXPECT_EQ(end, "failed: " + std::string(Expand(row.fields.front().second)).substr(1, std::string(
                           Expand(row.fields.front().second)).size() - 2) + ": " + ToolLine(lines.said, "mireltio-avi: error: "));
    } else {
        EXPECT_TRUE(std::regex_match(end, std::regex("done: .*: [0-9]+ frames, [0-9]+ bytes, [0-9]+\\.[0-9] s(, (pass|fail))?")))
            << lines.said;
        // The search for ": " starts at 6, the length of "done: ", so it finds the one after the
        // path. "done: /x/d.avi: 4 frames, ..." is cut to "done: /x/d.avi" and compared with the
        // row's output.
        EXPECT_EQ(end.substr(0, end.find(": ", 6)), "done: " + Expand(row.fields.front().second).substr(1, Expand(
                                                        row.fields.front().second).size() - 2));
    }
}

// A 4 x 4 image needs 48 bytes of pixels; cut.ppm has none, so encoding stops at the third image
// with two frames held, while the 2 x 2 image is refused before anything is written. The joined
// parts hold frames 0 to 3 and 4 to 9, ten in all. VerifyFinds is "done" with status 1: a mismatch
// is a result, not a failure. In RepairDone an 8 x 6 frame takes 144 bytes and its chunk 152, so
// two whole chunks lie within the 600 bytes kept and the third is cut.
INSTANTIATE_TEST_SUITE_P(
    Commands, Ends,
    ::testing::Values(
        EndRow{"DemoDone", "true", "demo -o {dir}d.avi --size 8x6 --frames 4", "done", 0,
               {{"output", "\"{dir}d.avi\""}, {"frames", "4"}, {"bytes", "{size}"}}},
        EndRow{"EncodeFailsAtAFrame",
               "printf 'P6\\n4 4\\n255\\n' >cut.ppm && for k in 1 2; do { printf 'P6\\n4 4\\n255\\n'; "
               "head -c 48 /dev/zero; } >f$k.ppm; done",
               "encode -o {dir}e.avi {dir}f1.ppm {dir}f2.ppm {dir}cut.ppm", "failed", 1,
               {{"stage", "\"frames\""}, {"output", "\"{dir}e.avi\""}, {"file", "\"{dir}cut.ppm\""},
                {"holds.file", "\"{dir}e.avi\""}, {"holds.state", "\"whole\""}, {"holds.frames", "2"},
                {"holds.output_as_it_was", "false"}}},
        EndRow{"EncodeRefusedBeforeItWrites",
               "for k in 1 2; do { printf 'P6\\n4 4\\n255\\n'; head -c 48 /dev/zero; } >f$k.ppm; done && "
               "{ printf 'P6\\n2 2\\n255\\n'; head -c 12 /dev/zero; } >f3.ppm",
               "encode -o {dir}e.avi {dir}f1.ppm {dir}f2.ppm {dir}f3.ppm", "failed", 1,
               {{"stage", "\"checks\""}, {"file", "\"{dir}f3.ppm\""}, {"holds", "null"}}},
        EndRow{"DemoRefusedByTheModule", "true", "demo -o {dir}d.avi --size 8x6 --frames 4 --fps 2000000", "failed",
               1, {{"stage", "\"open\""}, {"file", "\"{dir}d.avi\""}, {"holds.state", "\"none\""}}},
        EndRow{"JoinDone",
               "{tool} -q demo -o a.avi --size 8x6 --frames 10 --count 4 && "
               "{tool} -q demo -o b.avi --size 8x6 --frames 10 --first 4",
               "join -o {dir}j.avi {dir}a.avi {dir}b.avi", "done", 0,
               {{"output", "\"{dir}j.avi\""}, {"frames", "10"}, {"bytes", "{size}"}}},
        EndRow{"JoinRefused", "{tool} -q demo -o a.avi --size 8x6 --frames 4 && {tool} -q demo -o b.avi --size 6x6 --frames 4",
               "join {dir}a.avi {dir}b.avi", "failed", 1,
               {{"stage", "\"join\""}, {"output", "\"{dir}a.avi\""}, {"holds.state", "\"whole\""},
                {"holds.frames", "4"}}},
        EndRow{"VerifyPasses", "{tool} -q demo -o v.avi --size 8x6 --frames 5 && {tool} -q verify v.avi --hashes v.md5",
               "verify {dir}v.avi --against {dir}v.md5", "done", 0,
               {{"output", "\"{dir}v.avi\""}, {"frames", "5"}, {"result", "\"pass\""}}},
        EndRow{"VerifyFinds", "{tool} -q demo -o v.avi --size 8x6 --frames 5 && {tool} -q verify v.avi --hashes v.md5 && "
                              "{tool} -q demo -y -o v.avi --size 8x6 --frames 6",
               "verify {dir}v.avi --against {dir}v.md5", "done", 1,
               {{"output", "\"{dir}v.avi\""}, {"frames", "6"}, {"result", "\"fail\""}}},
        EndRow{"RepairDone", "{tool} -q demo -o w.avi --size 8x6 --frames 6 && head -c 600 w.avi >r.avi",
               "repair {dir}r.avi", "done", 0, {{"output", "\"{dir}r.avi\""}, {"frames", "2"}, {"bytes", "{size}"}}},
        EndRow{"RepairRefused", "printf 'not a video' >r.avi", "repair {dir}r.avi", "failed", 1,
               {{"stage", "\"repair\""}, {"output", "\"{dir}r.avi\""}, {"holds.state", "\"none\""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterruptedExport, EndsWithWhatTheFileHoldsAndHowToGoOn) {
    TempDir dir;
    const std::string video = dir.File("i.avi"), list = dir.File("i.framemd5");
    // A 64 x 48 frame takes 9,216 bytes, so the signal waits for a file of a little more than four
    // frames, out of 3,000 asked for.
    const PipedRun run = ThroughPipe("--progress json demo -o " + Quoted(video) + " --size 64x48 --frames 3000 "
                                     "--jobs 1 --hashes " + Quoted(list),
                                     video, 40000);
    EXPECT_EQ(run.status, 128 + SIGINT) << run.said;
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(run.said, valid, dir.File(""));
    ASSERT_TRUE(valid && !objects.empty()) << run.said;
    JsonObject& last = objects.back();
    EXPECT_EQ(last["event"], "\"interrupted\"");
    EXPECT_EQ(last["holds.file"], JsonText(video));
    EXPECT_EQ(last["holds.state"], "\"whole\"");
    // How many frames are done when the signal lands differs from run to run, so the other
    // expectations are built from this number.
    const std::string next = last["next_frame"];
    // Frames count from 0, so the next frame's number is also the number held: with 5 held, frames
    // 0 to 4 are there and --first 5 goes on from them.
    EXPECT_EQ(last["holds.frames"], next);
    EXPECT_EQ(last["continue"], JsonText("continue with --first " + next + " and join"));
    EXPECT_EQ(ToolLine(run.said, "mireltio-avi: interrupted: "),
              video + " holds frames 0 to " + std::to_string(std::stoi(next) - 1) + " of 3000, a whole video; "
                      "continue with --first " + next + " and join");
    // The video holds those frames, and its list their lines, ffmpeg's.
    const CommandResult probe = RunCommand(Quoted(kTool) + " probe --json " + Quoted(video));
    // The probe reads the file afresh, so the count in the last event is checked against the video
    // itself and not only against the tool's other messages.
    std::vector<JsonObject> probed = JsonObjects(probe.output, valid, dir.File(""));
    ASSERT_TRUE(valid && probed.size() == 1);
    EXPECT_EQ(probed.front()["frames.in_file"], next);
    const Bytes written = ReadFile(list);
    // ffmpeg decodes the interrupted video and hashes its frames as bgr24. The #software line
    // names the program that wrote the list, so it is left out on both sides; all other lines must
    // agree, the header's too.
    const std::string ffmpeg =
        RunCommand("ffmpeg -nostdin -v error -i " + Quoted(video) + " -f framemd5 -pix_fmt bgr24 - | grep -v '^#software'")
            .output;
    std::string mine;
    std::istringstream lines(std::string(written.begin(), written.end()));
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("#software")) mine += line + "\n";
    EXPECT_EQ(mine, ffmpeg);
}

// --- Hash lists and MD5 lines written by the exports -------------------------------------

namespace {

// The three files stand in the commands as {out}, {list} and {sum}, already quoted for the shell
// when they are put in; {dir} goes in bare, so that a pattern such as {dir}f*.png is still
// expanded by the shell.
struct ExportRow {
    const char* name;
    const char* make;     // run first, in the folder
    const char* command;  // writes {out}, with --hashes {list} --md5 {sum}
};

class ExportLists : public ::testing::TestWithParam<ExportRow> {
protected:
    TempDir dir;
};

// The search goes on behind the text just put in, so a value that holds its own placeholder cannot
// make it loop. The pairs are applied in turn, so a later pair also sees what earlier ones put in.
std::string Substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [from, to] : values)
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// Rebuilds the list line by line, each with a break at its end, so a missing last line break makes
// no difference to the comparison.
std::string WithoutSoftware(const std::string& list) {
    std::istringstream lines(list);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("#software: ")) kept += line + "\n";
    return kept;
}

}  // namespace

// Each row makes its inputs, runs one export with both lists, then has other programs judge them:
// ffmpeg decodes the finished video for the frame hashes, and md5sum reads its bytes for the
// file's hash.
TEST_P(ExportLists, AreFfmpegsFramemd5LineForLineAndMd5sumsLine) {
    const ExportRow& row = GetParam();
    const std::string folder = dir.File("");
    const std::string out = dir.File("out.avi"), list = dir.File("out.framemd5"), sum = dir.File("out.md5");
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{tool}", Quoted(kTool)}, {"{dir}", folder}, {"{out}", Quoted(out)}, {"{list}", Quoted(list)},
        {"{sum}", Quoted(sum)}};
    ASSERT_EQ(RunCommand("cd " + Quoted(folder) + " && { " + Substituted(row.make, values) + "; } >/dev/null 2>&1").status,
              0);
    const CommandResult run = RunCommand(Quoted(kTool) + " -q " + Substituted(row.command, values) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes written = ReadFile(list);
    const std::string mine(written.begin(), written.end());
    const std::string ffmpeg = RunCommand("ffmpeg -nostdin -v error -i " + Quoted(out) + " -f framemd5 -pix_fmt bgr24 -").output;
    // A line that begins with "0," is a frame of the first stream. This makes sure that ffmpeg did
    // decode something, so a missing or failing ffmpeg shows here with its output and not as a
    // puzzling difference between lists.
    ASSERT_NE(ffmpeg.find("\n0,"), std::string::npos) << ffmpeg;
    EXPECT_EQ(WithoutSoftware(mine), WithoutSoftware(ffmpeg));
    // The comparison above drops the #software line, so its place as the fourth line and its form
    // are checked here.
    EXPECT_TRUE(std::regex_search(mine, std::regex("^#format: frame checksums\n#version: 2\n#hash: MD5\n"
                                                   "#software: mireltio-avi [0-9.]+\n")))
        << mine;
    // md5sum checks the line, from the folder the export ran in.
    const Bytes line = ReadFile(sum);
    // The whole line must match, the path as well as the hash, so the export has to write the name
    // as md5sum does for the same argument.
    EXPECT_EQ(std::string(line.begin(), line.end()), RunCommand("md5sum " + Quoted(out)).output);
    EXPECT_EQ(RunCommand("md5sum -c --status " + Quoted(sum)).status, 0);
    // verify agrees with the list.
    EXPECT_EQ(RunCommand(Quoted(kTool) + " --progress none verify " + Quoted(out) + " --against " + Quoted(list)).status,
              0);
}

// Both joins put frames 0 to 3 before 4 to 8, nine in all; in place, the first input is also the
// output. The encoded images are 9 x 7, with rows of 27 bytes padded to 28, and their two-digit
// numbers keep the shell's sorted order the order of the frames.
INSTANTIATE_TEST_SUITE_P(
    Exports, ExportLists,
    ::testing::Values(
        // 7 x 5: rows of 21 bytes padded to 24; several workers hash frames ahead.
        ExportRow{"Demo", "true", "demo -o {out} --size 7x5 --frames 12 --jobs 3 --hashes {list} --md5 {sum}"},
        ExportRow{"DemoOneThread", "true", "demo -o {out} --size 7x5 --frames 5 --jobs 1 --hashes {list} --md5 {sum}"},
        ExportRow{"DemoAtAnotherRate", "true",
                  "demo -o {out} --size 6x4 --frames 4 --fps 30000/1001 --hashes {list} --md5 {sum}"},
        ExportRow{"Encode",
                  "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 6 -vf scale=9:7 f%02d.png",
                  "encode -o {out} {dir}f*.png --hashes {list} --md5 {sum}"},
        ExportRow{"JoinIntoOut",
                  "{tool} -q demo -o a.avi --size 7x5 --frames 9 --count 4 && "
                  "{tool} -q demo -o b.avi --size 7x5 --frames 9 --first 4",
                  "join -o {out} {dir}a.avi {dir}b.avi --hashes {list} --md5 {sum}"},
        ExportRow{"JoinInPlace",
                  "{tool} -q demo -o out.avi --size 7x5 --frames 9 --count 4 && "
                  "{tool} -q demo -o b.avi --size 7x5 --frames 9 --first 4",
                  "join {out} {dir}b.avi --hashes {list} --md5 {sum}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The steps build on one another: the failed encode leaves the images, the demo after it leaves a
// good video, and the refusals at the end are checked against both. This is a plain TEST that
// shares only its suite's name with the fixture above, so it needs a folder of its own.
TEST(ExportLists, ReplaceAnExistingListOnlyWholeAndNeverAFileTheExportReads) {
    TempDir dir;
    const std::string out = dir.File("out.avi"), list = dir.File("out.framemd5");
    const Bytes old{'o', 'l', 'd', '\n'};
    WriteFile(list, old);
    // A failing export (its third image ends before its pixels) leaves the old list as it was.
    ASSERT_EQ(RunCommand("cd " + Quoted(dir.File("")) + " && printf 'P6\\n4 4\\n255\\n' >cut.ppm && for k in 1 2; do "
                         "{ printf 'P6\\n4 4\\n255\\n'; head -c 48 /dev/zero; } >f$k.ppm; done")
                  .status,
              0);
    CommandResult run = RunCommand(Quoted(kTool) + " -q encode -y -o " + Quoted(out) + " " + Quoted(dir.File("f1.ppm")) +
                                   " " + Quoted(dir.File("f2.ppm")) + " " + Quoted(dir.File("cut.ppm")) +
                                   " --hashes " + Quoted(list) + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(ReadFile(list) == old) << "the old list, byte for byte";
    // The list's name with ".partial" before its extension: a failed export must not leave an
    // unfinished list behind under that name either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.partial.framemd5")));
    // One that ends well replaces it.
    run = RunCommand(Quoted(kTool) + " -q demo -y -o " + Quoted(out) + " --size 4x4 --frames 3 --hashes " + Quoted(list) +
                     " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const Bytes replaced = ReadFile(list);
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), '\n'), 13) << "the header's ten lines and three frames'";
    // A list over the video itself or over one of the images is refused; nothing is changed.
    const Bytes video = ReadFile(out), image = ReadFile(dir.File("f1.ppm"));
    // Status 2 marks a command refused for its arguments, unlike the 1 of an export that fails on
    // its way.
    run = RunCommand(Quoted(kTool) + " -q demo -o " + Quoted(out) + " --size 4x4 --frames 3 --hashes " + Quoted(out) + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output, "mireltio-avi: error: --hashes " + out + " is the video itself\n");
    run = RunCommand(Quoted(kTool) + " -q encode -o " + Quoted(dir.File("new.avi")) + " " + Quoted(dir.File("f1.ppm")) +
                     " --md5 " + Quoted(dir.File("f1.ppm")) + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(ReadFile(out) == video);
    EXPECT_TRUE(ReadFile(dir.File("f1.ppm")) == image);
    // The refusal has to come before the output is created, or a new.avi would be left here.
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.avi")));
}

TEST(JsonOfNames, IsValidWhateverTheNameHolds) {
    TempDir dir;
    // A tab, a quote, a backslash, a letter outside ASCII and a byte that is no UTF-8.
    const std::string name = dir.File(std::string("a\tb\"c\\d\xc3\xa9\xff.avi"));
    const PipedRun run = ThroughPipe("--progress json demo -o " + Quoted(name) + " --size 4x4 --frames 2");
    EXPECT_EQ(run.status, 0) << run.said;
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(run.said, valid, dir.File(""));
    ASSERT_TRUE(valid) << run.said;
    ASSERT_FALSE(objects.empty());
    // As Python prints it back: the tab and quote escaped, é as it is, the odd byte as the text \xff.
    const std::string folder = dir.File("");
    // The backslash before xff is itself escaped in the JSON, so a reader gets the four characters
    // \xff in place of the byte. For such a name "output" is text to show, not a path that opens
    // the file.
    EXPECT_EQ(objects.back()["output"], "\"" + folder + "a\\tb\\\"c\\\\d\xc3\xa9\\\\xff.avi\"");
}
