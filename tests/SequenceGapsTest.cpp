// Numbered sequences given to encode, join and verify: a number missing
// between the first and the last, a number that two files claim, and a
// pattern that would stop before files that it names further on refuse the
// run before anything is written, in one line that names what is missing;
// --allow-gaps goes on with the files there are and says what it skipped.
// Each row runs for each of the three commands, on images (encode, verify)
// or on one-frame videos (join), and every file of the test's folder is
// compared, byte for byte, before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "support/Files.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

CommandResult Tool(const std::string& args) { return RunCommand(Quoted(built::kToolPath) + " " + args + " 2>&1"); }

struct GapRow {
    const char* name;
    std::vector<std::string> files;  // in seq/, without their extension
    std::vector<std::string> list;   // the lines of {dir}list.txt, when the row has one
    std::string arguments;           // {seq}: the folder seq/; {x}: the files' extension
    int status;
    // The whole output of a refusal; a line that an accepted run says. Also
    // {frame}: "frame" or "part"; {images}: "images" or "videos".
    std::string line;
    std::vector<std::string> taken;  // of an accepted run: the files of the frames, in order
};

enum class Command { Encode, Join, Verify };

struct Names {
    std::string dir;
    const char* extension;
    const char* frame;
    const char* images;
};

std::string Expanded(std::string text, const Names& names) {
    const std::pair<std::string, std::string> fields[] = {
        {"{seq}", names.dir + "seq/"}, {"{dir}", names.dir},      {"{x}", names.extension},
        {"{frame}", names.frame},      {"{images}", names.images}};
    for (const auto& [field, value] : fields)
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    return text;
}

// Every file under `folder` and its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
    return files;
}

// A binary PPM of 4 x 3 whose pixels are its seed's; answers its pixels.
Bytes WritePpm(const std::string& path, int seed) {
    Bytes rgb;
    for (int i = 0; i < 12; ++i)
        for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<unsigned char>(seed * 17 + i * 5 + c * 80));
    std::ofstream out(path, std::ios::binary);
    out << "P6\n4 3\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return rgb;
}

class Gaps : public ::testing::TestWithParam<std::tuple<Command, GapRow>> {
protected:
    TempDir dir;
};

}  // namespace

TEST_P(Gaps, AreRefusedBeforeAnythingIsWrittenUnlessAllowed) {
    const auto& [command, row] = GetParam();
    const bool videos = command == Command::Join;
    const Names names{dir.File(""), videos ? "avi" : "ppm", videos ? "part" : "frame", videos ? "videos" : "images"};
    std::filesystem::create_directories(dir.File("seq"));
    std::map<std::string, Bytes> frames;  // of each image; a video's are decoded when they are needed
    for (std::size_t k = 0; k < row.files.size(); ++k) {
        const std::string file = dir.File("seq/" + row.files[k] + "." + names.extension);
        if (!videos) {
            frames[file] = WritePpm(file, static_cast<int>(k));
            continue;
        }
        const CommandResult made = Tool("-q demo -o " + Quoted(file) + " --size 4x3 --frames 20 --count 1 --first " +
                                        std::to_string(k));
        ASSERT_EQ(made.status, 0) << made.output;
        frames[file] = {};
    }
    if (!row.list.empty()) {
        std::ofstream list(dir.File("list.txt"));
        for (const std::string& line : row.list) list << Expanded(line, names) << "\n";
    }
    const std::string out = dir.File("out.avi"), video = dir.File("video.avi");
    std::vector<std::string> taken;
    for (const std::string& name : row.taken) taken.push_back(dir.File("seq/" + name + "." + names.extension));
    if (command == Command::Verify) {  // the video that verify reads: of the frames taken, or of all the files
        std::string images;
        if (taken.empty())
            for (const auto& [file, pixels] : frames) images += " " + Quoted(file);
        for (const std::string& file : taken) images += " " + Quoted(file);
        const CommandResult made = Tool("-q encode --allow-gaps -o " + Quoted(video) + images);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    const std::map<std::string, Bytes> before = Snapshot(dir.File(""));

    const std::string arguments = Expanded(row.arguments, names);
    const std::string args = command == Command::Encode ? "-q encode -o " + Quoted(out) + " " + arguments
                             : command == Command::Join ? "-q join -o " + Quoted(out) + " " + arguments
                                                        : "verify " + Quoted(video) + " " + arguments;
    const CommandResult run = Tool(args);
    EXPECT_EQ(run.status, row.status) << run.output;
    const std::string line = Expanded(row.line, names);
    if (row.status != 0) {
        EXPECT_EQ(run.output, line);
        EXPECT_TRUE(Snapshot(dir.File("")) == before) << "a refused run changed or left a file";
        return;
    }
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    if (command == Command::Verify) {
        EXPECT_NE(run.output.find("PASS: " + video + " holds its " + std::to_string(taken.size()) + " images"),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(Snapshot(dir.File("")) == before);
        return;
    }
    Bytes expected;
    for (const std::string& file : taken) {
        const Bytes pixels = videos ? DecodeRgb24(file) : frames[file];
        expected.insert(expected.end(), pixels.begin(), pixels.end());
    }
    EXPECT_TRUE(DecodeRgb24(out) == expected) << "not the files taken, in their order";
    std::map<std::string, Bytes> after = Snapshot(dir.File(""));
    after.erase(out);
    EXPECT_TRUE(after == before) << "an input was changed";
}

namespace {

constexpr const char* kAllow = " (--allow-gaps goes on with the {images} there are)\n";

std::string Refusal(const std::string& what) { return "mireltio-avi: error: " + what + kAllow; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Sequences, Gaps,
    ::testing::Combine(
        ::testing::Values(Command::Encode, Command::Join, Command::Verify),
        ::testing::Values(
            GapRow{"InTheMiddleOfAPattern", {"f0001", "f0002", "f0004", "f0005"}, {}, "'{seq}f%04d.{x}'", 1,
                   Refusal("{seq}f%04d.{x}: {frame} 3 is missing: {seq}f0003.{x}"), {}},
            GapRow{"AsRangesInAFolder", {"f0001", "f0002", "f0004", "f0005", "f0006", "f0011"}, {}, "'{dir}seq'", 1,
                   Refusal("{dir}seq: {frame}s 3 and 7-10 are missing: {seq}f0003.{x}, {seq}f0007.{x} to "
                           "{seq}f0010.{x}"),
                   {}},
            GapRow{"AtTheStartOfAPatternFromItsStartNumber", {"f0003", "f0004"}, {}, "--start-number 1 '{seq}f%04d.{x}'",
                   1, Refusal("{seq}f%04d.{x}: {frame}s 1-2 are missing: {seq}f0001.{x} to {seq}f0002.{x}"), {}},
            GapRow{"BeforeTheLastOfAWildcard", {"f0001", "f0002", "f0003", "f0005"}, {}, "'{seq}f*.{x}'", 1,
                   Refusal("{seq}f*.{x}: {frame} 4 is missing: {seq}f0004.{x}"), {}},
            GapRow{"APatternThatWouldStopBeforeLaterFiles", {"f0000", "f0001", "f0002", "f0009"}, {},
                   "'{seq}f%04d.{x}'", 1,
                   Refusal("{seq}f%04d.{x}: {frame}s 3-8 are missing: {seq}f0003.{x} to {seq}f0008.{x}"), {}},
            GapRow{"OneNumberTwice", {"f0001", "f1", "f0002"}, {}, "'{seq}f*.{x}'", 1,
                   Refusal("{seq}f*.{x}: {frame} 1 is given twice: {seq}f0001.{x} and {seq}f1.{x}"), {}},
            GapRow{"InAListInTheUsersOrder", {"f0001", "f0003", "f0004"}, {"seq/f0003.{x}", "seq/f0001.{x}", "seq/f0004.{x}"},
                   "'@{dir}list.txt'", 1, Refusal("@{dir}list.txt: {frame} 2 is missing: {seq}f0002.{x}"), {}},
            GapRow{"InFilesGivenOneByOne", {"f0001", "f0003"}, {}, "'{seq}f0001.{x}' '{seq}f0003.{x}'", 1,
                   Refusal("{frame} 2 is missing: {seq}f0002.{x}"), {}},
            GapRow{"InOneOfSeveralNumbers", {"shot1_f0001", "shot1_f0002", "shot2_f0001", "shot2_f0003"}, {},
                   "'{dir}seq'", 1, Refusal("{dir}seq: {frame} 2 is missing: {seq}shot2_f0002.{x}"), {}},
            GapRow{"StartNumberWithoutAPattern", {"f0001", "f0002"}, {}, "--start-number 1 '{seq}f0001.{x}' '{seq}f0002.{x}'",
                   2,
                   "mireltio-avi: error: --start-number is the number of a pattern's first file (as in f%04d.png), "
                   "and no argument is a pattern\n",
                   {}},
            GapRow{"AllowedThePatternGoesOn", {"f0001", "f0002", "f0004"}, {}, "--allow-gaps '{seq}f%04d.{x}'", 0,
                   "mireltio-avi: gaps allowed: {seq}f%04d.{x}: {frame} 3 is missing: {seq}f0003.{x}; going on with "
                   "the 3 {images} there are\n",
                   {"f0001", "f0002", "f0004"}},
            GapRow{"AllowedBothFilesOfANumberAreTaken", {"f0001", "f1", "f0002"}, {}, "--allow-gaps '{dir}seq'", 0,
                   "mireltio-avi: gaps allowed: {dir}seq: {frame} 1 is given twice: {seq}f0001.{x} and {seq}f1.{x}; "
                   "going on with the 3 {images} there are\n",
                   {"f0001", "f1", "f0002"}},
            GapRow{"NoneFromTheStartNumber", {"f0002", "f0003", "f0004"}, {}, "--start-number 3 '{seq}f%04d.{x}'", 0, "",
                   {"f0003", "f0004"}},
            GapRow{"NoneInAListOrderedByHandWithAFrameHeld", {"f0001", "f0002", "f0003"},
                   {"seq/f0002.{x}", "seq/f0001.{x}", "seq/f0003.{x}", "seq/f0001.{x}"}, "'@{dir}list.txt'", 0, "",
                   {"f0002", "f0001", "f0003", "f0001"}},
            GapRow{"NoneAmongOtherNamesAndNamesWithoutNumbers", {"f0001", "f0002", "g0007", "title"}, {}, "'{seq}*.{x}'", 0,
                   "", {"f0001", "f0002", "g0007", "title"}})),
    [](const auto& info) {
        const Command command = std::get<0>(info.param);
        return std::string(command == Command::Encode ? "Encode" : command == Command::Join ? "Join" : "Verify") + "_" +
               std::get<1>(info.param).name;
    });

// A farm's parts may be numbered by the first or the last frame they hold
// (part0000.avi, part0003.avi, ...) rather than one after another: a join
// takes them when the numbers go up by the parts' frames, and refuses them
// when a part is lost.
TEST(JoinSequences, PartsNumberedByTheirFramesAreWhole) {
    TempDir dir;
    const auto part = [&](const std::string& name, int first, int count) {
        const std::string file = dir.File(name);
        const CommandResult made = Tool("-q demo -o " + Quoted(file) + " --size 4x3 --frames 8 --first " +
                                        std::to_string(first) + " --count " + std::to_string(count));
        EXPECT_EQ(made.status, 0) << made.output;
        return file;
    };
    const std::string whole = dir.File("whole.avi");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(whole) + " --size 4x3 --frames 8").status, 0);
    std::filesystem::create_directories(dir.File("first"));
    std::filesystem::create_directories(dir.File("last"));
    part("first/part0000.avi", 0, 3), part("first/part0003.avi", 3, 3), part("first/part0006.avi", 6, 2);
    part("last/part0002.avi", 0, 3), part("last/part0005.avi", 3, 3), part("last/part0007.avi", 6, 2);
    for (const char* folder : {"first", "last"}) {
        SCOPED_TRACE(folder);
        const std::string out = dir.File(std::string(folder) + ".avi");
        const CommandResult run = Tool("-q join -o " + Quoted(out) + " " + Quoted(dir.File(folder)));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(ReadFile(out) == ReadFile(whole));
    }
    std::filesystem::remove(dir.File("first/part0003.avi"));
    const CommandResult lost = Tool("-q join -o " + Quoted(dir.File("lost.avi")) + " " + Quoted(dir.File("first")));
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.output, "mireltio-avi: error: " + dir.File("first") + ": parts 1-5 are missing: " +
                               dir.File("first/part0001.avi") + " to " + dir.File("first/part0005.avi") +
                               " (--allow-gaps goes on with the videos there are)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("lost.avi")));
}
