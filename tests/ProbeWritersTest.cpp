// The probe describes AVI files as other writers make them, truthfully:
// ffmpeg's (raw frames, MJPEG, OpenDML past 1 GiB), GStreamer's avimux
// (raw frames, MJPEG), and this module's (finished, cut short, closed early,
// OpenDML killed in its first RIFF and in a later one); and files that are
// no AVI file at all (an image, a text, an empty file) as what they are, in
// one line. Every line of each report is pinned; a version of the writing
// program may change.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/Files.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

// Used for the rows that leave `smallLimits` unset. It starts a new RIFF near 1 GiB: of the 6000
// frames of 640 x 480 that one row declares, the first RIFF takes 1165, and the whole export is
// laid out as 6 RIFFs.
const std::string kTool = built::kToolPath;
// The tool and module with the format's small size limits: OpenDML files of
// several RIFFs in a few kilobytes.
const std::string kSmallTool = built::kSmallLimitsTool;
// Handed to kSmallTool by --module, for the export and for the probe alike, so that a row is
// written and described under the same limits.
const std::string kSmallModule = built::kSmallLimitsModule;

// One file to make and what the probe must say of it. `make` and `report` are templates: the test
// fills in their placeholders at run time, since the path of the temporary directory is not known
// when the table is built.
struct WriterRow {
    // Becomes the last part of the test's name, where GoogleTest accepts letters and digits but no
    // spaces, and no two rows may share one.
    const char* name;
    // Runs with the temporary directory as its current one, so helper files such as whole.avi or
    // f1.ppm go by bare names. {file} and {tool} arrive already quoted for the shell; quotes
    // around them here would undo that.
    const char* make;    // shell commands that write {file}; {tool} is the tool
    // Compared from the first character to the last newline. The sizes can be worked out by hand:
    // in ThisModuleFinished, 20 frames take 20 * (8 + 64 * 3 * 48) = 184480 bytes, the header
    // before them 224 and idx1 8 + 20 * 16 = 328, together 185032.
    const char* report;  // the probe's output; {file} the file, {version} any version
    // The exit status expected of the probe, not of `make`: 0 where the structure is consistent,
    // with or without notes, and 1 for an inconsistent file, an empty one or one that is no AVI
    // file.
    int status;
    // Zero leaves the check out. The row that writes about 1.2 GB asks for 3 GiB, so that a nearly
    // full disk skips it and does not pass for a wrong report.
    std::uintmax_t room = 0;  // the free bytes that making it needs
    // Under these limits 40 frames of 32 x 24 already take 6 RIFFs, with 6 frames in the first and
    // 7 in the second, so a file of 30720 bytes can end in a later RIFF.
    bool smallLimits = false;  // {tool} and the probe are the tool of the small limits
};

// GoogleTest builds a new fixture object for each row, and with it a new TempDir, so no row finds
// the files of another.
class OtherWriters : public ::testing::TestWithParam<WriterRow> {
protected:
    TempDir dir;
};

// `text` with each `from` in it replaced by `to`. `from` must not be empty: an empty string is
// found at every position, and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that itself contains `from` is not
    // replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// `text` matched as it is, but for {version}.
std::regex Literal(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        // The reports are full of characters with a meaning in a regex, such as the dot in "AVI
        // 1.0" and the parentheses in "(25/1)". Escaped, they match themselves alone.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    // The braces of {version} were escaped by the loop too, so the placeholder is looked for in
    // its escaped form. It has to be replaced after the escaping: put in earlier, the brackets and
    // the plus of its pattern would be taken literally. "Lavf{version}" thus becomes "Lavf" and
    // one or more digits or dots.
    return std::regex(Replaced(pattern, "\\{version\\}", "[0-9.]+"));
}

}  // namespace

// Makes the row's file through the shell, runs the probe on it as a user would, and compares exit
// status and output. Failures to make the file stop the test at once; a wrong status does not, so
// the report is still compared and shown.
TEST_P(OtherWriters, AreDescribedLineForLine) {
    const WriterRow& row = GetParam();
    std::error_code ignored;
    // Asked with an error code, space() does not throw; if it fails it gives the largest number as
    // available, and the row then runs and is not skipped.
    if (row.room > 0 && std::filesystem::space(dir.File(""), ignored).available < row.room)
        GTEST_SKIP() << "not enough room for the file here";
    const std::string file = dir.File("file.avi");
    // The quoting happens here, once, because the string goes into a shell command twice: in place
    // of {tool} and in front of "probe". With the small limits it is two words and an option, so
    // it could not be quoted as a whole later.
    const std::string tool =
        row.smallLimits ? Quoted(kSmallTool) + " --module " + Quoted(kSmallModule) : Quoted(kTool);
    // Commands get the path quoted for the shell; the report below gets it bare, as the probe
    // prints it.
    const std::string make = Replaced(Replaced(row.make, "{file}", Quoted(file)), "{tool}", tool);
    // The braces put the output of all commands of `make` under one redirection. The status is
    // that of `test -f`, after the semicolon, not that of `make`: an export stopped by its file
    // size limit fails and still leaves the file that the row is about. Where ffmpeg or
    // gst-launch-1.0 is not installed no file appears, and the row fails here; it is not skipped.
    ASSERT_EQ(RunCommand("cd " + Quoted(dir.File("")) + " && { " + make + "; } >/dev/null 2>&1; test -f " + Quoted(file))
                  .status,
              0)
        << make;
    const CommandResult probe = RunCommand(tool + " probe " + Quoted(file));
    EXPECT_EQ(probe.status, row.status) << probe.output;
    // The path goes in before Literal() escapes the text, so the dots in it match dots and nothing
    // else.
    const std::string expected = Replaced(row.report, "{file}", file);
    // regex_match must cover the whole output: an additional line fails the row just as a missing
    // or changed one does.
    EXPECT_TRUE(std::regex_match(probe.output, Literal(expected))) << probe.output << "\nnot\n" << expected;
}

// The numbers of the cut files follow from the cut. In ThisModuleCutShort, the 100000 bytes hold
// the 224 of the header, 10 chunks of 9224, and the start of an eleventh at 224 + 10 * 9224 =
// 92464, the 0x16930 of the report. The killed exports rest on a shell that counts `ulimit -f` in
// blocks of 512 bytes: 20000 of them are the 10240000 bytes of one report, 60 the 30720 of the
// other. A shell with another unit would end these files elsewhere and fail both rows.
INSTANTIATE_TEST_SUITE_P(
    Files, OtherWriters,
    ::testing::Values(
        WriterRow{"FfmpegRawFrames",
                  "ffmpeg -nostdin -f lavfi -i testsrc=s=64x48 -frames:v 10 -c:v rawvideo -pix_fmt bgr24 {file}",
                  "{file}:\n"
                  "size:       98162 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0\n"
                  "video:      64 x 48 (rows top-down), 24-bit uncompressed DIB, 9216 bytes per frame\n"
                  "rate:       25 frames per second (25/1)\n"
                  "frames:     10 in the file; declared 10 (strh), 10 (avih)\n"
                  "indexed:    10 in idx1\n"
                  "written by: Lavf{version}\n"
                  "structure:  consistent\n",
                  0},
        WriterRow{"FfmpegMjpeg", "ffmpeg -nostdin -f lavfi -i testsrc=s=64x48 -frames:v 10 -c:v mjpeg {file}",
                  "{file}:\n"
                  "size:       28246 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0\n"
                  "video:      64 x 48, 24-bit MJPG, frames of 1980 to 2263 bytes\n"
                  "rate:       25 frames per second (25/1)\n"
                  "frames:     10 in the file; declared 10 (strh), 10 (avih)\n"
                  "indexed:    10 in idx1\n"
                  "written by: Lavf{version}\n"
                  "structure:  consistent\n",
                  0},
        WriterRow{"FfmpegOpenDmlPastOneGiB",
                  "ffmpeg -nostdin -f lavfi -i color=c=red:s=640x480:r=25 -frames:v 1300 -c:v rawvideo -pix_fmt bgr24 "
                  "{file}",
                  "{file}:\n"
                  "size:       1198134826 bytes, 2 RIFFs\n"
                  "layout:     OpenDML (AVI 2.0)\n"
                  "video:      640 x 480 (rows top-down), 24-bit uncompressed DIB, 921600 bytes per frame\n"
                  "rate:       25 frames per second (25/1)\n"
                  "frames:     1300 in the file; declared 1300 (strh), 1167 (avih), 1300 (dmlh)\n"
                  "indexed:    1166 in idx1, 1300 in 2 ix00 indexes\n"
                  "written by: Lavf{version}\n"
                  "structure:  consistent\n"
                  "  note: avih.dwTotalFrames is 1167, the first RIFF holds 1166\n",
                  0, std::uintmax_t{3} << 30},
        WriterRow{"GstreamerRawFrames",
                  "gst-launch-1.0 -q videotestsrc num-buffers=10 ! "
                  "video/x-raw,format=BGR,width=64,height=48,framerate=25/1 ! avimux ! filesink location={file}",
                  "{file}:\n"
                  "size:       93200 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0, with an OpenDML header\n"
                  "video:      64 x 48, 24-bit uncompressed DIB, 9216 bytes per frame\n"
                  "rate:       25 frames per second (25/1)\n"
                  "frames:     10 in the file; declared 10 (strh), 10 (avih), 10 (dmlh)\n"
                  "indexed:    10 in idx1\n"
                  "structure:  consistent\n"
                  "  note: biSizeImage is 3072, frames of 64 x 48 take 9216\n",
                  0},
        WriterRow{"GstreamerMjpeg",
                  "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                  "jpegenc ! avimux ! filesink location={file}",
                  "{file}:\n"
                  "size:       23044 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0, with an OpenDML header\n"
                  "video:      64 x 48, 24-bit MJPG, frames of 2197 to 2203 bytes\n"
                  "rate:       25 frames per second (25/1)\n"
                  "frames:     10 in the file; declared 10 (strh), 10 (avih), 10 (dmlh)\n"
                  "indexed:    10 in idx1\n"
                  "structure:  consistent\n",
                  0},
        WriterRow{"ThisModuleFinished", "{tool} -q demo -o {file} --size 64x48 --frames 20",
                  "{file}:\n"
                  "size:       185032 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0\n"
                  "video:      64 x 48, 24-bit uncompressed DIB, 9216 bytes per frame\n"
                  "rate:       25 frames per second (1000000/40000)\n"
                  "frames:     20 in the file; declared 20 (strh), 20 (avih)\n"
                  "indexed:    20 in idx1\n"
                  "structure:  consistent\n",
                  0},
        WriterRow{"ThisModuleCutShort", "{tool} -q demo -o whole.avi --size 64x48 --frames 20 && head -c 100000 whole.avi >{file}",
                  "{file}:\n"
                  "size:       100000 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0\n"
                  "video:      64 x 48, 24-bit uncompressed DIB, 9216 bytes per frame\n"
                  "rate:       25 frames per second (1000000/40000)\n"
                  "frames:     10 in the file; declared 20 (strh), 20 (avih)\n"
                  "indexed:    0 in idx1\n"
                  "structure:  INCONSISTENT\n"
                  "  - \"RIFF\" at 0x0 claims 185024 bytes, beyond the end of its file\n"
                  "  - \"LIST\" at 0xd4 claims 184484 bytes, beyond the end of its file\n"
                  "  - \"00db\" at 0x16930 claims 9216 bytes, beyond the end of its file\n"
                  "  - strh.dwLength is 20, the file holds 10\n"
                  "  - avih.dwTotalFrames is 20, the file holds 10\n"
                  "  - no idx1 index\n"
                  "  cut short: an unfinished export of Mireltio_AVI, declared for 20 frames in 1 RIFF (AVI 1.0), "
                  "with 10 whole frames; mireltio-avi repair {file} restores them\n",
                  1},
        WriterRow{"ThisModuleClosedEarly",
                  // The third image ends before its pixels: the export closes after two of three.
                  "printf 'P6\\n4 4\\n255\\n' >cut.ppm && for k in 1 2; do { printf 'P6\\n4 4\\n255\\n'; "
                  "head -c 48 /dev/zero; } >f$k.ppm; done && {tool} -q encode -o {file} f1.ppm f2.ppm cut.ppm",
                  "{file}:\n"
                  "size:       376 bytes, 1 RIFF\n"
                  "layout:     AVI 1.0\n"
                  "video:      4 x 4, 24-bit uncompressed DIB, 48 bytes per frame\n"
                  "rate:       25 frames per second (1000000/40000)\n"
                  "frames:     2 in the file; declared 2 (strh), 2 (avih)\n"
                  "indexed:    2 in idx1\n"
                  "structure:  consistent\n",
                  0},
        WriterRow{"ThisModuleOpenDmlKilled",
                  // A file size limit ends the export after 11 frames of 6000, in the first of 6 RIFFs.
                  "(ulimit -f 20000; {tool} -q demo -o {file} --size 640x480 --frames 6000 --jobs 1)",
                  "{file}:\n"
                  "size:       10240000 bytes, 1 RIFF\n"
                  "layout:     OpenDML (AVI 2.0)\n"
                  "video:      640 x 480, 24-bit uncompressed DIB, 921600 bytes per frame\n"
                  "rate:       25 frames per second (1000000/40000)\n"
                  "frames:     11 in the file; declared 6000 (strh), 1165 (avih), 6000 (dmlh)\n"
                  "indexed:    0 in idx1, 0 in ix00 indexes: 6 ix00 indexes declared, 0 present\n"
                  "structure:  INCONSISTENT\n"
                  "  - \"RIFF\" at 0x0 claims 1073701932 bytes, beyond the end of its file\n"
                  "  - \"LIST\" at 0x260 claims 1073682676 bytes, beyond the end of its file\n"
                  "  - \"00db\" at 0x9ab2c4 claims 921600 bytes, beyond the end of its file\n"
                  "  - 6 indx entries point past the end of the file (the first is entry 0)\n"
                  "  - strh.dwLength is 6000, the file holds 11\n"
                  "  - dmlh.dwGrandFrames is 6000, the file holds 11\n"
                  "  - ix00 entries is 0, the file holds 11\n"
                  "  note: avih.dwTotalFrames is 1165, the first RIFF holds 11\n"
                  "  cut short: an unfinished export of Mireltio_AVI, declared for 6000 frames in 6 RIFFs "
                  "(OpenDML), with 11 whole frames; mireltio-avi repair {file} restores them\n",
                  1},
        WriterRow{"ThisModuleOpenDmlKilledInALaterRiff",
                  // A file size limit ends the export in the second of 6 RIFFs: one ix00 written, five to come.
                  "(ulimit -f 60; {tool} -q demo -o {file} --size 32x24 --frames 40 --jobs 1)",
                  "{file}:\n"
                  "size:       30720 bytes, 2 RIFFs\n"
                  "layout:     OpenDML (AVI 2.0)\n"
                  "video:      32 x 24, 24-bit uncompressed DIB, 2304 bytes per frame\n"
                  "rate:       25 frames per second (1000000/40000)\n"
                  "frames:     12 in the file; declared 40 (strh), 6 (avih), 40 (dmlh)\n"
                  "indexed:    6 in idx1, 6 in ix00 indexes: 6 ix00 indexes declared, 1 present\n"
                  "structure:  INCONSISTENT\n"
                  "  - \"RIFF\" at 0x3954 claims 16288 bytes, beyond the end of its file\n"
                  "  - \"LIST\" at 0x3960 claims 16276 bytes, beyond the end of its file\n"
                  "  - \"00db\" at 0x6f9c claims 2304 bytes, beyond the end of its file\n"
                  "  - 5 indx entries point past the end of the file (the first is entry 1)\n"
                  "  - strh.dwLength is 40, the file holds 12\n"
                  "  - dmlh.dwGrandFrames is 40, the file holds 12\n"
                  "  - ix00 entries is 6, the file holds 12\n"
                  "  cut short: an unfinished export of Mireltio_AVI, declared for 40 frames in 6 RIFFs "
                  "(OpenDML), with 12 whole frames; mireltio-avi repair {file} restores them\n",
                  1, 0, true},
        // Files that are no AVI file: one line each, and nothing of a layout.
        WriterRow{"APngImage", "ffmpeg -nostdin -f lavfi -i color=c=red:s=4x4 -frames:v 1 -c:v png -f image2 {file}",
                  "{file}: not an AVI file: it starts with \"\\x89PNG\\x0d\\x0a\\x1a\\x0a\\x00\\x00\\x00\\x0d\"\n", 1},
        WriterRow{"ASixByteText", "printf 'hello\\n' >{file}", "{file}: not an AVI file: it starts with \"hello\\x0a\"\n", 1},
        // A RIFF of another form: a WAVE file's first bytes.
        WriterRow{"AWaveFile", "printf 'RIFF$\\000\\000\\000WAVEfmt ' >{file}",
                  "{file}: not an AVI file: it starts with \"RIFF$\\x00\\x00\\x00WAVE\"\n", 1},
        WriterRow{"AnEmptyFile", ": >{file}", "{file}: an empty file\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });
