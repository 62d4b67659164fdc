// The command-line tool, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "support/Files.h"
#include "support/Readers.h"
#include "support/Sanitizers.h"
#include "support/BuiltFiles.h"

namespace {

// Runs the built command-line tool through the shell on files made in a temporary folder and
// judges it from outside: exit status, printed text, and what it leaves on disk. ToolTest gives a
// test its folder and a default output path. Most tests make a video with demo or small PPM
// images, often cut bytes off to imitate an interrupted write, run the command under test, then
// read the result back with Probe and DecodeRgb24 or compare it byte for byte. Wide cases are
// tables of rows fed to one parameterized body. SyncWatchedTool adds a preloaded library whose
// lines show the order of creates, syncs and renames.
CommandResult Tool(const std::string& args) {
    // Standard error is merged into standard output, so `output` holds what a terminal would show.
    // The arguments reach the shell as written: callers must wrap paths in Quoted, and a row that
    // leaves a wildcard bare has it expanded by the shell, not by the tool.
    return RunCommand(Quoted(built::kToolPath) + " " + args + " 2>&1");
}

// A binary PPM whose pixels all differ; returns its RGB bytes, top row first.
Bytes WritePpm(const std::string& path, int width, int height, int seed) {
    Bytes rgb;
    for (int i = 0; i < width * height; ++i) {
        // Red and blue wrap after 256 pixels and green then steps by 40, which keeps larger images
        // distinct. With seed 0, pixel 44 is (44, 0, 211) and pixel 300 is (44, 40, 211): green
        // alone tells them apart. The seed shifts red and green, so images of different seeds
        // differ too and a swapped frame shows.
        rgb.push_back(static_cast<unsigned char>(i + seed));
        rgb.push_back(static_cast<unsigned char>(i / 256 * 40 + seed * 3));
        rgb.push_back(static_cast<unsigned char>(255 - i));
    }
    std::ofstream out(path, std::ios::binary);
    // This header is 11 bytes for a size of two single digits, such as 8 by 6, and the pixels
    // follow at once. Tests that cut a file, or that quote its length in an expected message,
    // depend on exactly this layout.
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return rgb;
}

// Googletest builds a new fixture object for each test and each table row, so file names such as
// a.avi can be reused between tests without meeting each other.
class ToolTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialized from `dir`, so it must stay declared after it: members are initialized in the
    // order of their declaration.
    std::string video = dir.File("out.avi");
};

}  // namespace

// Checks the three options against what an independent reader finds, then checks that a second run
// gives equal bytes.
TEST_F(ToolTest, DemoWritesTheAskedVideoTheSameEachTime) {
    const CommandResult run = Tool("-q demo -o " + Quoted(video) + " --size 64x48 --frames 12 --fps 10");
    ASSERT_EQ(run.status, 0) << run.output;
    auto probe = Probe(video);
    EXPECT_EQ(probe["width"], "64");
    EXPECT_EQ(probe["height"], "48");
    EXPECT_EQ(probe["r_frame_rate"], "10/1");
    // The number of frames that ffprobe really decoded, not the one the header declares, so a
    // header that promises more than the file holds fails here.
    EXPECT_EQ(probe["nb_read_frames"], "12");
    EXPECT_EQ(DecodeMessages(video), "");

    // A second name, not a second write over the first: equal bytes then also show that the file
    // does not record its own path.
    const std::string again = dir.File("again.avi");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(again) + " --size 64x48 --frames 12 --fps 10").status, 0);
    EXPECT_TRUE(ReadFile(video) == ReadFile(again));
}

TEST_F(ToolTest, EncodeKeepsEveryPixelOfImagesInTheirOrder) {
    // A row of 13 pixels is 39 bytes, not a multiple of four, so the BMP made below has a padding
    // byte at the end of its rows. A padding byte taken for a pixel, or rows read in the wrong
    // order, would break the comparison.
    const int W = 13, H = 7;
    Bytes expected;
    std::string args;
    for (int k = 0; k < 3; ++k) {
        const std::string ppm = dir.File("frame" + std::to_string(k) + ".ppm");
        // Seeds 0, 50 and 100 make the three images differ, so the final comparison checks their
        // order as well as their pixels. The expected bytes come from the PPM even where the tool
        // is given the PNG or BMP made from it.
        const Bytes rgb = WritePpm(ppm, W, H, k * 50);
        expected.insert(expected.end(), rgb.begin(), rgb.end());
        std::string image = ppm;
        if (k == 1) {  // the same pixels as PNG and BMP (both lossless)
            image = dir.File("frame1.png");
            ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(ppm) + " " + Quoted(image)).status, 0);
        } else if (k == 2) {
            image = dir.File("frame2.bmp");
            ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(ppm) + " " + Quoted(image)).status, 0);
        }
        args += " " + Quoted(image);
    }
    const CommandResult run = Tool("-q encode --fps 5 -o " + Quoted(video) + args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Probe(video)["r_frame_rate"], "5/1");
    // One comparison covers the three frames: DecodeRgb24 gives them one after the other, top row
    // first, as `expected` was built.
    EXPECT_TRUE(DecodeRgb24(video) == expected);
}

// The same video is probed whole and then shortened, so the change of verdict and status comes
// from the missing bytes alone.
TEST_F(ToolTest, ProbeDescribesAGoodFileAndRejectsABrokenOne) {
    ASSERT_EQ(Tool("-q demo -o " + Quoted(video) + " --size 16x8 --frames 3").status, 0);
    const CommandResult good = Tool("probe " + Quoted(video));
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("16 x 8"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("consistent"), std::string::npos);

    Bytes bytes = ReadFile(video);
    // Three frames need an index of 8 + 3 × 16 = 56 bytes. Taking 20 away leaves 36 of them and
    // does not touch the frames, so the contradiction lies in the index and not in the pictures.
    bytes.resize(bytes.size() - 20);  // the index cut short
    const std::string cut = dir.File("cut.avi");
    WriteFile(cut, bytes);
    const CommandResult broken = Tool("probe " + Quoted(cut));
    EXPECT_NE(broken.status, 0);
    EXPECT_NE(broken.output.find("INCONSISTENT"), std::string::npos) << broken.output;
}

// One row for ToolFails: a command that must fail, with the text and the status it must fail with.
struct FailingRun {
    // Becomes a part of the test's name, so it must be letters, digits or underscores and unique
    // within the table.
    const char* name;
    std::string args;  // {dir} stands for the test's directory
    // Searched for anywhere in the output after {dir} is expanded in it. A row that ends it with a
    // line break also pins the end of the line, so that nothing may follow the text.
    std::string message;
    int status;  // 1 a failure, 2 a wrong command line
};

// Joins the fixture's folder with a row from the table, which the body reads through GetParam().
class ToolFails : public ToolTest, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(ToolFails, WithOneClearLineAndNonZeroStatus) {
    // Replaces {dir} until none is left. The path from dir.File("") ends in a slash, so rows write
    // the file name straight after the mark: {dir}a.avi. Rows are built before a test has its
    // folder, which is why they can't hold the real path.
    const auto expand = [&](std::string text) {
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.File(""));
        return text;
    };
    const std::string args = expand(GetParam().args);
    // The input files are made for all rows, whether a row names them or not. The two sizes, 4x4
    // and 5x4, serve the row that mixes them, and the text file with an image's extension the one
    // that must fail on content.
    WritePpm(dir.File("small.ppm"), 4, 4, 0);
    WritePpm(dir.File("big.ppm"), 5, 4, 0);
    std::ofstream(dir.File("text.png")) << "not an image";
    const CommandResult run = Tool(args);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_NE(run.output.find(expand(GetParam().message)), std::string::npos) << run.output;
    // The tool's own word is one line, the last, after what the module
    // reported; a wrong command line gets nothing else.
    ASSERT_TRUE(run.output.ends_with("\n")) << run.output;
    // Starts the search one character before the final line break, so it finds the break that ends
    // the line before. If there is none, the output is a single line and `last` begins at 0. The
    // assertion above guarantees that the final break exists.
    const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2);
    const std::string last = run.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_TRUE(last.starts_with("mireltio-avi: error: ")) << run.output;
    // The first place where the tool's prefix stands must be the start of the last line, which
    // means that the tool spoke once. Lines before it may come from the module, whose prefix is
    // different.
    EXPECT_EQ(run.output.find("mireltio-avi: "), run.output.size() - last.size()) << run.output;
    // A wrong command line is found before the module has anything to report, so the last line
    // must be the entire output.
    if (GetParam().status == 2) {
        EXPECT_EQ(last, run.output);
    }
}

// Status 2 rows are mistakes that can be seen in the command line itself; status 1 rows fail on
// what the tool meets when it runs, such as a file, an image or the module. A new row needs its
// status chosen by that difference. Two rows share one command on purpose: one checks the module's
// report, the other the tool's explanation of it.
INSTANTIATE_TEST_SUITE_P(
    Runs, ToolFails,
    ::testing::Values(
        FailingRun{"MissingModule", "--module {dir}nothing.so demo -o {dir}a.avi --frames 1",
                   "mireltio-avi: error: cannot load {dir}nothing.so: no such file (keep Mireltio_AVI.so in the tool's "
                   "folder, or give --module PATH)\n", 1},
        FailingRun{"BadSize", "demo -o {dir}a.avi --size 64by48", "bad --size '64by48'", 2},
        FailingRun{"RefusedRate", "-q demo -o {dir}a.avi --size 8x8 --frames 2 --fps 2000000",
                   "Mireltio_AVI:  - invalid frame rate\nmireltio-avi: error: the module refused a stream of 2 frames "
                   "of 8x8 at 2e+06 fps into {dir}a.avi: its report above says why\n", 1},
        FailingRun{"NoRate", "demo -o {dir}a.avi --fps 0", "bad --fps '0': the rate must be more than 0", 2},
        FailingRun{"BadRate", "demo -o {dir}a.avi --fps 30/0", "bad --fps '30/0'", 2},
        FailingRun{"ImageOfAnotherSize", "-q encode -o {dir}a.avi {dir}small.ppm {dir}big.ppm",
                   "big.ppm is 5x4, the video is 4x4", 1},
        FailingRun{"UnreadableImage", "-q encode -o {dir}a.avi {dir}text.png", "cannot read", 1},
        FailingRun{"UnwritableOutput", "-q demo -o {dir}no/such/dir/a.avi --size 8x8 --frames 1",
                   "Mireltio_AVI:  - file cannot be opened", 1},
        FailingRun{"UnwritableOutputSaysWhy", "-q demo -o {dir}no/such/dir/a.avi --size 8x8 --frames 1",
                   "no/such/dir/a.avi: no such folder {dir}no/such/dir\n", 1},
        FailingRun{"OutputIsAFolder", "-q demo -o {dir} --size 8x8 --frames 1",
                   "/: it is a folder\n", 1},
        FailingRun{"ProbeDirectory", "probe {dir}", "it is a directory", 1},
        FailingRun{"NoCommand", "", "give a command: demo, encode, probe, repair, join and verify", 2},
        FailingRun{"MissingOutput", "encode {dir}small.ppm", "encode needs -o FILE, the video to write", 2},
        FailingRun{"MissingArgument", "probe", "probe needs the AVI file", 2},
        FailingRun{"MissingImages", "encode -o {dir}a.avi", "encode needs its images", 2},
        FailingRun{"MissingValue", "demo -o", "-o needs a value", 2},
        FailingRun{"OptionGivenTwice", "demo -o {dir}a.avi -o {dir}b.avi", "-o is given more than once", 2},
        FailingRun{"ArgumentTooMany", "probe {dir}a.avi {dir}b.avi", "'{dir}b.avi' is not an argument of probe", 2},
        FailingRun{"OptionBeforeItsCommand", "--frames 3 demo", "--frames is an option of demo: give it after demo", 2},
        FailingRun{"FlagWithAValue", "--quiet=maybe demo", "--quiet takes no value", 2},
        FailingRun{"UnknownProgress", "--progress loud demo", "--progress must be auto, bar, lines, json or none, "
                                                              "not 'loud'", 2},
        FailingRun{"FramesNotANumber", "demo -o {dir}a.avi --frames abc", "--frames must be a whole number, not 'abc'",
                   2},
        FailingRun{"UnknownOption", "demo --colour red", "unknown option --colour of demo", 2},
        FailingRun{"NoJobs", "demo -o {dir}a.avi --jobs 0", "--jobs must be a whole number from 1 to 1024, not 0", 2},
        FailingRun{"MissingImage", "encode -o {dir}a.avi {dir}none.png", "no such file: {dir}none.png", 1},
        FailingRun{"UnknownCommand", "bogus", "unknown command 'bogus': the commands are demo, encode, probe, repair, "
                                              "join and verify", 2},
        FailingRun{"CountOfNoFrame", "demo -o {dir}a.avi --count 0", "--count must be from 1 to 250", 2},
        FailingRun{"EmptyOutputName", "demo -o \"\"", "-o names no file", 2},
        FailingRun{"NameEndingInAQuote", "encode -o {dir}a.avi '{dir}my frames\"'",
                   "no such file: {dir}my frames\" (a backslash before a closing quote", 1},
        FailingRun{"WildcardInAFolder", "encode -o {dir}a.avi '{dir}fram*/f1.png'",
                   "no such file: {dir}fram*/f1.png (* and ? stand only in the last part of a path: {dir}fram*/ is "
                   "taken as it is written; name the folder itself)", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, HelpForTheToolAndEachCommand) {
    // The form with a slash is quoted because an unquoted /? is a shell wildcard, which would
    // become the name of any one-letter entry in the root folder.
    for (const char* args : {"--help", "help", "-?", "'/?'", "demo --help", "encode --help", "probe --help",
                             "repair --help", "join --help"}) {
        const CommandResult run = Tool(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_NE(run.output.find("Usage: mireltio-avi"), std::string::npos) << args << ": " << run.output;
    }
    // After a command, /? and -? give that command's help, as --help does.
    for (const char* args : {"encode '/?'", "join -?", "repair '/?'"}) {
        const CommandResult run = Tool(args);
        EXPECT_EQ(run.status, 0) << args;
        // The word before the first space is the command: "join -?" gives "join". Finding it right
        // after the tool's name in the usage line proves that this is the command's own help and
        // not the general one.
        const std::string command = std::string(args).substr(0, std::string(args).find(' '));
        EXPECT_NE(run.output.find("Usage: mireltio-avi " + command), std::string::npos) << args << ": " << run.output;
    }
    for (const char* args : {"--version", "-V"}) {
        const CommandResult run = Tool(args);
        EXPECT_EQ(run.status, 0) << args;
        // The whole output is compared, so a new version number has to be changed here too.
        EXPECT_EQ(run.output, "mireltio-avi 2.7.1.1\n") << args;
    }
    // Not a question of help: a missing file must give the one error line and nothing more, with
    // no usage text around it.
    const CommandResult missing = Tool("probe " + Quoted(dir.File("none.avi")));
    EXPECT_EQ(missing.output, "mireltio-avi: error: cannot read " + dir.File("none.avi") + ": no such file\n");
}

// An export cut short, as a killed host leaves it: probe names the repair,
// repair restores the whole frames and then finds nothing to do; what it
// refuses it leaves as it was.
TEST_F(ToolTest, RepairRestoresACutShortExportAndRefusesOtherFiles) {
    // Videos of 16 pixels in width have rows of 48 bytes, a multiple of four, so a frame's size
    // below needs no term for padding.
    ASSERT_EQ(Tool("-q demo -o " + Quoted(video) + " --size 16x8 --frames 5").status, 0);
    const Bytes complete = ReadFile(video);
    // A chunk header of 8 bytes and 8 rows of 16 pixels at 3 bytes: 392 bytes. The frames begin at
    // byte 224, so the frame with index k starts at 224 + 392 × k.
    const std::size_t frameChunk = 8 + 16 * 3 * 8;
    const std::string cut = dir.File("cut.avi");
    // Writes the first `size` bytes of `bytes`. The size must not exceed their number, since the
    // range is formed without a check.
    auto write = [](const std::string& file, const Bytes& bytes, std::size_t size) {
        WriteFile(file, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    };
    // 224 + 3 × 392 + 100 = 1500 bytes. The third frame ends at byte 1400, so 100 bytes of the
    // fourth remain, which repair has to drop.
    write(cut, complete, 224 + 3 * frameChunk + 100);  // three whole frames and a part of the fourth

    const CommandResult probe = Tool("probe " + Quoted(cut));
    EXPECT_EQ(probe.status, 1);
    EXPECT_NE(probe.output.find("3 whole frames; mireltio-avi repair " + cut + " restores them"), std::string::npos)
        << probe.output;
    // A name that the shell would split is quoted in the hint, ready to be typed.
    const std::string spaced = dir.File("cut short.avi");
    std::filesystem::copy_file(cut, spaced);
    EXPECT_NE(Tool("probe " + Quoted(spaced)).output.find("mireltio-avi repair '" + spaced + "' restores them"),
              std::string::npos);

    const CommandResult repaired = Tool("repair " + Quoted(cut));
    EXPECT_EQ(repaired.status, 0) << repaired.output;
    // Compared whole, to show that a repair prints one line and that it counts the frames kept,
    // without the partial fourth.
    EXPECT_EQ(repaired.output, cut + ": repaired: 3 whole frames kept\n");
    EXPECT_EQ(Tool("probe " + Quoted(cut)).status, 0);
    EXPECT_EQ(Probe(cut)["nb_read_frames"], "3");
    const Bytes all = DecodeRgb24(video);
    ASSERT_EQ(all.size(), 5u * 16 * 8 * 3);
    // Repair must keep the pixels and not just the count: the first 3 × 384 = 1152 bytes of the
    // complete video's 1920 are the three frames that were whole.
    EXPECT_TRUE(DecodeRgb24(cut) == Bytes(all.begin(), all.begin() + 3 * 16 * 8 * 3));

    // Taken after the first repair, so that the second one can be shown to leave the file's bytes
    // alone, not merely to say so.
    const Bytes after = ReadFile(cut);
    const CommandResult again = Tool("repair " + Quoted(cut));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, cut + ": nothing to repair\n");
    EXPECT_TRUE(ReadFile(cut) == after);

    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "not a video";
    const std::string header = dir.File("header.avi");
    // 100 bytes are less than the 224 of the header, so no frame can have begun.
    write(header, complete, 100);
    // The text literals have different lengths but decay to const char* inside std::pair, which
    // gives both elements one type, as a braced list in a for loop needs.
    for (const auto& [file, reason] : {std::pair{text, "is not an AVI file"},
                                       std::pair{header, "ends inside its header (100 bytes): no frame can be kept"}}) {
        const Bytes before = ReadFile(file);
        const CommandResult refused = Tool("repair " + Quoted(file));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "mireltio-avi: error: " + file + " " + reason + "\n");
        // Refusing is not enough: the file must also come through unchanged, because repair works
        // on the user's own file in place.
        EXPECT_TRUE(ReadFile(file) == before);
    }
}

// --- Frames prepared ahead --------------------------------------------------------

// The same video, byte for byte, whatever the number of threads preparing it.
TEST_F(ToolTest, TheVideoIsTheSameWhateverTheJobs) {
    std::string images;
    Bytes expected;
    // Seven images against up to 16 jobs below, so there are runs with more workers than frames.
    // The seeds 0, 3, 6 and so on make a frame out of its place visible.
    for (int k = 0; k < 7; ++k) {
        const std::string ppm = dir.File("f" + std::to_string(k) + ".ppm");
        const Bytes rgb = WritePpm(ppm, 10, 6, 3 * k);
        expected.insert(expected.end(), rgb.begin(), rgb.end());
        images += " " + Quoted(ppm);
    }
    // Each command lacks its -o and --jobs, which the loop adds. Its name starts the output names,
    // so the encode run with 16 jobs writes encode16.avi, the file decoded at the end.
    const struct {
        const char* name;
        std::string args;
    } commands[] = {{"demo", "demo --size 40x30 --frames 9"}, {"encode", "encode" + images}};
    for (const auto& command : commands) {
        const std::string first = dir.File(std::string(command.name) + "1.avi");
        // One job is the reference for the others: with it the frames are prepared by a single
        // worker.
        ASSERT_EQ(Tool("-q " + command.args + " --jobs 1 -o " + Quoted(first)).status, 0);
        for (int jobs : {2, 3, 16}) {
            const std::string other = dir.File(std::string(command.name) + std::to_string(jobs) + ".avi");
            ASSERT_EQ(Tool("-q " + command.args + " --jobs " + std::to_string(jobs) + " -o " + Quoted(other)).status, 0);
            EXPECT_TRUE(ReadFile(other) == ReadFile(first)) << command.name << " with " << jobs << " jobs";
        }
    }
    // Equal files could still be equally wrong. Decoding one of the encoded ones and comparing it
    // with the source pixels settles all of them, since they were found identical above.
    EXPECT_TRUE(DecodeRgb24(dir.File("encode16.avi")) == expected);
}

// An image that is none is refused before anything is written; one whose
// pixels are cut short, which only decoding finds, stops the export there,
// however many images after it the workers had in hand: the frames before
// it stay.
TEST_F(ToolTest, AnUnreadableImageStopsTheExportThereWhateverTheJobs) {
    std::string images;
    Bytes expected;
    for (int k = 0; k < 12; ++k) {
        const std::string file = dir.File("f" + std::to_string(k) + ".ppm");
        const Bytes rgb = WritePpm(file, 8, 4, k);
        // Only frames 0 to 3 are expected: f4.ppm is the one damaged later, and nothing from it or
        // after it may reach the video.
        if (k < 4) expected.insert(expected.end(), rgb.begin(), rgb.end());
        images += " " + Quoted(file);
    }
    const std::string none = dir.File("none.png");
    std::ofstream(none) << "not an image";
    // The bad file is given last, after twelve good images. That the video does not even exist
    // afterwards shows that the inputs are looked at before the output is created.
    const CommandResult refused = Tool("-q encode -o " + Quoted(video) + images + " " + Quoted(none));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "mireltio-avi: error: cannot read " + none + ": not an image in a format that encode "
                              "reads\n");
    EXPECT_FALSE(std::filesystem::exists(video));

    Bytes cut = ReadFile(dir.File("f4.ppm"));
    // An 8x4 image is 11 + 96 = 107 bytes and keeps 97 here. Its header still reads well, so the
    // check before the export passes it and the decoder is the one to find the missing pixels.
    cut.resize(cut.size() - 10);
    WriteFile(dir.File("f4.ppm"), cut);
    for (int jobs : {1, 2, 8}) {
        // Without this, the video left by the previous count of jobs would be in the output's
        // place, and the tool would ask for -y instead of exporting.
        std::filesystem::remove(video);
        const CommandResult run = Tool("-q encode --jobs " + std::to_string(jobs) + " -o " + Quoted(video) + images);
        EXPECT_EQ(run.status, 1) << jobs << " jobs";
        EXPECT_NE(run.output.find("mireltio-avi: error: cannot read " + dir.File("f4.ppm") + ": "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("; " + video + " holds the 4 frames exported before, a whole video\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(Probe(video)["nb_read_frames"], "4") << jobs << " jobs";
        // With eight workers, images after the fifth may be decoded before its failure is known.
        // The frames must still end at the fourth, the same as with one worker.
        EXPECT_TRUE(DecodeRgb24(video) == expected) << jobs << " jobs";
    }
}

// --- Hostile images and outputs ------------------------------------------------------

struct CutImage {
    // The row's name in the test list. It differs from the extension where one format has two
    // rows, as TGA does with and without run-length packing.
    const char* name;
    const char* extension;
    const char* ffmpegOptions;  // how ffmpeg writes the format
    int tenthsKept = 6;         // of the file: past its header, which is read before anything is written
};

// Takes one image format per row, so a decoder that tolerates missing data is named by the test
// that fails.
class CutShortImage : public ToolTest, public ::testing::WithParamInterface<CutImage> {};

// Two good frames, then an image of the format cut short: the export stops at
// it naming the file, and keeps the two frames as a valid video.
TEST_P(CutShortImage, IsRefusedAndTheFramesBeforeItKept) {
    const CutImage& c = GetParam();
    const int W = 24, H = 10;
    Bytes expected;
    std::string args;
    for (int k = 0; k < 2; ++k) {
        // The two good images are PPM whatever the row's format, so their pixels are known exactly
        // and a failure can be laid on the cut image.
        const std::string ppm = dir.File("good" + std::to_string(k) + ".ppm");
        const Bytes rgb = WritePpm(ppm, W, H, 10 + k);
        expected.insert(expected.end(), rgb.begin(), rgb.end());
        args += " " + Quoted(ppm);
    }
    const std::string full = dir.File(std::string("full.") + c.extension);
    // The image to be cut is made from good0.ppm and so has the video's size. The tool therefore
    // can't refuse it for its dimensions before it gets to the missing data.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(dir.File("good0.ppm")) + " " + c.ffmpegOptions +
                         " " + Quoted(full)).status, 0);
    const Bytes bytes = ReadFile(full);
    const std::string cut = dir.File(std::string("cut.") + c.extension);
    // Whole-number arithmetic rounds down: at 6 tenths a file of 733 bytes keeps 4398 / 10 = 439.
    // Multiplying before dividing matters, as c.tenthsKept / 10 alone would be 0.
    WriteFile(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * c.tenthsKept / 10)));

    const CommandResult run = Tool("-q encode -o " + Quoted(video) + args + " " + Quoted(cut));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("mireltio-avi: error: cannot read " + cut + ": "), std::string::npos) << run.output;
    EXPECT_EQ(Probe(video)["nb_read_frames"], "2");
    // Stopping early must still close the video properly: the decoder has to read it without a
    // message.
    EXPECT_EQ(DecodeMessages(video), "");
    EXPECT_TRUE(DecodeRgb24(video) == expected);
}

// JPEG keeps nine tenths because its tables fill much of so small a file; the cut has to fall in
// the picture data and not in the header. A format added here needs the same care.
INSTANTIATE_TEST_SUITE_P(Formats, CutShortImage,
                         ::testing::Values(CutImage{"Bmp", "bmp", ""}, CutImage{"TgaRle", "tga", ""},
                                           CutImage{"TgaPlain", "tga", "-rle 0"}, CutImage{"Ppm", "ppm", ""},
                                           CutImage{"Pgm", "pgm", "-pix_fmt gray"}, CutImage{"Png", "png", ""},
                                           CutImage{"Jpeg", "jpg", "", 9}, CutImage{"Gif", "gif", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The error must come from comparing the header with the file's length, not from trying to
// allocate or read the claimed two gigabytes.
TEST_F(ToolTest, ImageHeaderClaimingMoreThanItsFileIsRefusedAtOnce) {
    const std::string huge = dir.File("huge.ppm");
    // The header takes 19 bytes and 100 bytes of filler follow, 119 in all. The claim is 26000 ×
    // 26000 × 3 + 19 = 2028000019 bytes. These are the two numbers in the expected message.
    std::ofstream(huge, std::ios::binary) << "P6\n26000 26000\n255\n" << std::string(100, 'x');
    const CommandResult run = Tool("-q encode -o " + Quoted(video) + " " + Quoted(huge));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("the file ends before its pixels do (119 of 2028000019 bytes)"), std::string::npos)
        << run.output;
    EXPECT_LT(std::filesystem::file_size(video), 1000u);  // a header and an empty index, no frame
}

// An output that is an input, by any name, or the module: refused before
// anything is opened, the file left as it was.
TEST_F(ToolTest, NeverWritesOverAnInputOrTheModule) {
    const std::string image = dir.File("a.ppm");
    WritePpm(image, 4, 4, 0);
    const std::string link = dir.File("link.ppm");
    // A second name for the same file. Comparing the two paths as text would miss it, and opening
    // the link for writing would destroy the image.
    std::filesystem::create_symlink(image, link);
    const std::string module = dir.File("module.so");
    // A copy stands in as the module, so that a tool which did write over it could not damage the
    // one that the other tests load.
    std::filesystem::copy_file(built::kModuleFile, module);
    // A row holds the arguments, the text expected, and the file that must survive. In the
    // symlink's row that file is the image behind the link.
    const struct {
        std::string args, message, file;
    } cases[] = {
        {"encode -o " + Quoted(image) + " " + Quoted(image), "the output " + image + " is the input image", image},
        {"encode -o " + Quoted(link) + " " + Quoted(image), "the output " + link + " is the input image", image},
        {"--module " + Quoted(module) + " demo --frames 1 -o " + Quoted(module), "is the module itself", module},
    };
    for (const auto& c : cases) {
        const Bytes before = ReadFile(c.file);
        const CommandResult run = Tool("-q " + c.args);
        // Status 2, because the conflict lies in the command line: repeating the command can't
        // succeed.
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_TRUE(ReadFile(c.file) == before) << c.args;
    }
}

TEST_F(ToolTest, OptionsAfterTheCommandAndRatesAsRatios) {
    // Besides the rate, this puts --quiet after the command, where other tests give -q before it.
    // The file keeps whole microseconds per frame, so the rate read back is 1000000/33366, which
    // reduces to 500000/16683 and not to 30000/1001.
    const CommandResult run = Tool("demo --quiet -o " + Quoted(video) + " --size 8x4 --frames 2 --fps 30000/1001");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");  // quiet: no summary
    // 1,000,000 / 29.97 truncated: 33,366 µs per frame.
    EXPECT_EQ(Probe(video)["r_frame_rate"], "500000/16683");
}

TEST_F(ToolTest, SummaryGoesToStandardErrorSoThatStandardOutputCanBeTheVideo) {
    const std::string a = dir.File("a.ppm"), b = dir.File("b.ppm"), err = dir.File("err.txt");
    WritePpm(a, 6, 4, 1);
    WritePpm(b, 6, 4, 2);
    // Runs the tool without the Tool helper, which would merge standard error into standard
    // output. Here the two go to different files, since a single line of text in the first would
    // corrupt the video.
    const CommandResult run = RunCommand(Quoted(built::kToolPath) + " encode -o /dev/stdout " + Quoted(a) + " " +
                                         Quoted(b) + " > " + Quoted(video) + " 2> " + Quoted(err));
    EXPECT_EQ(run.status, 0);
    // The video was written through a redirected standard output, so its frame count shows whether
    // a file that the shell opened is finished like any other.
    EXPECT_EQ(Probe(video)["nb_read_frames"], "2");
    EXPECT_EQ(DecodeMessages(video), "");
    const Bytes said = ReadFile(err);
    // Standard error, no terminal, has the progress as lines (its last at
    // the end), then the summary.
    const std::string text(said.begin(), said.end());
    // regex_match needs the whole text to fit, so an extra line fails. Only the measured speed is
    // left open; the 25 fps is the rate used when no --fps is given.
    EXPECT_TRUE(std::regex_match(text, std::regex("frame 2/2 100\\.0% [0-9.]+ fps eta 0 s\n"
                                                  "wrote /dev/stdout: 2 frames of 6x4 at 25 fps\n")))
        << text;
}

// Covers an allocation that fails after the output has been created: the tool must report it and
// still close the file.
TEST_F(ToolTest, FramesTooLargeForMemoryEndInOneLineAndAValidFile) {
    // Under a sanitizer the process would fail to start within the limit and say nothing about the
    // tool, so the test is skipped and not failed.
    if (!CanLimitMemory()) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
    // 20,000 × 20,000 frames need 1.6 GB for the map alone: under a limit of
    // 1.5 GB of address space the export fails cleanly.
    const CommandResult run = RunCommand("ulimit -v 1500000; " + Quoted(built::kToolPath) + " -q demo -o " +
                                         Quoted(video) + " --size 20000x20000 --frames 1 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "mireltio-avi: error: out of memory for frames of 20000x20000\n");
    EXPECT_EQ(Tool("probe " + Quoted(video)).status, 0);  // closed: a valid video of no frame
}

// --- What reaches the device ------------------------------------------------------

namespace {

// The tool with the stand-in for fsync preloaded: `error` makes every sync
// fail, or with `failAt` only that one (the first is 1).
CommandResult SyncWatchedTool(const std::string& args, int error = 0, int failAt = 0) {
    // Zero leaves a variable out, so with both at 0 the library only reports the calls.
    // SyncWatchedTool(args, EIO, 2) gives SYNC_SHIM_ERRNO=5 SYNC_SHIM_FAIL_AT=2 on Linux. The ASan
    // option is needed because its runtime otherwise stops a program in which another library was
    // loaded before it.
    const std::string env = std::string(error ? "SYNC_SHIM_ERRNO=" + std::to_string(error) + " " : "") +
                            (failAt ? "SYNC_SHIM_FAIL_AT=" + std::to_string(failAt) + " " : "") +
                            "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + Quoted(built::kSyncShim) + " ";
    // The assignments come before the command, so they hold for this one process and do not leak
    // into later runs.
    return RunCommand(env + Quoted(built::kToolPath) + " " + args + " 2>&1");
}

// The tool's own lines of `output`, without the stand-in's and the module's.
std::string ToolLines(const std::string& output) {
    std::string lines;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find('\n', at);
        // Keeps the line break with the line, so callers can compare against text that ends in
        // one. A last line without a break is taken as it is, and `at` then moves to the end to
        // stop the loop.
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.starts_with("mireltio-avi: ")) lines += line;
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// One row for CloseSync: how syncs answer, and whether the output has to replace a file.
struct SyncRow {
    const char* name;
    int error;      // of every sync; 0: they succeed
    bool existing;  // the output is there before: the video is written beside it, then renamed over it
    int status;
    const char* says;  // a text that the output holds
};

// Checks the order of events through the preloaded library's report, since a file looks the same
// whether or not it was synced.
class CloseSync : public ToolTest, public ::testing::WithParamInterface<SyncRow> {};

}  // namespace

TEST_P(CloseSync, TheCloseAnswersOnceTheFileIsOnTheDevice) {
    const SyncRow& row = GetParam();
    const Bytes old(10, 'x');
    // Ten bytes of text are enough to force the path that writes beside the old file. They are not
    // a video, but the command carries -y, which allows replacing them.
    if (row.existing) WriteFile(video, old);
    const CommandResult run =
        SyncWatchedTool("demo -y -o " + Quoted(video) + " --size 8x6 --frames 3 --jobs 1", row.error);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
    // For a replacement, the file that is created and synced is out.partial.avi; the final name
    // appears only in the rename.
    const std::string written = row.existing ? dir.File("out.partial.avi") : video;
    const std::string folder = std::filesystem::path(video).parent_path().string();
    // The new file's name is on the device before anything is promised in
    // it: its folder is synced once it is made, before the file's own sync.
    const std::size_t made = run.output.find("create: " + written + "\n");
    const std::size_t named = run.output.find("sync: " + folder + "\n", made);
    // The last sync of the file, searched from the end, because an export may sync it more than
    // once and only the final one covers everything written.
    const std::size_t synced = run.output.rfind("sync: " + written + "\n");
    ASSERT_NE(made, std::string::npos) << run.output;
    // A position that was not found is npos, the largest value. A missing folder sync thus makes
    // the left side too large and fails here, while a missing file sync fails in the next
    // comparison, where it stands on the left.
    EXPECT_LT(named, synced) << run.output;
    // The summary follows the close's answer, which follows the sync.
    EXPECT_LT(synced, run.output.find("wrote " + video)) << run.output;
    EXPECT_EQ(Probe(video)["nb_read_frames"], "3");
    if (row.existing) {
        // The rename that puts the finished video in the old one's place, then its folder's sync.
        const std::size_t renamed = run.output.find("rename: " + written + " -> " + video + "\n");
        // Renaming before the sync could leave the good old video replaced by one that is not on
        // the device yet. A missing rename passes this line as npos, but the search that starts
        // from it below then finds nothing and fails.
        EXPECT_LT(synced, renamed) << run.output;
        EXPECT_NE(run.output.find("sync: " + folder + "\n", renamed), std::string::npos) << run.output;
    }
    // Holds for both kinds of row: a new file is written under its own name, and a replacement's
    // temporary file has been renamed away.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.partial.avi")));
}

// The EINVAL row imitates a file system that does not support syncing. There is nothing to wait
// for on it, so the export counts as a success, unlike the EIO failures further down.
INSTANTIATE_TEST_SUITE_P(
    Syncs, CloseSync,
    ::testing::Values(SyncRow{"NewFileAndItsFolder", 0, false, 0, "wrote "},
                      SyncRow{"ExistingFileReplaced", 0, true, 0, "wrote "},
                      SyncRow{"NoSyncOnThisDeviceIsNoFailure", EINVAL, false, 0, "wrote "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, RepairSyncsBeforeItAnswers) {
    ASSERT_EQ(Tool("-q demo -o " + Quoted(video) + " --size 8x6 --frames 4").status, 0);
    Bytes cut = ReadFile(video);
    // The index of 4 frames is 8 + 4 × 16 = 72 bytes. Losing 30 of them leaves the four frames
    // whole, hence the count in the answer.
    cut.resize(cut.size() - 30);  // the index cut short
    WriteFile(video, cut);
    const CommandResult repaired = SyncWatchedTool("repair " + Quoted(video));
    EXPECT_EQ(repaired.status, 0) << repaired.output;
    // The first thing seen is a sync of the video and the last before the answer is another one,
    // so the repaired state is on the device before the tool says that it is.
    EXPECT_TRUE(repaired.output.starts_with("sync: " + video + "\n")) << repaired.output;
    EXPECT_TRUE(repaired.output.ends_with("sync: " + video + "\n" + video + ": repaired: 4 whole frames kept\n"))
        << repaired.output;
}

namespace {

// What is in the output's place before the command: nothing, a finished
// video of 3 frames (out.avi), a list of hashes (out.md5), or an export cut
// short (out.avi, for repair).
enum class Before { Nothing, Video, List, CutShort };
// What the command leaves of the file the row names: none, the file as it
// was, or one (what the device holds of it being unknown).
enum class After { Absent, AsItWas, Present };

// One row for FailingSync: a starting state, a command, which of its syncs fails, and what must
// remain afterwards.
struct FailingSyncRow {
    const char* name;
    Before before;
    const char* args;  // {dir}: the test's folder; a.avi and b.avi are finished videos, f0 to f3.ppm images (f2 cut)
    int failAt;        // the sync that fails, the first being 1
    const char* line;  // the tool's one line; {dir} as in args
    const char* file;  // in the test's folder, what `after` is about
    After after;
};

// The failing call is chosen by its number, so rows depend on how many syncs an operation makes
// and in what order. A change to that order in the tool means renumbering rows here.
class FailingSync : public ToolTest, public ::testing::WithParamInterface<FailingSyncRow> {};

}  // namespace

// The N-th sync of each operation fails: one line that never says the file
// is whole or that another run makes it so, status 1, the sync never tried
// again, a file beside a replacement removed and the old one as it was.
TEST_P(FailingSync, IsFinalForThatFile) {
    const FailingSyncRow& row = GetParam();
    const auto expand = [&](std::string text) {
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.File(""));
        return text;
    };
    // The preparations use the plain Tool, outside the preloaded library, so their syncs can't
    // fail and are not counted: number 1 is the first of the row's own command.
    for (const char* part : {"a.avi", "b.avi"})
        ASSERT_EQ(Tool("-q demo -o " + Quoted(dir.File(part)) + " --size 8x6 --frames 2").status, 0);
    for (int k = 0; k < 4; ++k) WritePpm(dir.File("f" + std::to_string(k) + ".ppm"), 8, 6, k);
    Bytes cut = ReadFile(dir.File("f2.ppm"));
    // An 8x6 image is 11 + 144 = 155 bytes, and half of it, rounded down, is 77. Rows that encode
    // the images expect exactly these two numbers in their message.
    cut.resize(cut.size() / 2);
    WriteFile(dir.File("f2.ppm"), cut);
    const std::string out = dir.File("out.avi");
    switch (row.before) {
        case Before::Nothing: break;
        case Before::Video: ASSERT_EQ(Tool("-q demo -o " + Quoted(out) + " --size 8x6 --frames 3").status, 0); break;
        case Before::List:
            // Made from b.avi, while the row that replaces the list verifies a.avi with other
            // options of content, so the old list is a real one and its bytes can be compared
            // afterwards.
            ASSERT_EQ(Tool("-q verify " + Quoted(dir.File("b.avi")) + " --hashes " + Quoted(dir.File("out.md5"))).status, 0);
            break;
        case Before::CutShort: {
            ASSERT_EQ(Tool("-q demo -o " + Quoted(out) + " --size 8x6 --frames 3").status, 0);
            Bytes video = ReadFile(out);
            // A frame of 8x6 takes 8 + 144 = 152 bytes and the index 56. Taking 106 bytes off 224
            // + 3 × 152 + 56 = 736 leaves 630: two whole frames, which end at 528, and 102 bytes
            // of the third.
            video.resize(video.size() - 56 - 50);  // the index and a part of the last frame
            WriteFile(out, video);
            break;
        }
    }
    const std::string file = dir.File(row.file);
    // Remembered before the command runs, because rows start both with and without this file.
    const bool existed = std::filesystem::exists(file);
    const Bytes before = existed ? ReadFile(file) : Bytes{};

    const CommandResult run = SyncWatchedTool(expand(row.args), EIO, row.failAt);
    EXPECT_EQ(run.status, 1) << run.output;
    // Equality with a single line also rules out a second message, such as a success summary after
    // the failure. ToolLines drops the lines of the library and the module, which are expected
    // here.
    EXPECT_EQ(ToolLines(run.output), "mireltio-avi: error: " + expand(row.line) + "\n") << run.output;
    // The sync that failed, and no other of that file after it.
    std::size_t at = 0;
    for (int k = 0; k < row.failAt; ++k) {
        // Walks to the failing call: each round finds the next report and steps over its
        // 6-character prefix, leaving `at` on the path. A command with fewer syncs than the row
        // says is a failure of the row, not a pass.
        at = run.output.find("sync: ", at);
        ASSERT_NE(at, std::string::npos) << "fewer syncs than " << row.failAt << ":\n" << run.output;
        at += 6;
    }
    const std::string failed = run.output.substr(at, run.output.find('\n', at) - at);
    // After a failed sync the system may drop the unsaved data and let the next sync succeed, so
    // trying again could report a success that is false. The search starts past the failed call's
    // own prefix and so can't find that call itself.
    EXPECT_EQ(run.output.find("sync: " + failed + "\n", at), std::string::npos) << "synced again:\n" << run.output;

    switch (row.after) {
        case After::Absent: EXPECT_FALSE(std::filesystem::exists(file)) << run.output; break;
        case After::AsItWas:
            // Guards the row itself: without a file there at the start, "as it was" would compare
            // nothing.
            ASSERT_TRUE(existed);
            EXPECT_TRUE(ReadFile(file) == before) << run.output;
            break;
        case After::Present: EXPECT_TRUE(std::filesystem::exists(file)) << run.output; break;
    }
    // Whichever step failed, the temporary file beside a replacement must be gone, both for videos
    // and for hash lists.
    for (const char* beside : {"out.partial.avi", "out.partial.md5"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(beside))) << beside << " was left:\n" << run.output;
}

// The ending for a file that stays with unknown contents. `file` must be a string literal, since
// the pieces are joined by the compiler; {dir} is expanded later with the rest of the row.
#define KEPT(file) "the device did not confirm saving {dir}" file ": what {dir}" file " holds on the device is not " \
                   "known; export it again, or after the machine restarts verify it against its images or its hash list"
// The ending for a file that was deleted after the failure. Rows for a replacement put the
// sentence about the old file between this and CHECK.
#define GONE(file) "the device did not confirm saving {dir}" file ", so it was removed"
#define CHECK "; check the device before writing it again"
// The failing number decides the outcome. In a replacement, sync 1 is the temporary name and 2 its
// contents: either failure removes the temporary file and keeps the old one. Sync 3 follows the
// rename, when the old file is already gone, so the new one stays and is called unknown. In the
// encode rows the shell expands f*.ppm, which puts the cut f2.ppm third.
INSTANTIATE_TEST_SUITE_P(
    Syncs, FailingSync,
    ::testing::Values(
        // An export: the new name's folder at the open, the file at the close.
        FailingSyncRow{"ExportItsName", Before::Nothing, "-q demo -o {dir}out.avi --size 8x6 --frames 3", 1,
                       GONE("out.avi") CHECK, "out.avi", After::Absent},
        FailingSyncRow{"ExportItsClose", Before::Nothing, "-q demo -o {dir}out.avi --size 8x6 --frames 3", 2,
                       KEPT("out.avi"), "out.avi", After::Present},
        // Closed early at an image cut short: the frames and index, then the counts.
        FailingSyncRow{"EarlyCloseItsFrames", Before::Nothing, "-q encode -o {dir}out.avi {dir}f*.ppm", 2,
                       "cannot read {dir}f2.ppm: the file ends before its pixels do (77 of 155 bytes); " KEPT("out.avi"),
                       "out.avi", After::Present},
        FailingSyncRow{"EarlyCloseItsCounts", Before::Nothing, "-q encode -o {dir}out.avi {dir}f*.ppm", 3,
                       "cannot read {dir}f2.ppm: the file ends before its pixels do (77 of 155 bytes); " KEPT("out.avi"),
                       "out.avi", After::Present},
        // A replacement: the name beside the old file, its close, the rename.
        FailingSyncRow{"ReplacementItsName", Before::Video, "-q demo -y -o {dir}out.avi --size 8x6 --frames 4", 1,
                       GONE("out.partial.avi") "; {dir}out.avi is as it was" CHECK, "out.avi", After::AsItWas},
        FailingSyncRow{"ReplacementItsClose", Before::Video, "-q demo -y -o {dir}out.avi --size 8x6 --frames 4", 2,
                       GONE("out.partial.avi") "; {dir}out.avi is as it was" CHECK, "out.avi", After::AsItWas},
        FailingSyncRow{"ReplacementItsRename", Before::Video, "-q demo -y -o {dir}out.avi --size 8x6 --frames 4", 3,
                       KEPT("out.avi"), "out.avi", After::Present},
        FailingSyncRow{"RepairItsIndex", Before::CutShort, "-q repair {dir}out.avi", 1, KEPT("out.avi"), "out.avi",
                       After::Present},
        FailingSyncRow{"RepairItsCounts", Before::CutShort, "-q repair {dir}out.avi", 2, KEPT("out.avi"), "out.avi",
                       After::Present},
        FailingSyncRow{"JoinInPlaceItsCounts", Before::Video, "-q join {dir}out.avi {dir}a.avi", 1, KEPT("out.avi"),
                       "out.avi", After::Present},
        FailingSyncRow{"JoinInPlaceItsClose", Before::Video, "-q join {dir}out.avi {dir}a.avi", 2, KEPT("out.avi"),
                       "out.avi", After::Present},
        FailingSyncRow{"JoinIntoANewFileItsName", Before::Nothing, "-q join -o {dir}out.avi {dir}a.avi {dir}b.avi", 1,
                       GONE("out.avi") CHECK, "out.avi", After::Absent},
        FailingSyncRow{"JoinIntoANewFileItsClose", Before::Nothing, "-q join -o {dir}out.avi {dir}a.avi {dir}b.avi", 2,
                       GONE("out.avi") CHECK, "out.avi", After::Absent},
        FailingSyncRow{"JoinOverAVideoItsClose", Before::Video, "-q join -y -o {dir}out.avi {dir}a.avi {dir}b.avi", 2,
                       GONE("out.partial.avi") "; {dir}out.avi is as it was" CHECK, "out.avi", After::AsItWas},
        FailingSyncRow{"JoinOverAVideoItsRename", Before::Video, "-q join -y -o {dir}out.avi {dir}a.avi {dir}b.avi", 3,
                       KEPT("out.avi"), "out.avi", After::Present},
        FailingSyncRow{"NewListItself", Before::Nothing, "-q verify {dir}a.avi --hashes {dir}out.md5", 1,
                       GONE("out.md5") CHECK, "out.md5", After::Absent},
        FailingSyncRow{"NewListItsName", Before::Nothing, "-q verify {dir}a.avi --hashes {dir}out.md5", 2,
                       GONE("out.md5") CHECK, "out.md5", After::Absent},
        FailingSyncRow{"ListReplacedItsClose", Before::List, "-q verify {dir}a.avi --hashes {dir}out.md5", 2,
                       GONE("out.partial.md5") "; {dir}out.md5 is as it was" CHECK, "out.md5", After::AsItWas}),
    [](const auto& info) { return std::string(info.param.name); });
#undef KEPT
#undef GONE
#undef CHECK

// --- Frame sequences without a shell ----------------------------------------------------

namespace {

// A row is a function and not a ready command, because the images can be made only once the test
// has its folder.
struct SequenceRow {
    const char* name;
    // Makes the images in `dir` and returns the arguments and the images in
    // the order they must become frames.
    std::function<std::pair<std::string, std::vector<std::string>>(const TempDir& dir)> make;
};

// The rows give the tool different spellings of a sequence and share one check: these images, in
// this order.
class Sequences : public ToolTest, public ::testing::WithParamInterface<SequenceRow> {};

// f1 to f10 in a folder of their own, with something that is not an image.
std::string NumberedFrames(const TempDir& dir, const char* extension = ".ppm") {
    std::filesystem::create_directories(dir.File("frames"));
    // Created from 10 down to 1, so that taking the files in the order of their creation does not
    // give the right result by luck. The seeds, 20 apart, make the ten images differ.
    for (int k = 10; k >= 1; --k) WritePpm(dir.File("frames/f" + std::to_string(k) + extension), 5, 3, k * 20);
    // A folder given as an argument must pass over this file instead of failing on it.
    std::ofstream(dir.File("frames/notes.txt")) << "not an image";
    return dir.File("frames");
}

// frames/f`first`.ppm to frames/f`last`.ppm, in natural order.
std::vector<std::string> Frames(const std::string& frames, int first, int last, const char* extension = ".ppm") {
    // Counts by number, which is the natural order: f10 comes after f9, where a comparison by
    // characters would put it after f1.
    std::vector<std::string> files;
    for (int k = first; k <= last; ++k) files.push_back(frames + "/f" + std::to_string(k) + extension);
    return files;
}

}  // namespace

TEST_P(Sequences, BecomeFramesInTheirOrder) {
    const auto [arguments, order] = GetParam().make(dir);
    Bytes expected;
    for (const std::string& image : order) {
        const Bytes ppm = ReadFile(image);
        // The images are 5 by 3, so the last 45 bytes are the pixels whatever the header's length.
        // An image made in another size would break this.
        expected.insert(expected.end(), ppm.end() - 5 * 3 * 3, ppm.end());  // its pixels, after the header
    }
    const CommandResult run = Tool("encode -o " + Quoted(video) + " " + arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    // The summary must agree with the count and use the singular for one frame.
    EXPECT_NE(run.output.find(std::to_string(order.size()) + (order.size() == 1 ? " frame " : " frames ")),
              std::string::npos) << run.output;
    EXPECT_EQ(Probe(video)["nb_read_frames"], std::to_string(order.size()));
    EXPECT_TRUE(DecodeRgb24(video) == expected) << "not these images in this order";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Sequences,
    ::testing::Values(
        SequenceRow{"WildcardInNaturalOrder",
                    [](const TempDir& dir) {
                        // The pattern stays quoted, so the shell passes it on and the tool itself
                        // has to expand it.
                        const std::string frames = NumberedFrames(dir);
                        return std::pair{Quoted(frames + "/f*.ppm"), Frames(frames, 1, 10)};
                    }},
        SequenceRow{"QuestionMarkIsOneCharacter",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        // Stops at f9: f10 has two characters where the mark allows one.
                        return std::pair{Quoted(frames + "/f?.ppm"), Frames(frames, 1, 9)};
                    }},
        SequenceRow{"FolderOfImagesAnyCase",
                    [](const TempDir& dir) {
                        // The files end in .PPM, so a search of the folder that compared
                        // extensions by case would find none.
                        const std::string frames = NumberedFrames(dir, ".PPM");
                        return std::pair{Quoted(frames), Frames(frames, 1, 10, ".PPM")};
                    }},
        SequenceRow{"ListWithByteOrderMarkCrLfBlankLinesAndRelativePaths",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        WritePpm(dir.File("frames/café frame 1.ppm"), 5, 3, 99);
                        // The byte order mark is a literal of its own because a hex escape takes
                        // all hex digits that follow: joined to f10, it would swallow the f, 1 and
                        // 0. The list names f10 twice and must give two frames; its last line has
                        // no line break and still counts.
                        std::ofstream(dir.File("frames/list.txt"), std::ios::binary)
                            << "\xEF\xBB\xBF" "f10.ppm\r\n\r\n  \r\ncafé frame 1.ppm\r\n" << frames << "/f9.ppm\r\nf10.ppm";
                        return std::pair{Quoted("@" + frames + "/list.txt"),
                                         std::vector<std::string>{frames + "/f10.ppm", frames + "/café frame 1.ppm",
                                                                  frames + "/f9.ppm", frames + "/f10.ppm"}};
                    }},
        SequenceRow{"ListInUtf16WithItsMarkQuotedAndPadded",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        // What Windows PowerShell 5.1's > writes, lines as Explorer's "Copy as path" gives them.
                        std::string utf16 = "\xFF\xFE";
                        // Appends the two bytes as an initializer list. A string literal would end
                        // at the zero byte and lose it. The lines also carry quotes and spaces
                        // around the names, which are not part of the names.
                        for (const char c : std::string("f2.ppm\r\n\"f1.ppm\"\r\n  f3.ppm \r\n")) utf16 += {c, '\0'};
                        std::ofstream(dir.File("frames/list.txt"), std::ios::binary) << utf16;
                        return std::pair{Quoted("@" + frames + "/list.txt"),
                                         std::vector<std::string>{frames + "/f2.ppm", frames + "/f1.ppm",
                                                                  frames + "/f3.ppm"}};
                    }},
        SequenceRow{"ListInUtf16BigEndian",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        // The name is written as its three UTF-8 bytes, E5 B1 B1, which is what
                        // the tool must arrive at after converting the list.
                        WritePpm(dir.File("frames/\xE5\xB1\xB1.ppm"), 5, 3, 77);  // 山, beyond the first plane of Latin
                        std::string utf16 = "\xFE\xFF";
                        for (const char c : std::string("f10.ppm\n")) utf16 += {'\0', c};
                        // U+5C71 with its high byte first. The first byte is also the code of a
                        // backslash in ASCII, so reading the list byte by byte would give a wrong
                        // path.
                        utf16 += "\x5C\x71";  // 山 in UTF-16
                        for (const char c : std::string(".ppm\n")) utf16 += {'\0', c};
                        std::ofstream(dir.File("frames/list.txt"), std::ios::binary) << utf16;
                        return std::pair{Quoted("@" + frames + "/list.txt"),
                                         std::vector<std::string>{frames + "/f10.ppm",
                                                                  frames + "/\xE5\xB1\xB1.ppm"}};
                    }},
        SequenceRow{"ListNotInUtf8NamesTheSystemsBytes",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        // E9 opens a three-byte sequence in UTF-8, and the dot after it can't
                        // continue one, so the list is not valid UTF-8. Its bytes must then be
                        // used as the file's name unchanged.
                        WritePpm(dir.File("frames/caf\xE9.ppm"), 5, 3, 55);  // a name in Latin-1, as bytes
                        std::ofstream(dir.File("frames/list.txt"), std::ios::binary) << "caf\xE9.ppm\nf1.ppm\n";
                        return std::pair{Quoted("@" + frames + "/list.txt"),
                                         std::vector<std::string>{frames + "/caf\xE9.ppm", frames + "/f1.ppm"}};
                    }},
        SequenceRow{"PatternFromTheFirstOfZeroToFour",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        // There is no f0.ppm: the search for a first number goes on to 1, and the
                        // sequence then runs up to 10, after which no file follows.
                        return std::pair{Quoted(frames + "/f%d.ppm"), Frames(frames, 1, 10)};
                    }},
        SequenceRow{"ZeroPaddedPatternFromAStartNumber",
                    [](const TempDir& dir) {
                        NumberedFrames(dir);
                        std::vector<std::string> order;
                        // Crosses from 99 to 100, where the padding shrinks from two zeros to one:
                        // %04d has to give g0099 and then g0100.
                        for (const char* name : {"g0099.ppm", "g0100.ppm", "g0101.ppm"}) {
                            order.push_back(dir.File(std::string("frames/") + name));
                            WritePpm(order.back(), 5, 3, static_cast<int>(order.size()) * 30);
                        }
                        WritePpm(dir.File("frames/g0098.ppm"), 5, 3, 3);  // before the start: not taken
                        return std::pair{"--start-number 99 " + Quoted(dir.File("frames/g%04d.ppm")), order};
                    }},
        SequenceRow{"PatternInAFoldersPart",
                    [](const TempDir& dir) {
                        std::vector<std::string> order;
                        // Made in the order 2, 1, 3, so the order of creation is not the order
                        // expected.
                        for (const int k : {2, 1, 3}) {
                            std::filesystem::create_directories(dir.File("shot" + std::to_string(k)));
                            WritePpm(dir.File("shot" + std::to_string(k) + "/f.ppm"), 5, 3, k * 9);
                        }
                        for (const int k : {1, 2, 3}) order.push_back(dir.File("shot" + std::to_string(k) + "/f.ppm"));
                        return std::pair{Quoted(dir.File("shot%d/f.ppm")), order};
                    }},
        SequenceRow{"FilesWildcardsAndListsTogether",
                    [](const TempDir& dir) {
                        const std::string frames = NumberedFrames(dir);
                        std::ofstream(dir.File("list.txt")) << "frames/f2.ppm\n";
                        // Arguments keep their places, and an image named twice is taken twice:
                        // f10, then f2 from the list, then f1 to f9 with f2 among them, 11 frames
                        // in all. The list stands outside the frames folder, so its entry is
                        // relative to the list's own folder.
                        std::vector<std::string> order{frames + "/f10.ppm", frames + "/f2.ppm"};
                        for (const std::string& file : Frames(frames, 1, 9)) order.push_back(file);
                        return std::pair{Quoted(frames + "/f10.ppm") + " " + Quoted("@" + dir.File("list.txt")) + " " +
                                             Quoted(frames + "/f?.ppm"),
                                         order};
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// So many paths could exceed what a command line holds; a list passes them in a file.
TEST_F(ToolTest, TwentyThousandFramesThroughAList) {
    constexpr int kFrames = 20000;
    std::filesystem::create_directories(dir.File("many"));
    std::ofstream list(dir.File("many/list.txt"));
    Bytes expected;
    for (int k = 0; k < kFrames; ++k) {
        const std::string name = "frame" + std::to_string(k) + ".ppm";
        // The low and the high byte of k make the frames distinct: k = 300 gives (44, 1, 7). One
        // frame lost or moved among the 20,000 is therefore seen in the final comparison.
        const unsigned char rgb[3] = {static_cast<unsigned char>(k), static_cast<unsigned char>(k >> 8), 7};
        // An unsigned char is written to the stream as one raw byte, not as a number in digits,
        // which is what a binary PPM needs.
        std::ofstream(dir.File("many/" + name), std::ios::binary) << "P6\n1 1\n255\n" << rgb[0] << rgb[1] << rgb[2];
        expected.insert(expected.end(), rgb, rgb + 3);
        list << name << "\n";
    }
    // The list is still open in this process. Closing it writes out the buffered rest, without
    // which the tool would read a shortened list.
    list.close();
    const CommandResult run = Tool("-q encode --jobs 2 -o " + Quoted(video) + " " + Quoted("@" + dir.File("many/list.txt")));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Probe(video)["nb_read_frames"], std::to_string(kFrames));
    EXPECT_TRUE(DecodeRgb24(video) == expected);
}

TEST_F(ToolTest, ASequenceThatNamesNoImageIsOneLineAndNothingWritten) {
    NumberedFrames(dir);
    std::filesystem::create_directories(dir.File("empty"));
    // Line ends alone, one of them with a carriage return: neither may count as a name.
    std::ofstream(dir.File("blank.txt")) << "\r\n\n";
    struct Case {
        std::string argument, line;
    };
    // The cases share one set of files and none may create the output, so their order does not
    // matter. The pattern's case gives the range that was searched, since a sequence starting
    // later would otherwise seem to be missing.
    for (const Case& c : {Case{dir.File("frames/x*.png"), "no file matches " + dir.File("frames/x*.png")},
                          Case{dir.File("empty"), "the folder " + dir.File("empty") + " holds no image"},
                          Case{"@" + dir.File("none.txt"), "cannot read the list " + dir.File("none.txt") +
                                                               ": no such file"},
                          Case{"@" + dir.File("blank.txt"), "the list " + dir.File("blank.txt") + " names no image"},
                          Case{dir.File("missing.png"), "no such file: " + dir.File("missing.png")},
                          Case{dir.File("frames/x%03d.ppm"), "no file matches " + dir.File("frames/x%03d.ppm") +
                                                                 " with a number from 0 to 4 (give --start-number N "
                                                                 "for another first one)"}}) {
        SCOPED_TRACE(c.argument);
        const CommandResult run = Tool("encode -o " + Quoted(video) + " " + Quoted(c.argument));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "mireltio-avi: error: " + c.line + "\n");
        EXPECT_FALSE(std::filesystem::exists(video));
    }
    // The frames end at f10, so 30 names no file. With an explicit start the message names that
    // one file and not a range.
    const CommandResult late = Tool("encode -o " + Quoted(video) + " --start-number 30 " + Quoted(dir.File("frames/f%d.ppm")));
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.output, "mireltio-avi: error: no file " + dir.File("frames/f30.ppm") + " (the first of " +
                               dir.File("frames/f%d.ppm") + " from --start-number 30)\n");
    // Past the numbers that a pattern looks for without a start, it says where its files begin.
    for (const int k : {1001, 1002}) WritePpm(dir.File("frames/h" + std::to_string(k) + ".ppm"), 5, 3, k);
    const CommandResult later = Tool("encode -o " + Quoted(video) + " " + Quoted(dir.File("frames/h%d.ppm")));
    EXPECT_EQ(later.status, 1);
    EXPECT_EQ(later.output, "mireltio-avi: error: no file matches " + dir.File("frames/h%d.ppm") + " with a number "
                            "from 0 to 4; its first is " + dir.File("frames/h1001.ppm") + ": give --start-number 1001\n");
    EXPECT_FALSE(std::filesystem::exists(video));
}

// A farm's parts are a sequence too: a wildcard, a folder, a list or a
// pattern joins them in their order, into the bytes of one run.
TEST_F(ToolTest, JoinTakesItsPartsAsSequences) {
    const std::string whole = dir.File("whole.avi"), parts = dir.File("parts");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(whole) + " --size 16x8 --frames 40").status, 0);
    std::filesystem::create_directories(parts);
    // Part k + 1 holds frames 4k to 4k + 3 of the 40, so part10 starts at 36. Sorted by characters
    // it would follow part1, and the joined bytes would differ.
    for (int k = 0; k < 10; ++k) {  // part1 .. part10: part10 last in natural order
        const std::string part = parts + "/part" + std::to_string(k + 1) + ".avi";
        ASSERT_EQ(Tool("-q demo -o " + Quoted(part) + " --size 16x8 --frames 40 --count 4 --first " +
                       std::to_string(k * 4))
                      .status,
                  0);
    }
    // The paths are relative to the list's folder, not to the folder in which the tests run.
    std::ofstream(dir.File("parts.txt")) << "parts/part1.avi\nparts/part2.avi\nparts/part3.avi\nparts/part4.avi\n"
                                             "parts/part5.avi\nparts/part6.avi\nparts/part7.avi\nparts/part8.avi\n"
                                             "parts/part9.avi\nparts/part10.avi\n";
    std::ofstream(parts + "/notes.txt") << "not a video";
    for (const std::string& arguments : {Quoted(parts + "/part*.avi"), Quoted(parts), Quoted("@" + dir.File("parts.txt")),
                                         Quoted(parts + "/part%d.avi")}) {
        SCOPED_TRACE(arguments);
        const std::string joined = dir.File("joined.avi");
        // The loop uses one output name, and join would ask for -y if the video of the round
        // before were still there.
        std::filesystem::remove(joined);
        const CommandResult run = Tool("-q join -o " + Quoted(joined) + " " + arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        // Stronger than comparing frames: header, counts and index must also equal those of the
        // single run.
        EXPECT_TRUE(ReadFile(joined) == ReadFile(whole));
    }
    const CommandResult none = Tool("join -o " + Quoted(dir.File("j.avi")) + " " + Quoted(dir.File("empty*.avi")));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, "mireltio-avi: error: no file matches " + dir.File("empty*.avi") + "\n");
}

// --- What an output may write over ---------------------------------------------------------

namespace {

// What is in the output's place before the command.
enum class Existing { FinishedVideo, UnfinishedExport, TextFile, TheModule, HashList, EmptyFile };

// What the command leaves there: the file byte for byte with the status and
// a text of the one line, or a new output of its kind (status 0).
struct Left {
    // True when the command must succeed and write its own output. The status and text below are
    // then not looked at.
    bool replaced;
    int status = 0;
    // The complete error after the tool's prefix, with {out} standing for the output's path.
    const char* says = "";
};

// One kind of file already in place, one command that writes to it, and the outcome with and
// without -y.
struct ExistingRow {
    const char* name;
    Existing existing;
    const char* option;  // demo, encode, join or verify --hashes
    Left withoutY, withY;
};

// Runs one command twice over the same starting file, so the two outcomes of a row differ by -y
// alone.
class ExistingOutput : public ToolTest, public ::testing::WithParamInterface<ExistingRow> {};

constexpr Left kReplaced{true};

}  // namespace

// Each output option over each kind of file, with and without -y.
TEST_P(ExistingOutput, IsKeptOrReplacedAsTheRowSays) {
    const ExistingRow& row = GetParam();
    const std::string module = dir.File("module.so"), a = dir.File("a.avi"), b = dir.File("b.avi");
    std::filesystem::copy_file(built::kModuleFile, module);
    // The commands run with the copied module, so that in the rows where the output is the module,
    // the file in danger is the copy.
    const std::string tool = "--module " + Quoted(module) + " -q ";
    ASSERT_EQ(Tool(tool + "demo -o " + Quoted(a) + " --size 8x6 --frames 2").status, 0);
    ASSERT_EQ(Tool(tool + "demo -o " + Quoted(b) + " --size 8x6 --frames 3").status, 0);
    WritePpm(dir.File("i0.ppm"), 8, 6, 1);
    WritePpm(dir.File("i1.ppm"), 8, 6, 2);
    // The list of a.avi is the content expected wherever a verify run is allowed to write.
    const std::string list = dir.File("a.md5");  // what verify --hashes writes
    ASSERT_EQ(Tool(tool + "verify " + Quoted(a) + " --hashes " + Quoted(list)).status, 0);

    const std::string output = row.existing == Existing::TheModule ? module : dir.File("output");
    switch (row.existing) {
        case Existing::FinishedVideo: std::filesystem::copy_file(b, output); break;
        case Existing::UnfinishedExport: {
            Bytes cut = ReadFile(b);
            cut.resize(cut.size() - 40);
            WriteFile(output, cut);
            break;
        }
        case Existing::TextFile: std::ofstream(output) << "three weeks of notes\n"; break;
        case Existing::TheModule: break;
        // Built from b.avi, while the command lists a.avi: the old and the new list differ, so a
        // command that left the old one in place would be noticed.
        case Existing::HashList: ASSERT_EQ(Tool(tool + "verify " + Quoted(b) + " --hashes " + Quoted(output)).status, 0); break;
        case Existing::EmptyFile: WriteFile(output, {}); break;
    }
    const Bytes before = ReadFile(output);
    const std::string option = row.option;
    const std::string command =
        option == "demo"     ? "demo -o " + Quoted(output) + " --size 8x6 --frames 4"
        : option == "encode" ? "encode -o " + Quoted(output) + " " + Quoted(dir.File("i0.ppm")) + " " +
                                   Quoted(dir.File("i1.ppm"))
        : option == "join"   ? "join -o " + Quoted(output) + " " + Quoted(a) + " " + Quoted(b)
                             : "verify " + Quoted(a) + " --hashes " + Quoted(output);
    for (const bool y : {false, true}) {
        SCOPED_TRACE(y ? "with -y" : "without -y");
        // Puts the starting file back, because the run without -y may already have replaced it.
        WriteFile(output, before);
        const Left& left = y ? row.withY : row.withoutY;
        const CommandResult run = Tool(tool + command + (y ? " -y" : ""));
        if (!left.replaced) {
            EXPECT_EQ(run.status, left.status) << run.output;
            std::string says = left.says;
            for (auto at = says.find("{out}"); at != std::string::npos; at = says.find("{out}"))
                says.replace(at, 5, output);
            // The whole output is compared, so the refusal has to be one line with nothing from
            // the module.
            EXPECT_EQ(run.output, "mireltio-avi: error: " + says + "\n");
            EXPECT_TRUE(ReadFile(output) == before) << "the file was touched";
        } else {
            ASSERT_EQ(run.status, 0) << run.output;
            if (option == "verify") {
                EXPECT_TRUE(ReadFile(output) == ReadFile(list));
            } else {
                // The counts tell which command wrote the file: 4 frames from demo, 2 images from
                // encode, and 2 + 3 = 5 from join. None equals the 3 frames of the video that may
                // have been there.
                EXPECT_EQ(Probe(output)["nb_read_frames"], option == "encode" ? "2" : option == "join" ? "5" : "4");
            }
        }
        // The output has no extension, so the temporary name is just "output" with .partial added.
        EXPECT_FALSE(std::filesystem::exists(dir.File("output.partial"))) << "left beside it";
    }
}

// Three outcomes: an empty file, or an old hash list for a new one, is replaced without asking;
// other files need -y; the module, and a video given to --hashes, are refused even with it.
INSTANTIATE_TEST_SUITE_P(
    Files, ExistingOutput,
    ::testing::Values(
        ExistingRow{"FinishedVideoByDemo", Existing::FinishedVideo, "demo",
                    {false, 2, "{out} is a finished video of 3 frames of 8x6: give -y to replace it"}, kReplaced},
        ExistingRow{"FinishedVideoByEncode", Existing::FinishedVideo, "encode",
                    {false, 2, "{out} is a finished video of 3 frames of 8x6: give -y to replace it"}, kReplaced},
        ExistingRow{"FinishedVideoByJoin", Existing::FinishedVideo, "join",
                    {false, 2, "{out} is a finished video of 3 frames of 8x6: give -y to replace it"}, kReplaced},
        ExistingRow{"FinishedVideoByHashes", Existing::FinishedVideo, "verify",
                    {false, 2, "--hashes {out} is a video: a list of hashes is never written over one"},
                    {false, 2, "--hashes {out} is a video: a list of hashes is never written over one"}},
        ExistingRow{"UnfinishedExportByDemo", Existing::UnfinishedExport, "demo",
                    {false, 2, "{out} is an unfinished export of 3 whole frames: mireltio-avi repair {out} keeps them "
                               "(then render the rest and join it), or give -y to write over it"},
                    kReplaced},
        ExistingRow{"UnfinishedExportByJoin", Existing::UnfinishedExport, "join",
                    {false, 2, "{out} is an unfinished export of 3 whole frames: mireltio-avi repair {out} keeps them "
                               "(then render the rest and join it), or give -y to write over it"},
                    kReplaced},
        ExistingRow{"UnfinishedExportByHashes", Existing::UnfinishedExport, "verify",
                    {false, 2, "--hashes {out} is a video: a list of hashes is never written over one"},
                    {false, 2, "--hashes {out} is a video: a list of hashes is never written over one"}},
        ExistingRow{"TextFileByEncode", Existing::TextFile, "encode",
                    {false, 2, "{out} exists and is not a video of Mireltio_AVI: give -y to write over it"}, kReplaced},
        ExistingRow{"TextFileByHashes", Existing::TextFile, "verify",
                    {false, 2, "{out} exists and is not a list of frames' hashes: give -y to write over it"}, kReplaced},
        ExistingRow{"TheModuleByDemo", Existing::TheModule, "demo",
                    {false, 2, "the output {out} is the module itself"}, {false, 2, "the output {out} is the module itself"}},
        ExistingRow{"TheModuleByJoin", Existing::TheModule, "join",
                    {false, 2, "the output {out} is the module itself"}, {false, 2, "the output {out} is the module itself"}},
        ExistingRow{"TheModuleByHashes", Existing::TheModule, "verify",
                    {false, 2, "the output {out} is the module itself"}, {false, 2, "the output {out} is the module itself"}},
        ExistingRow{"HashListByDemo", Existing::HashList, "demo",
                    {false, 2, "{out} exists and is not a video of Mireltio_AVI: give -y to write over it"}, kReplaced},
        // A list of the frames is what --hashes writes: a new one replaces it.
        ExistingRow{"HashListByHashes", Existing::HashList, "verify", kReplaced, kReplaced},
        ExistingRow{"EmptyFileByDemo", Existing::EmptyFile, "demo", kReplaced, kReplaced},
        ExistingRow{"EmptyFileByHashes", Existing::EmptyFile, "verify", kReplaced, kReplaced}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A finished video is replaced only by a finished one ---------------------------------

namespace {

// One row for Replacement: a command that fails or is killed while a finished video stands in the
// output's place.
struct ReplacementRow {
    const char* name;
    // The run over the existing keep.avi, in the test's folder, where
    // f0.ppm .. f4.ppm are 8 x 6 images and f2.ppm is cut short.
    std::string args;
    std::string prefix;  // of the command, before the tool
    int status;
    std::string says;    // a text of the output, {dir} standing for the folder
    // Also says whether the partial file may exist: any value from 0 up requires it, and -1
    // requires its absence.
    int framesLeft;      // in keep.partial.avi; -1: none is left
    bool repairable;     // that file is an unfinished export for repair
};

// The rows share the prepared folder; what differs is how the run ends.
class Replacement : public ToolTest, public ::testing::WithParamInterface<ReplacementRow> {};

}  // namespace

TEST_P(Replacement, LeavesTheOldVideoByteForByteAndNamesTheUnfinishedOne) {
    const ReplacementRow& row = GetParam();
    const std::string keep = dir.File("keep.avi"), left = dir.File("keep.partial.avi");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(keep) + " --size 8x6 --frames 40").status, 0);
    const Bytes before = ReadFile(keep);
    // 20 frames of 64x48 together, far more than the file size limit of the join row lets through.
    for (const char* part : {"a.avi", "b.avi"})
        ASSERT_EQ(Tool("-q demo -o " + Quoted(dir.File(part)) + " --size 64x48 --frames 10").status, 0);
    for (int k = 0; k < 5; ++k) WritePpm(dir.File("f" + std::to_string(k) + ".ppm"), 8, 6, k * 40);
    Bytes cut = ReadFile(dir.File("f2.ppm"));
    cut.resize(cut.size() / 2);
    WriteFile(dir.File("f2.ppm"), cut);
    // The missing image comes after the cut one. The row that uses this list expects the error
    // about the missing file, so the check for existence must go through the list before any
    // pixels are decoded.
    std::ofstream(dir.File("list.txt")) << "f0.ppm\nf1.ppm\nf2.ppm\nf3.ppm\nmissing.ppm\nf4.ppm\n";
    auto expand = [&](std::string text) {
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.File(""));
        return text;
    };

    // The prefix runs in the same shell before the tool, so a limit set there applies to the tool
    // and ends with that shell.
    const CommandResult run = RunCommand(row.prefix + Quoted(built::kToolPath) + " " + expand(row.args) + " 2>&1");
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(expand(row.says)), std::string::npos) << run.output;
    EXPECT_TRUE(ReadFile(keep) == before) << "the finished video was touched";
    EXPECT_EQ(std::filesystem::exists(left), row.framesLeft >= 0) << run.output;
    if (row.framesLeft < 0) return;
    const CommandResult probe = Tool("probe " + Quoted(left));
    // A killed run leaves no index, so the file must be repaired before its frames are counted. A
    // run that stopped on an error closed its file itself, and probe must accept it as it stands.
    if (row.repairable) {
        EXPECT_NE(probe.output.find("cut short"), std::string::npos) << probe.output;
        ASSERT_EQ(Tool("-q repair " + Quoted(left)).status, 0);
    } else {
        EXPECT_EQ(probe.status, 0) << probe.output;
    }
    EXPECT_EQ(Probe(left)["nb_read_frames"], std::to_string(row.framesLeft));
}

// The limit of 100 is in blocks of 512 bytes, 51200 bytes. A 64x48 frame takes 8 + 9216 = 9224, so
// five end at 224 + 46120 = 46344 and a sixth would need 55568: 5 whole frames stay. The shell
// gives 128 plus the signal's number as the status of a command killed by a signal.
INSTANTIATE_TEST_SUITE_P(
    Runs, Replacement,
    ::testing::Values(
        ReplacementRow{"AnImageCutShort", "encode -y -o {dir}keep.avi {dir}f*.ppm", "", 1,
                       "{dir}keep.avi is as it was, and {dir}keep.partial.avi holds the 2 frames exported before",
                       2, false},
        // Every image is checked before anything is written.
        ReplacementRow{"AMissingImageOfAList", "encode -y -o {dir}keep.avi @{dir}list.txt", "", 1,
                       "mireltio-avi: error: cannot read {dir}missing.ppm: no such file\n", -1, false},
        ReplacementRow{"AnImageThatIsNoneBeforeAnyFrame", "encode -y -o {dir}keep.avi {dir}f2.ppm {dir}f1.ppm {dir}f0.ppm",
                       "", 1,
                       "{dir}keep.avi is as it was\n", -1, false},
        // A file size limit whose signal kills the tool part-way, as a kill does.
        ReplacementRow{"KilledWhileExporting", "-q demo -y -o {dir}keep.avi --size 64x48 --frames 40", "ulimit -f 100; ",
                       128 + SIGXFSZ, "", 5, true},
        ReplacementRow{"KilledWhileJoining", "-q join -y -o {dir}keep.avi {dir}a.avi {dir}b.avi",
                       "ulimit -f 100; ", 128 + SIGXFSZ, "", 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The file that a killed export leaves, which the resume recipe keeps, is
// not written over by a re-run unless asked.
// A name is shown as the probe shows a file's bytes: its control characters
// escaped, so that no name can send the terminal a control sequence; its
// letters in any script as they are.
TEST_F(ToolTest, NamesReachTheTerminalOnlyAsPrintableText) {
    // The first name holds a real escape sequence for red text and a bell. The expected texts
    // below use a doubled backslash, so they look for the escape spelled out in printable
    // characters.
    const std::string bell = dir.File("red\x1b[31m\a.avi"), letters = dir.File("山 café.avi");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(letters) + " --size 8x6 --frames 1").status, 0);
    for (const auto& [args, shown] :
         {std::pair{"demo -o " + Quoted(bell) + " --size 8x6 --frames 1", "wrote " + dir.File("red\\x1b[31m\\x07.avi")},
          std::pair{"repair " + Quoted(dir.File("no\x9b.avi")), dir.File("no\\x9b.avi") + ": no such file"},
          std::pair{"repair " + Quoted(letters), letters + ": nothing to repair"}}) {
        SCOPED_TRACE(shown);
        const CommandResult run = Tool(args);
        EXPECT_NE(run.output.find(shown), std::string::npos) << run.output;
        // Finding the escaped form is not enough, since the raw name could be printed as well. The
        // output may hold neither control character.
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
        EXPECT_EQ(run.output.find('\a'), std::string::npos);
    }
}

// join writes its output at places and reads it back: a pipe is refused at
// once, instead of blocking until a reader comes.
TEST_F(ToolTest, JoinIntoAPipeIsRefused) {
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi"), pipe = dir.File("pipe");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(a) + " --size 8x6 --frames 2").status, 0);
    ASSERT_EQ(Tool("-q demo -o " + Quoted(b) + " --size 8x6 --frames 2").status, 0);
    // Nothing ever reads from this pipe, so opening it for writing in the usual way would wait
    // forever and the test would hang instead of failing.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const CommandResult run = Tool("join -o " + Quoted(pipe) + " " + Quoted(a) + " " + Quoted(b));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "mireltio-avi: error: cannot write " + pipe +
                              ": it is not a regular file (join writes its output at places and reads it back)\n");
}

TEST_F(ToolTest, AnUnfinishedExportIsNotWrittenOverWithoutAsking) {
    ASSERT_EQ(Tool("-q demo -o " + Quoted(video) + " --size 8x6 --frames 10").status, 0);
    Bytes cut = ReadFile(video);
    // The index of 10 frames is 8 + 10 × 16 = 168 bytes, so 200 also take 32 from the last frame's
    // 152. Nine whole frames remain, the number that the refusal must give.
    cut.resize(cut.size() - 200);  // the index and a part of the last frame
    WriteFile(video, cut);
    const CommandResult refused = Tool("demo -o " + Quoted(video) + " --size 8x6 --frames 10");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, "mireltio-avi: error: " + video + " is an unfinished export of 9 whole frames: "
                              "mireltio-avi repair " + video + " keeps them (then render the rest and join it), "
                              "or give -y to write over it\n");
    EXPECT_TRUE(ReadFile(video) == cut);
    // With -y the leftover is written over, and the count of 3 shows the new video and not a
    // remainder of the old one.
    EXPECT_EQ(Tool("-q demo -y -o " + Quoted(video) + " --size 8x6 --frames 3").status, 0);
    EXPECT_EQ(Probe(video)["nb_read_frames"], "3");

    // One cut inside its first frame holds nothing that repair would keep, and is said so.
    cut = ReadFile(video);
    // Keeps the 224 bytes of the header and 20 of the first frame. The header was finished before
    // the cut, which is why probe still says that 3 frames were declared.
    cut.resize(224 + 20);
    WriteFile(video, cut);
    const CommandResult empty = Tool("demo -o " + Quoted(video) + " --size 8x6 --frames 10");
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.output, "mireltio-avi: error: " + video + " is an unfinished export that holds no whole frame "
                            "yet: give -y to write over it\n");
    EXPECT_TRUE(ReadFile(video) == cut);
    EXPECT_NE(Tool("probe " + Quoted(video)).output.find("declared for 3 frames in 1 RIFF (AVI 1.0), with no whole "
                                                         "frame yet (mireltio-avi repair " + video +
                                                         " closes it as a video of none)\n"),
              std::string::npos);
}

// A read-only folder and a read-only file, met by a user who may not write
// them (the tool runs as "nobody" when the tests run as root, who may write
// anything): one line naming the file and the reason, nothing written.
TEST_F(ToolTest, ReadOnlyFilesAndFoldersAreNamedAndLeftAlone) {
    namespace fs = std::filesystem;
    // The tool and module where that user can reach them.
    const std::string tool = dir.File("mireltio-avi"), module = dir.File("Mireltio_AVI.so");
    fs::copy_file(built::kToolPath, tool);
    fs::copy_file(built::kModuleFile, module);
    // Root ignores the permission bits, so under root the tool is started as another user. For an
    // ordinary user no prefix is needed, because the bits already apply.
    const std::string as = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    auto run = [&](const std::string& args) {
        return RunCommand(as + Quoted(tool) + " --module " + Quoted(module) + " -q " + args + " 2>&1");
    };
    const std::string folder = dir.File("read-only"), file = dir.File("read-only.avi"), cut = dir.File("cut.avi");
    fs::create_directory(folder);
    // Made with the plain helper, as the user who runs the tests, before the permissions are taken
    // away.
    ASSERT_EQ(Tool("-q demo -o " + Quoted(file) + " --size 8x8 --frames 3").status, 0);
    Bytes cutShort = ReadFile(file);
    cutShort.resize(cutShort.size() - 20);
    WriteFile(cut, cutShort);
    // The files lose their write bits here and the folder below, after the last file that had to
    // be written into place.
    for (const std::string& path : {file, cut}) fs::permissions(path, fs::perms(0444));
    fs::permissions(folder, fs::perms(0555));
    const Bytes before = ReadFile(file);

    struct Row {
        std::string args, line;
    };
    // The rows differ in what is protected: a folder, a file to be replaced, a file to be
    // repaired, and the first part of a join without -o, which is extended in place.
    const Row rows[] = {
        {"demo -o " + Quoted(folder + "/a.avi") + " --size 8x8 --frames 1",
         "mireltio-avi: error: cannot write " + folder + "/a.avi: permission denied\n"},
        {"demo -y -o " + Quoted(file) + " --size 8x8 --frames 1",
         "mireltio-avi: error: cannot write " + file + ": it is read-only: make it writable first (-y does not write "
         "over a read-only file)\n"},
        {"repair " + Quoted(cut), "mireltio-avi: error: " + cut + " is read-only: make it writable, then repair it\n"},
        {"join " + Quoted(file) + " " + Quoted(file + "-part"),
         "mireltio-avi: error: " + file + " is read-only: make it writable, or give -o OUT for a new file\n"},
    };
    // The rows hold only text, so the second part can be made after them; it has to exist before
    // the join runs.
    fs::copy_file(file, file + "-part");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const CommandResult result = run(row.args);
        EXPECT_EQ(result.status, 1) << result.output;
        // Only the end is compared, so lines printed before the tool's own message are allowed
        // here.
        EXPECT_TRUE(result.output.ends_with(row.line)) << result.output;
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_TRUE(ReadFile(file) == before);
        EXPECT_TRUE(ReadFile(cut) == cutShort);
    }
    fs::permissions(folder, fs::perms(0755));  // for the folder's removal
}

// A file that nobody may write is read-only for every user, root included
// (who may write any file, as the tests here run): each output refuses it,
// with -y too, in one line, and leaves it byte for byte.
TEST_F(ToolTest, AReadOnlyOutputIsRefusedEvenWithY) {
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi"), image = dir.File("i.ppm");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(a) + " --size 8x6 --frames 2").status, 0);
    ASSERT_EQ(Tool("-q demo -o " + Quoted(b) + " --size 8x6 --frames 2").status, 0);
    WritePpm(image, 8, 6, 0);
    const std::string kept = dir.File("kept.avi"), list = dir.File("kept.md5");
    ASSERT_EQ(Tool("-q demo -o " + Quoted(kept) + " --size 8x6 --frames 3").status, 0);
    ASSERT_EQ(Tool("-q verify " + Quoted(a) + " --hashes " + Quoted(list)).status, 0);
    // Permissions go last: the list and the video had to be written first.
    for (const std::string& file : {kept, list}) std::filesystem::permissions(file, std::filesystem::perms(0444));
    // Counts the entries of the folder; the empty braces become a default iterator, which marks
    // the end. After the preparations there are five. The same count after each run shows that no
    // temporary file was left.
    const auto files = std::distance(std::filesystem::directory_iterator(dir.File("")), {});
    const struct {
        std::string args, file;
    } rows[] = {
        {"demo -o " + Quoted(kept) + " --size 8x6 --frames 2", kept},
        {"encode -o " + Quoted(kept) + " " + Quoted(image), kept},
        {"join -o " + Quoted(kept) + " " + Quoted(a) + " " + Quoted(b), kept},
        {"join " + Quoted(kept) + " " + Quoted(a), kept},
        {"verify " + Quoted(b) + " --hashes " + Quoted(list), list},
    };
    for (const auto& row : rows) {
        for (const char* y : {"", " -y"}) {
            SCOPED_TRACE(row.args + y);
            const Bytes before = ReadFile(row.file);
            const CommandResult run = Tool("-q " + row.args + y);
            // Status 1 and not 2: the command is well formed, and it would work once the file is
            // made writable.
            EXPECT_EQ(run.status, 1) << run.output;
            // Without -o, join extends its first file and advises differently. The row with -o
            // starts with "join -o", so it does not match this text.
            const bool inPlace = row.args.starts_with("join " + Quoted(kept));
            EXPECT_EQ(run.output, inPlace ? "mireltio-avi: error: " + kept + " is read-only: make it writable, or give "
                                            "-o OUT for a new file\n"
                                          : "mireltio-avi: error: cannot write " + row.file + ": it is read-only: make "
                                            "it writable first (-y does not write over a read-only file)\n");
            EXPECT_TRUE(ReadFile(row.file) == before);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), files) << "a file was made";
        }
    }
}
