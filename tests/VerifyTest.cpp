// verify, run as a user runs it: a video against its images, pixel for
// pixel, and against saved hash lists; its frame lines are those of
// ffmpeg's framemd5 byte for byte; a changed pixel, a missing, an extra and
// a swapped frame are each named. The progress a farm manager reads is
// parsed from a pipe. The videos are written by the tool built with the
// format's small size limits, so that OpenDML files of several RIFFs stay
// small.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/Files.h"
#include "support/JsonFields.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

const std::string kSmallTool = Quoted(built::kSmallLimitsTool) + " --module " + Quoted(built::kSmallLimitsModule);

// The tool's standard output, its standard error dropped.
CommandResult Said(const std::string& args) { return RunCommand(kSmallTool + " --progress none " + args + " 2>/dev/null"); }
// Both, for a failure's line.
CommandResult All(const std::string& args) { return RunCommand(kSmallTool + " --progress none " + args + " 2>&1"); }

// A framemd5 list without its #software line, which names the program that wrote it.
std::string WithoutSoftware(const std::string& list) {
    std::istringstream lines(list);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("#software: ")) kept += line + "\n";
    return kept;
}

// ffmpeg's framemd5 list of a video's frames, as 24-bit BGR (`how`), or of
// its stored packets ("-c copy").
std::string FfmpegList(const std::string& video, const std::string& how = "-pix_fmt bgr24") {
    return RunCommand("ffmpeg -nostdin -v error -i " + Quoted(video) + " " + how + " -f framemd5 -").output;
}

// Image k of a sequence: each pixel's colour from its frame and place, so
// that no two frames and no two neighbouring pixels are alike.
void WriteImage(const std::string& path, int width, int height, int k) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int p = 0; p < width * height * 3; ++p) out.put(static_cast<char>((k * 37 + p * 11) & 0xff));
}

struct Video {
    const char* name;
    const char* size;
    int width, height, frames;
    int splitAt;  // > 0: encoded as two parts, joined into one video
};

class Verified : public ::testing::TestWithParam<Video> {
protected:
    void SetUp() override {
        const Video& v = GetParam();
        for (int k = 0; k < v.frames; ++k) {
            images.push_back(dir.File("f" + std::to_string(1000 + k) + ".ppm"));
            WriteImage(images.back(), v.width, v.height, k);
        }
        video = dir.File("video.avi");
        if (v.splitAt == 0) {
            Encode(video, 0, v.frames);
        } else {
            Encode(dir.File("a.avi"), 0, v.splitAt);
            Encode(dir.File("b.avi"), v.splitAt, v.frames);
            const CommandResult run = All("join -o " + Quoted(video) + " " + Quoted(dir.File("a.avi")) + " " +
                                          Quoted(dir.File("b.avi")));
            ASSERT_EQ(run.status, 0) << run.output;
        }
    }

    // Images [from, to) into `file`, through a list.
    void Encode(const std::string& file, int from, int to) {
        const std::string list = file + ".txt";
        WriteList(list, from, to);
        const CommandResult run = All("-q encode -o " + Quoted(file) + " @" + Quoted(list));
        ASSERT_EQ(run.status, 0) << run.output;
    }

    void WriteList(const std::string& list, int from, int to) const {
        std::ofstream out(list);
        for (int k = from; k < to; ++k) out << images[k] << "\n";
    }

    // verify VIDEO @LIST of the images in `order`.
    CommandResult VerifyAgainst(const std::vector<std::string>& order) {
        const std::string list = dir.File("check.txt");
        std::ofstream out(list);
        for (const std::string& image : order) out << image << "\n";
        out.close();
        return All("verify " + Quoted(video) + " @" + Quoted(list));
    }

    TempDir dir;
    std::vector<std::string> images;
    std::string video;
};

}  // namespace

TEST_P(Verified, ItsListIsFfmpegsFramemd5LineForLine) {
    const CommandResult run = Said("verify " + Quoted(video));
    ASSERT_EQ(run.status, 0);
    const std::string ffmpeg = FfmpegList(video);
    // Ten header lines (ffmpeg's #software among them), then a line a frame.
    ASSERT_EQ(std::count(ffmpeg.begin(), ffmpeg.end(), '\n'), GetParam().frames + 10) << ffmpeg;
    EXPECT_EQ(WithoutSoftware(run.output), WithoutSoftware(ffmpeg));
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\n#software: mireltio-avi [0-9.]+\n"))) << run.output;
    // Written to a file, the same bytes.
    const std::string list = dir.File("list.framemd5");
    ASSERT_EQ(Said("verify " + Quoted(video) + " --hashes " + Quoted(list)).status, 0);
    const Bytes written = ReadFile(list);
    EXPECT_EQ(std::string(written.begin(), written.end()), run.output);
}

TEST_P(Verified, HoldsItsImagesPixelForPixel) {
    const CommandResult run = All("verify " + Quoted(video) + " " + Quoted(dir.File("f*.ppm")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "PASS: " + video + " holds its " + std::to_string(GetParam().frames) +
                              " images, pixel for pixel\n");
}

TEST_P(Verified, NamesTheFramesThatAreNotItsImages) {
    const Video& v = GetParam();
    const std::string n = std::to_string(v.frames);
    const int changed = v.frames / 2;
    std::vector<std::string> order = images;

    // One pixel of one image changed: the first, counted along its rows.
    const Bytes original = ReadFile(images[changed]);
    Bytes touched = original;
    const std::size_t header = std::string("P6\n" + std::to_string(v.width) + " " + std::to_string(v.height) +
                                           "\n255\n")
                                   .size();
    const int x = v.width - 1, y = v.height / 2;
    touched[header + 3 * (y * v.width + x) + 1] ^= 1;
    WriteFile(images[changed], touched);
    CommandResult run = VerifyAgainst(order);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its images in 1 of " + n + " frames: frame " +
                              std::to_string(changed) + " differs from " + images[changed] + " at pixel " +
                              std::to_string(x) + "," + std::to_string(y) + "\n");
    WriteFile(images[changed], original);

    // Two frames swapped: both named, in the video's order.
    std::swap(order[1], order[2]);
    run = VerifyAgainst(order);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its images in 2 of " + n +
                              " frames: frames 1-2 differ, the first from " + images[2] + " at pixel 0,0\n");
    std::swap(order[1], order[2]);

    // An image more than the video's frames: a frame missing.
    const std::string more = dir.File("more.ppm");
    WriteImage(more, v.width, v.height, v.frames);
    order.push_back(more);
    run = VerifyAgainst(order);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its images in 1 of " + std::to_string(v.frames + 1) +
                              " frames: frame " + n + " is missing (" + more + ")\n");

    // An image fewer: the video's last frame extra.
    order.resize(images.size() - 1);
    run = VerifyAgainst(order);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its images in 1 of " + n + " frames: frame " +
                              std::to_string(v.frames - 1) + " is extra\n");
}

TEST_P(Verified, ComparesWithSavedListsInTheirOrder) {
    const Video& v = GetParam();
    const std::string first = dir.File("first.md5"), second = dir.File("second.md5");
    // The lists as a farm saves them: each part's, as the part is written.
    const int split = v.splitAt > 0 ? v.splitAt : v.frames / 3;
    Encode(dir.File("p1.avi"), 0, split);
    Encode(dir.File("p2.avi"), split, v.frames);
    ASSERT_EQ(Said("verify " + Quoted(dir.File("p1.avi")) + " --hashes " + Quoted(first)).status, 0);
    ASSERT_EQ(Said("verify " + Quoted(dir.File("p2.avi")) + " --hashes " + Quoted(second)).status, 0);

    CommandResult run = All("verify " + Quoted(video) + " --against " + Quoted(first) + " --against " +
                            Quoted(second));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "PASS: " + video + " holds the " + std::to_string(v.frames) +
                              " frames of its list, hash for hash: their pixels, as ffmpeg's decoded framemd5 hashes "
                              "them\n");

    // The lists in the wrong order: every frame that differs is named, as
    // runs, and its JSON gives the same runs.
    run = All("verify " + Quoted(video) + " --against " + Quoted(second) + " --against " + Quoted(first));
    EXPECT_EQ(run.status, 1);
    const CommandResult json = Said("verify --json " + Quoted(video) + " --against " + Quoted(second) +
                                    " --against " + Quoted(first));
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << json.output;
    JsonObject& o = objects.front();
    std::string runs;
    std::size_t named = 0;
    for (int k = 0; k < std::stoi(o["differ.length"]); ++k) {
        const std::string at = "differ[" + std::to_string(k) + "]";
        const int from = std::stoi(o[at + "[0]"]), to = std::stoi(o[at + "[1]"]);
        runs += (k == 0 ? "" : ", ") + std::to_string(from) + (from == to ? "" : "-" + std::to_string(to));
        named += static_cast<std::size_t>(to - from + 1);
    }
    EXPECT_GT(named, 10u) << "more than ten, all named";
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its list in " + std::to_string(named) + " of " +
                              std::to_string(v.frames) + " frames: frames " + runs + " differ\n");

    // A list written over a file that verify reads is refused, and both are left as they are.
    const Bytes videoBefore = ReadFile(video), listBefore = ReadFile(first);
    EXPECT_EQ(All("verify " + Quoted(video) + " --hashes " + Quoted(video)).status, 2);
    EXPECT_EQ(All("verify " + Quoted(video) + " --against " + Quoted(first) + " --hashes " + Quoted(first)).status, 2);
    EXPECT_TRUE(ReadFile(video) == videoBefore);
    EXPECT_TRUE(ReadFile(first) == listBefore);
}

// 5 × 3 and 7 × 5 have rows of 15 and 21 bytes, padded to 16 and 24 in the file.
INSTANTIATE_TEST_SUITE_P(Videos, Verified,
                         ::testing::Values(Video{"Avi10", "5x3", 5, 3, 40, 0},
                                           Video{"OpenDmlOfThreeRiffs", "7x5", 7, 5, 300, 0},
                                           Video{"JoinedAcrossRiffs", "7x5", 7, 5, 300, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// A video whose frames are not 24-bit uncompressed DIBs is refused with
// what it holds: its compression by name, or its depth; the video untouched.
TEST(VerifyFormats, AreNamedWhenVerifyCannotReadThem) {
    TempDir dir;
    const struct {
        const char* name;
        const char* ffmpegCodec;
        std::string holds;
    } videos[] = {{"mjpeg.avi", "-c:v mjpeg", "frames coded as MJPG"},
                  {"pal8.avi", "-c:v rawvideo -pix_fmt pal8", "8-bit uncompressed frames"}};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.name);
        const std::string video = dir.File(v.name);
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 2 " +
                             std::string(v.ffmpegCodec) + " " + Quoted(video))
                      .status,
                  0);
        const Bytes before = ReadFile(video);
        const CommandResult run = All("verify " + Quoted(video));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "mireltio-avi: error: verify reads videos of 24-bit uncompressed frames, and " + video +
                                  " holds " + v.holds + "\n");
        EXPECT_TRUE(ReadFile(video) == before);
    }
}

// --- Progress for machines ----------------------------------------------------------

namespace {

struct ProgressRow {
    const char* name;
    const char* style;
    const char* command;  // {dir}: the test's folder
    const char* output;   // the file the progress is of
    int frames;
};

// The tool as released: its frames of 640 x 480 take a while.
const std::string kTool = Quoted(built::kToolPath);

class MachineProgress : public ::testing::TestWithParam<ProgressRow> {
protected:
    TempDir dir;
    std::string Expand(std::string text) const {
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.File(""));
        return text;
    }
};

}  // namespace

TEST_P(MachineProgress, IsOneLineAtMostEachSecondAndOneAtTheEnd) {
    const ProgressRow& row = GetParam();
    ASSERT_EQ(RunCommand(kTool + " -q demo -o " + Quoted(dir.File("made.avi")) + " --size 7x5 --frames 300").status,
              0);
    // Standard error through a pipe, as a farm manager reads it.
    const auto start = std::chrono::steady_clock::now();
    const CommandResult run =
        RunCommand(kTool + " --progress " + row.style + " " + Expand(row.command) + " 2>&1 >/dev/null | cat");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::regex line(std::string(row.style) == "lines"
                              ? "frame ([0-9]+)/([0-9]+) ([0-9]+\\.[0-9])% [0-9]+\\.[0-9] fps eta [0-9]+ s"
                              : "\\{\"output\":\"" + std::regex_replace(Expand(row.output), std::regex("[.]"), "\\.") +
                                    "\",\"frame\":([0-9]+),\"frames\":([0-9]+),\"percent\":([0-9]+\\.[0-9]),"
                                    "\"fps\":[0-9]+\\.[0-9],\"eta_s\":[0-9]+,\"event\":\"progress\"\\}");
    std::istringstream lines(run.output);
    long long before = -1;
    int reports = 0;
    std::string last;
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;  // the summary
        ++reports;
        const long long frame = std::stoll(m[1]), frames = std::stoll(m[2]);
        EXPECT_EQ(frames, row.frames) << text;
        EXPECT_GE(frame, before) << text;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.1f", 100.0 * static_cast<double>(frame) / static_cast<double>(frames));
        EXPECT_EQ(m[3].str(), percent) << text;
        before = frame;
        last = text;
    }
    ASSERT_GE(reports, 1) << run.output;
    EXPECT_EQ(before, row.frames) << "the last line is the end: " << last;
    // Then, last of all, how the command ended: done, the file's frames and bytes.
    const std::string output = Expand(row.output);
    const std::string bytes = std::to_string(std::filesystem::file_size(output));
    const std::string frames = std::to_string(row.frames);
    const bool verifying = std::string(row.command).starts_with("verify");
    const std::string ended = run.output.substr(run.output.rfind('\n', run.output.size() - 2) + 1);
    if (std::string(row.style) == "lines") {
        const std::string name = std::regex_replace(output, std::regex("[.]"), "\\.");
        EXPECT_TRUE(std::regex_match(ended, std::regex("done: " + name + ": " + frames + " frames, " + bytes +
                                                       " bytes, [0-9]+\\.[0-9] s" + (verifying ? ", pass" : "") +
                                                       "\n")))
            << ended;
    } else {
        bool valid = false;
        std::vector<JsonObject> objects = JsonObjects(run.output, valid, dir.File(""));
        ASSERT_TRUE(valid) << run.output;
        ASSERT_FALSE(objects.empty());
        JsonObject& done = objects.back();
        EXPECT_EQ(done["event"], "\"done\"") << ended;
        EXPECT_EQ(done["output"], JsonText(output));
        EXPECT_EQ(done["frames"], frames);
        EXPECT_EQ(done["bytes"], bytes);
        EXPECT_GE(std::stod(done["seconds"]), 0.0);
        for (std::size_t k = 0; k + 1 < objects.size(); ++k) EXPECT_EQ(objects[k]["event"], "\"progress\"");
    }
    // The lines before the end come a second apart at the least, and come.
    EXPECT_LE(reports - 1, static_cast<int>(seconds)) << run.output;
    if (seconds > 1.5) {
        EXPECT_GE(reports, 2) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MachineProgress,
    ::testing::Values(
        // Frames of 640 x 480 on one thread: a run of a second or more.
        ProgressRow{"DemoLines", "lines", "demo -o {dir}out.avi --size 640x480 --frames 250 --jobs 1", "{dir}out.avi",
                    250},
        ProgressRow{"DemoJson", "json", "demo -o {dir}out.avi --size 640x480 --frames 250 --jobs 1", "{dir}out.avi",
                    250},
        ProgressRow{"JoinJson", "json", "join -o {dir}joined.avi {dir}made.avi {dir}made.avi", "{dir}joined.avi",
                    600},
        ProgressRow{"VerifyLines", "lines", "verify {dir}made.avi --hashes {dir}made.md5", "{dir}made.avi", 300}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Frames named as runs, and the answer as JSON -------------------------------------

namespace {

// A list changed as a fault would change it: lines of `changed` frames
// given another hash, lines swapped, lines dropped at the end or added.
struct ListFault {
    const char* name;
    std::vector<int> changed;
    std::pair<int, int> swapped;  // both 0: none
    int dropped, added;           // lines at the end: frames then extra, or missing
    const char* line;             // after "FAIL: {video} differs from its list in "
    const char* differ;           // the JSON's runs
    const char* missing;
    const char* extra;
    const char* tasks;            // to render again, 4 frames a task
};

class ListFaults : public ::testing::TestWithParam<ListFault> {
protected:
    TempDir dir;
};

// The lines of `list`: its header, then its frames' lines.
std::vector<std::string> Lines(const std::string& list) {
    const Bytes bytes = ReadFile(list);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// JSON's runs ("[[5,7],[20,20]]") from the flattened fields of `key`.
std::string Runs(JsonObject& o, const std::string& key) {
    std::string runs = "[";
    for (int k = 0; k < std::stoi(o[key + ".length"]); ++k) {
        const std::string at = key + "[" + std::to_string(k) + "]";
        runs += (k == 0 ? "[" : ",[") + o[at + "[0]"] + "," + o[at + "[1]"] + "]";
    }
    return runs + "]";
}

}  // namespace

TEST_P(ListFaults, AreNamedAsRunsEveryOneOfThemAndAsJson) {
    const ListFault& fault = GetParam();
    const std::string video = dir.File("v.avi"), list = dir.File("v.md5"), changed = dir.File("changed.md5");
    ASSERT_EQ(RunCommand(kSmallTool + " -q demo -o " + Quoted(video) + " --size 5x3 --frames 30").status, 0);
    ASSERT_EQ(Said("verify " + Quoted(video) + " --hashes " + Quoted(list)).status, 0);
    std::vector<std::string> lines = Lines(list);
    constexpr int kHeader = 10;
    ASSERT_EQ(lines.size(), std::size_t{kHeader + 30});
    for (const int k : fault.changed) lines[kHeader + k].replace(lines[kHeader + k].size() - 33, 32, std::string(32, '0'));
    if (fault.swapped.first != fault.swapped.second)
        std::swap(lines[kHeader + fault.swapped.first], lines[kHeader + fault.swapped.second]);
    lines.resize(lines.size() - static_cast<std::size_t>(fault.dropped));
    for (int k = 0; k < fault.added; ++k) lines.push_back(lines[kHeader + k]);
    std::string text;
    for (const std::string& line : lines) text += line;
    WriteFile(changed, Bytes(text.begin(), text.end()));

    const CommandResult run = All("verify " + Quoted(video) + " --against " + Quoted(changed));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its list in " + fault.line + "\n");

    const CommandResult json = Said("verify --json " + Quoted(video) + " --against " + Quoted(changed));
    EXPECT_EQ(json.status, 1);
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << json.output;
    JsonObject& o = objects.front();
    EXPECT_EQ(o["result"], "\"fail\"");
    EXPECT_EQ(o["compared"], "\"pixels\"");
    EXPECT_EQ(o["frames_in_video"], "30");
    EXPECT_EQ(o["frames_expected"], std::to_string(30 - fault.dropped + fault.added));
    EXPECT_EQ(Runs(o, "differ"), fault.differ);
    EXPECT_EQ(Runs(o, "missing"), fault.missing);
    EXPECT_EQ(Runs(o, "extra"), fault.extra);
    EXPECT_EQ(o["line"], JsonText(run.output.substr(0, run.output.size() - 1)));

    // The tasks to render again, as Slurm's --array takes them, alone on standard output.
    const CommandResult tasks = Said("verify --rerender 4 " + Quoted(video) + " --against " + Quoted(changed));
    EXPECT_EQ(tasks.status, 1);
    EXPECT_EQ(tasks.output, std::string(fault.tasks) + (std::string(fault.tasks).empty() ? "" : "\n"));
    const CommandResult both = Said("verify --json --rerender 4 " + Quoted(video) + " --against " + Quoted(changed));
    objects = JsonObjects(both.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << both.output;
    EXPECT_EQ(objects.front()["rerender.tasks"], JsonText(fault.tasks));
    EXPECT_EQ(objects.front()["rerender.frames_per_task"], "4");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ListFaults,
    ::testing::Values(
        ListFault{"Changed", {5, 6, 7, 20}, {0, 0}, 0, 0, "4 of 30 frames: frames 5-7, 20 differ", "[[5,7],[20,20]]",
                  "[]", "[]", "1,5"},
        ListFault{"OneChanged", {29}, {0, 0}, 0, 0, "1 of 30 frames: frame 29 differs", "[[29,29]]", "[]", "[]", "7"},
        ListFault{"ManyChanged", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 19, 21, 22}, {0, 0}, 0, 0,
                  "13 of 30 frames: frames 0, 2, 4, 6, 8, 10, 12, 14, 16, 18-19, 21-22 differ",
                  "[[0,0],[2,2],[4,4],[6,6],[8,8],[10,10],[12,12],[14,14],[16,16],[18,19],[21,22]]", "[]", "[]",
                  "0-5"},
        ListFault{"Swapped", {}, {11, 12}, 0, 0, "2 of 30 frames: frames 11-12 differ", "[[11,12]]", "[]", "[]", "2-3"},
        ListFault{"Extra", {}, {0, 0}, 3, 0, "3 of 30 frames: frames 27-29 are extra", "[]", "[]", "[[27,29]]", ""},
        ListFault{"OneMissing", {}, {0, 0}, 0, 1, "1 of 31 frames: frame 30 is missing", "[]", "[[30,30]]", "[]",
                  "7"},
        ListFault{"ChangedAndMissing", {3}, {0, 0}, 0, 6, "7 of 36 frames: frame 3 differs; frames 30-35 are missing",
                  "[[3,3]]", "[[30,35]]", "[]", "0,7-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyAgainstImages, GivesTheFirstPixelThatDiffersAsJson) {
    TempDir dir;
    std::vector<std::string> images;
    for (int k = 0; k < 6; ++k) {
        images.push_back(dir.File("f" + std::to_string(k) + ".ppm"));
        WriteImage(images.back(), 7, 5, k);
    }
    const std::string video = dir.File("v.avi");
    ASSERT_EQ(All("-q encode -o " + Quoted(video) + " " + Quoted(dir.File("f%d.ppm"))).status, 0);
    WriteImage(images[4], 7, 5, 40);  // another picture in frame 4's place
    const CommandResult json = Said("verify --json " + Quoted(video) + " " + Quoted(dir.File("f%d.ppm")));
    EXPECT_EQ(json.status, 1);
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << json.output;
    JsonObject& o = objects.front();
    EXPECT_EQ(o["compared"], "\"images\"");
    EXPECT_EQ(Runs(o, "differ"), "[[4,4]]");
    EXPECT_EQ(o["first_difference.frame"], "4");
    EXPECT_EQ(o["first_difference.image"], JsonText(images[4]));
    EXPECT_EQ(o["first_difference.x"], "0");
    EXPECT_EQ(o["first_difference.y"], "0");
    EXPECT_EQ(o["frames_checked"], "6");
}

// --- Lists as ffmpeg and archives keep them -------------------------------------------

TEST(VerifyLists, OfStoredRowsAreCheckedAsSuchAndSaySo) {
    TempDir dir;
    // 5 x 3: rows of 15 bytes stored in 16, bottom-up; ffmpeg -c copy hashes those.
    const std::string video = dir.File("v.avi"), copy = dir.File("copy.framemd5");
    ASSERT_EQ(RunCommand(kSmallTool + " -q demo -o " + Quoted(video) + " --size 5x3 --frames 12").status, 0);
    const std::string stored = FfmpegList(video, "-c copy");
    ASSERT_NE(stored.find("#extradata"), std::string::npos) << stored;
    WriteFile(copy, Bytes(stored.begin(), stored.end()));
    CommandResult run = All("verify " + Quoted(video) + " --against " + Quoted(copy));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "PASS: " + video + " holds the 12 frames of its list, hash for hash: their stored rows, as "
                              "ffmpeg's framemd5 with -c copy hashes them, not their pixels\n");
    const CommandResult json = Said("verify --json " + Quoted(video) + " --against " + Quoted(copy));
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << json.output;
    EXPECT_EQ(objects.front()["compared"], "\"stored rows\"");
    EXPECT_EQ(objects.front()["lists[0].form"], "\"stored rows\"");
    EXPECT_EQ(objects.front()["lists[0].header"], "true");

    // One stored row changed in the video: that frame, and the list's form said.
    Bytes bytes = ReadFile(video);
    bytes[224 + 8 + 2 * (8 + 48) + 3] ^= 0x40;  // frame 2's first row, a colour byte
    WriteFile(video, bytes);
    run = All("verify " + Quoted(video) + " --against " + Quoted(copy));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its list in 1 of 12 frames: frame 2 differs; " + copy +
                              " hashes the frames' stored rows, as ffmpeg -i VIDEO -c copy -f framemd5 writes, and "
                              "was checked so\n");
}

TEST(VerifyLists, OfAnotherFormSayWhichFfmpegCommandWritesTheListsItReads) {
    TempDir dir;
    const std::string video = dir.File("v.avi"), yuv = dir.File("yuv.framemd5");
    ASSERT_EQ(RunCommand(kSmallTool + " -q demo -o " + Quoted(video) + " --size 6x4 --frames 5").status, 0);
    const std::string other = FfmpegList(video, "-pix_fmt yuv420p");
    WriteFile(yuv, Bytes(other.begin(), other.end()));
    const CommandResult run = All("verify " + Quoted(video) + " --against " + Quoted(yuv));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "FAIL: " + video + " differs from its list in 5 of 5 frames: frames 0-4 differ; no frame "
                              "matches " + yuv + " as pixels or as stored rows: verify reads the lists that ffmpeg -i "
                              "VIDEO -f framemd5 -pix_fmt bgr24 writes (pixels) and those of ffmpeg -i VIDEO -c copy "
                              "-f framemd5 (stored rows)\n");
    // A list without its header lines reads as well.
    std::string lines;
    const std::string bare = dir.File("bare.md5"), full = FfmpegList(video);
    for (std::size_t at = 0; at < full.size();) {
        const std::size_t end = full.find('\n', at) + 1;
        if (full[at] != '#') lines += full.substr(at, end - at);
        at = end;
    }
    WriteFile(bare, Bytes(lines.begin(), lines.end()));
    EXPECT_EQ(All("verify " + Quoted(video) + " --against " + Quoted(bare)).status, 0);
}

TEST(VerifyNotes, SayWhatPixelsDoNotShowWithoutFailing) {
    TempDir dir;
    const std::string video = dir.File("v.avi"), list = dir.File("v.md5");
    ASSERT_EQ(RunCommand(kSmallTool + " -q demo -o " + Quoted(video) + " --size 5x3 --frames 6").status, 0);
    ASSERT_EQ(Said("verify " + Quoted(video) + " --hashes " + Quoted(list)).status, 0);
    // Frame 2's first row's padding byte, and frame 4's chunk id: 00db becomes 00dc.
    constexpr std::size_t kFirstChunk = 224, kChunk = 8 + 48;
    Bytes bytes = ReadFile(video);
    bytes[kFirstChunk + 2 * kChunk + 8 + 15] = 0xff;
    ASSERT_EQ(bytes[kFirstChunk + 4 * kChunk + 3], 'b');
    bytes[kFirstChunk + 4 * kChunk + 3] = 'c';
    WriteFile(video, bytes);
    const CommandResult run = All("verify " + Quoted(video) + " --against " + Quoted(list));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "PASS: " + video + " holds the 6 frames of its list, hash for hash: their pixels, as "
                              "ffmpeg's decoded framemd5 hashes them\n"
                              "  note: frame 2 has row padding that is not zero, which pixels do not show\n"
                              "  note: frame 4 is stored under another chunk id than the file's own (00db), which "
                              "pixels do not show\n");
    const CommandResult json = Said("verify --json " + Quoted(video) + " --against " + Quoted(list));
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid && objects.size() == 1) << json.output;
    EXPECT_EQ(objects.front()["result"], "\"pass\"");
    EXPECT_EQ(Runs(objects.front(), "notes.padding_not_zero"), "[[2,2]]");
    EXPECT_EQ(Runs(objects.front(), "notes.other_chunk_id"), "[[4,4]]");
}

TEST(VerifyMd5, IsTheWholeFilesMd5AsMd5sumChecksIt) {
    TempDir dir;
    const std::string video = dir.File("v.avi"), sum = dir.File("v.avi.md5");
    ASSERT_EQ(RunCommand(kSmallTool + " -q demo -o " + Quoted(video) + " --size 5x3 --frames 6").status, 0);
    EXPECT_EQ(Said("verify " + Quoted(video) + " --md5 " + Quoted(sum) + " --hashes " + Quoted(dir.File("l"))).status, 0);
    const Bytes line = ReadFile(sum);
    EXPECT_EQ(std::string(line.begin(), line.end()),
              RunCommand("md5sum " + Quoted(video)).output);
    EXPECT_EQ(RunCommand("md5sum -c --status " + Quoted(sum)).status, 0);
    // A video changed afterwards fails md5sum's check of the line.
    Bytes bytes = ReadFile(video);
    bytes.back() ^= 1;
    WriteFile(video, bytes);
    EXPECT_NE(RunCommand("md5sum -c --status " + Quoted(sum) + " 2>/dev/null").status, 0);
    // An --md5 over a file verify reads is refused, and the file left as it was.
    EXPECT_EQ(All("verify " + Quoted(video) + " --md5 " + Quoted(video)).status, 2);
    EXPECT_TRUE(ReadFile(video) == bytes);
}
