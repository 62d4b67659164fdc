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
#include "support/Readers.h"

namespace {

const std::string kSmallTool = Quoted(MIRELTIO_SMALL_LIMITS_TOOL) + " --module " + Quoted(MIRELTIO_SMALL_LIMITS_MODULE);

// The tool's standard output, its standard error dropped.
CommandResult Said(const std::string& args) { return RunCommand(kSmallTool + " --progress none " + args + " 2>/dev/null"); }
// Both, for a failure's line.
CommandResult All(const std::string& args) { return RunCommand(kSmallTool + " --progress none " + args + " 2>&1"); }

// ffmpeg's framemd5 lines of a video's frames as 24-bit BGR, its comment lines left out.
std::string FfmpegFrameLines(const std::string& video) {
    const CommandResult r =
        RunCommand("ffmpeg -nostdin -v error -i " + Quoted(video) + " -f framemd5 -pix_fmt bgr24 -");
    std::istringstream lines(r.output);
    std::string frames;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') frames += line + "\n";
    return frames;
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

TEST_P(Verified, ItsFrameLinesAreFfmpegsFramemd5) {
    const CommandResult run = Said("verify " + Quoted(video));
    ASSERT_EQ(run.status, 0);
    const std::string ffmpeg = FfmpegFrameLines(video);
    ASSERT_EQ(std::count(ffmpeg.begin(), ffmpeg.end(), '\n'), GetParam().frames);
    EXPECT_EQ(run.output, ffmpeg);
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
                              " frames: frame 1 differs from " + images[2] + " at pixel 0,0; frame 2 differs from " +
                              images[1] + " at pixel 0,0\n");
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
                              " frames of its list, hash for hash\n");

    // The lists in the wrong order: every frame that differs is counted, the first ten named.
    run = All("verify " + Quoted(video) + " --against " + Quoted(second) + " --against " + Quoted(first));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::regex_match(run.output, std::regex("FAIL: .* differs from its list in [0-9]+ of " +
                                                        std::to_string(v.frames) +
                                                        " frames: frame 0 differs from its list; (frame [0-9]+ "
                                                        "differs from its list; ){8}frame [0-9]+ differs from its "
                                                        "list; and [0-9]+ more\n")))
        << run.output;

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
const std::string kTool = Quoted(MIRELTIO_TOOL_PATH);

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
                                    "\"fps\":[0-9]+\\.[0-9],\"eta_s\":[0-9]+\\}");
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
