// probe --json, read by Python's json module: for this module's files
// (finished, cut short, closed early, OpenDML killed, joined), ffmpeg's and
// GStreamer's, and a file that is not an AVI, each field is what the text
// report says and, where it says the same thing, what ffprobe says.
#include <gtest/gtest.h>

#include <numeric>

#include "support/Files.h"
#include "support/JsonFields.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

const std::string kTool = built::kToolPath;

// One row is one test. The rows below fill these fields by position, so a field added or moved
// here changes what every row means.
struct JsonRow {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    const char* make;   // shell commands, in the test's folder, that write file.avi; {tool} is the tool
    // Held without JSON quotes, which the test adds with JsonText; `whole` below is compared raw,
    // so it is a bare number or null.
    const char* state;  // the verdict
    const char* whole;  // its whole frames, as JSON
    // Expected from both the text and the JSON run: 0 in the rows whose state is complete, 1 in
    // the others.
    int status;
    bool ffprobe;       // ffprobe reads its header
};

// The search goes on after the text just put in, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty one is found at every position and the loop would not
// end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A JSON string's value as the text it holds (the reports' texts escape only quotes and backslashes).
std::string Plain(const std::string& value) {
    // Numbers, true, false and null carry no quotes and come back unchanged, so a caller need not
    // know a field's type.
    if (value.size() < 2 || value.front() != '"') return value;
    std::string text;
    // Starts after the opening quote and stops before the closing one. A backslash is dropped and
    // the character after it taken as it stands: "a\"b" gives a"b, but an escape such as \n would
    // give a plain n.
    for (std::size_t k = 1; k + 1 < value.size(); ++k) text += value[k] == '\\' ? value[++k] : value[k];
    return text;
}

class ProbeJson : public ::testing::TestWithParam<JsonRow> {
protected:
    // A fatal assertion here keeps the test body from running, so the body can count on a file
    // that is there and not empty.
    void SetUp() override {
        file = dir.File("file.avi");
        const std::string make = Replaced(GetParam().make, "{tool}", Quoted(kTool));
        // The braces send the output of the whole recipe to /dev/null, not just that of its last
        // command. The semicolon before `test -s` drops the recipe's own status: a run stopped by
        // its file size limit may fail and still leave the file wanted here, so only a file with
        // bytes in it counts.
        ASSERT_EQ(RunCommand("cd " + Quoted(dir.File("")) + " && { " + make + "; } >/dev/null 2>&1; test -s " +
                             Quoted(file))
                      .status,
                  0)
            << make;
    }
    TempDir dir;
    std::string file;
};

// The lines of the text report that the object's fields give.
std::vector<std::string> TextLines(JsonObject& o) {
    // Keys are paths into the object, such as frames.declared.strh or problems[0], with .length
    // for an array's size. Values are raw JSON text: a string keeps its quotes until Plain removes
    // them, and a missing fact is the word null.
    const auto n = [&o](const std::string& key) { return o[key]; };
    std::vector<std::string> lines;
    lines.push_back("size:       " + n("size") + " bytes, " + n("riffs") + " RIFF" + (n("riffs") == "1" ? "" : "s"));
    lines.push_back("layout:     " + Plain(n("layout_text")));
    std::string video = "video:      " + n("width") + " x " + n("height") +
                        (n("top_down") == "true" ? " (rows top-down)" : "") + ", " + n("bits") + "-bit " +
                        Plain(n("compression.text"));
    // Three endings: uncompressed video gives the image size, compressed frames of one size give
    // that size, and others give the range from smallest to largest.
    if (n("compression.uncompressed") == "true") video += ", " + n("image_bytes") + " bytes per frame";
    else if (n("smallest_frame") == n("largest_frame")) video += ", " + n("smallest_frame") + " bytes per frame";
    else video += ", frames of " + n("smallest_frame") + " to " + n("largest_frame") + " bytes";
    lines.push_back(video);
    // With a rate, only the end of the line is built, for example " frames per second (25/1)". The
    // caller looks for it as a substring, so the figure the report prints before it is not
    // compared.
    lines.push_back(n("rate") == "null" ? "rate:       not given"
                                        : " frames per second (" + n("rate.numerator") + "/" + n("rate.denominator") + ")");
    std::string frames = "frames:     " + n("frames.in_file") + " in the file; declared " + n("frames.declared.strh") +
                         " (strh), " + n("frames.declared.avih") + " (avih)";
    if (n("frames.declared.dmlh") != "null") frames += ", " + n("frames.declared.dmlh") + " (dmlh)";
    lines.push_back(frames);
    std::string indexed = "indexed:    " + n("frames.indexed.idx1") + " in idx1";
    // The ix00 indexes that the super index declares, and those present when they differ.
    const std::string declared = n("frames.indexed.ix00_indexes"), present = n("frames.indexed.ix00_present");
    // The layout is still raw JSON, hence the quotes in the comparison. Equal counts give "in 2
    // ix00 indexes"; 1 declared and 0 present give "1 ix00 index declared, 0 present". For other
    // layouts the line ends after idx1.
    if (n("layout") == "\"opendml\"" && declared == present)
        indexed += ", " + n("frames.indexed.ix00") + " in " + declared + " ix00 indexes";
    else if (n("layout") == "\"opendml\"")
        indexed += ", " + n("frames.indexed.ix00") + " in ix00 indexes: " + declared + " ix00 index" +
                   (declared == "1" ? "" : "es") + " declared, " + present + " present";
    lines.push_back(indexed);
    if (n("software") != "null") lines.push_back("written by: " + Plain(n("software")));
    lines.push_back(std::string("structure:  ") + (n("consistent") == "true" ? "consistent" : "INCONSISTENT"));
    // std::stoi throws on text that is not a number, so a report without this array's length fails
    // the test instead of passing with no problems compared.
    for (int k = 0; k < std::stoi(n("problems.length")); ++k)
        lines.push_back("  - " + Plain(n("problems[" + std::to_string(k) + "]")));
    for (int k = 0; k < std::stoi(n("notes.length")); ++k)
        lines.push_back("  note: " + Plain(n("notes[" + std::to_string(k) + "]")));
    if (n("verdict.line") != "null") lines.push_back("  " + Plain(n("verdict.line")));
    return lines;
}

}  // namespace

TEST_P(ProbeJson, GivesTheTextReportsFactsAsFields) {
    const JsonRow& row = GetParam();
    // The text run keeps standard error with its output, while the JSON run drops it, so that the
    // parser below sees standard output alone.
    const CommandResult text = RunCommand(Quoted(kTool) + " probe " + Quoted(file) + " 2>&1");
    const CommandResult json = RunCommand(Quoted(kTool) + " probe --json " + Quoted(file) + " 2>/dev/null");
    EXPECT_EQ(text.status, row.status) << text.output;
    EXPECT_EQ(json.status, row.status) << json.output;
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(json.output, valid, dir.File(""));
    ASSERT_TRUE(valid) << json.output;
    // Must be fatal: front() on an empty vector is undefined.
    ASSERT_EQ(objects.size(), 1u) << json.output;
    JsonObject& o = objects.front();
    // An object spread over several lines would still parse, so the newlines are counted
    // separately.
    EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1) << "one object, one line";
    EXPECT_EQ(o["version"], "1");
    EXPECT_EQ(o["file"], JsonText(file));
    EXPECT_EQ(o["size"], std::to_string(std::filesystem::file_size(file)));
    EXPECT_EQ(o["verdict.state"], JsonText(row.state)) << json.output;
    EXPECT_EQ(o["verdict.whole_frames"], row.whole) << json.output;
    // Returns early because the checks further down read video fields that such a report does not
    // have.
    if (std::string(row.state) == "not_avi") {
        EXPECT_EQ(o["consistent"], "false");
        EXPECT_EQ(o.count("width"), 0u) << "no facts of a video that is not there";
        return;
    }
    if (std::string(row.state) == "damaged") {
        // The recipe writes XXXX at byte 9448. A 64x48 frame takes 64 * 48 * 3 = 9216 bytes and an
        // 8-byte chunk head, and 224 bytes of header come first: 224 + 9224 = 9448, the start of
        // frame 1's chunk. A change to the header's size or the frame size must move that offset
        // too.
        EXPECT_NE(o["verdict.where"].find("at byte "), std::string::npos) << "the damage's place named";
        // Frame 0 is whole before the damage in frame 1's head: the salvage keeps it.
        EXPECT_EQ(o["verdict.salvage.whole_frames"], "1") << json.output;
        EXPECT_EQ(o["verdict.salvage.next"], JsonText("mireltio-avi repair --salvage " + file)) << json.output;
    } else {
        EXPECT_EQ(o["verdict.salvage"], "null") << json.output;
    }
    // A plain repair is offered only for a cut file with at least one whole frame. The file cut
    // inside its header has 0, so it gets null; so does the damaged one, whose command stands
    // under verdict.salvage instead.
    EXPECT_EQ(o["verdict.next"], std::string(row.state) == "cut_short" && std::string(row.whole) != "0"
                                     ? JsonText("mireltio-avi repair " + file)
                                     : "null");
    // Each line of the text report, as the fields give it, and no verdict line the fields do not give.
    for (const std::string& line : TextLines(o))
        EXPECT_NE(text.output.find(line + "\n"), std::string::npos) << line << "\nnot in\n" << text.output;
    // The loop above finds only lines that are missing from the text. This covers the other
    // direction, a verdict line in the text that the JSON leaves null.
    if (o["verdict.line"] == "null") {
        EXPECT_EQ(text.output.find("cut short:"), std::string::npos) << text.output;
    }
    // The rows that go on are those whose state is complete.
    if (!row.ffprobe) return;
    // What ffprobe reads of the same header.
    const CommandResult ff = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=width,height,codec_tag,r_frame_rate,nb_frames,sample_aspect_ratio "
                                        "-of json " + Quoted(file) + " | tr -d '\\n'");
    std::vector<JsonObject> probed = JsonObjects(ff.output, valid, dir.File(""));
    ASSERT_TRUE(valid && probed.size() == 1) << ff.output;
    JsonObject& s = probed.front();
    EXPECT_EQ(o["width"], s["streams[0].width"]);
    EXPECT_EQ(o["height"], s["streams[0].height"]);
    // Compared as numbers, since the probe writes the code in decimal and ffprobe as a hexadecimal
    // string. For MJPG that is 1196444237 against 0x47504a4d; base 16 accepts the 0x.
    EXPECT_EQ(std::stoul(o["compression.code"]), std::stoul(Plain(s["streams[0].codec_tag"]), nullptr, 16));
    const std::uint64_t num = std::stoull(o["rate.numerator"]), den = std::stoull(o["rate.denominator"]);
    // ffprobe gives the rate in lowest terms while the file may not: 50/2 has the common divisor 2
    // and is compared as 25/1.
    const std::uint64_t common = std::gcd(num, den);
    EXPECT_EQ(JsonText(std::to_string(num / common) + "/" + std::to_string(den / common)), s["streams[0].r_frame_rate"]);
    // ffprobe writes this count as a string, unlike width and height, so the probe's number is
    // quoted first.
    EXPECT_EQ(JsonText(o["frames.declared.strh"]), s["streams[0].nb_frames"]);
    if (o["pixel_aspect"] != "null") {
        EXPECT_EQ(JsonText(o["pixel_aspect.numerator"] + ":" + o["pixel_aspect.denominator"]),
                  s["streams[0].sample_aspect_ratio"]);
    }
}

// The expected counts follow from the sizes. Cut at 100000 bytes, (100000 - 224) / 9224 leaves 10
// whole frames. A 640x480 frame takes 921608 bytes with its chunk head, so a limit of 20000 blocks
// of 512 bytes, 10240000, holds 11; the 6000 frames asked for would pass 4 GiB. In the file closed
// early, the third image has a header but no pixels, so two frames remain. The joined parts hold
// frames 0 to 11 and 12 to 29, 30 together.
INSTANTIATE_TEST_SUITE_P(
    Files, ProbeJson,
    ::testing::Values(
        JsonRow{"ThisModuleFinished", "{tool} -q demo -o file.avi --size 64x48 --frames 20", "complete", "20", 0, true},
        JsonRow{"ThisModuleCutShort",
                "{tool} -q demo -o whole.avi --size 64x48 --frames 20 && head -c 100000 whole.avi >file.avi",
                "cut_short", "10", 1, false},
        JsonRow{"ThisModuleCutInItsHeader",
                "{tool} -q demo -o whole.avi --size 64x48 --frames 20 && head -c 100 whole.avi >file.avi",
                "cut_short", "0", 1, false},
        JsonRow{"ThisModuleClosedEarly",
                "printf 'P6\\n4 4\\n255\\n' >cut.ppm && for k in 1 2; do { printf 'P6\\n4 4\\n255\\n'; "
                "head -c 48 /dev/zero; } >f$k.ppm; done && {tool} -q encode -o file.avi f1.ppm f2.ppm cut.ppm",
                "complete", "2", 0, true},
        JsonRow{"ThisModuleOpenDmlKilled",
                "(ulimit -f 20000; {tool} -q demo -o file.avi --size 640x480 --frames 6000 --jobs 1)", "cut_short",
                "11", 1, false},
        JsonRow{"ThisModuleJoined",
                "{tool} -q demo -o a.avi --size 16x8 --frames 30 --count 12 && "
                "{tool} -q demo -o b.avi --size 16x8 --frames 30 --first 12 && {tool} -q join -o file.avi a.avi b.avi",
                "complete", "30", 0, true},
        JsonRow{"ThisModuleDamaged",
                "{tool} -q demo -o whole.avi --size 64x48 --frames 20 && head -c 100000 whole.avi >file.avi && "
                "printf 'XXXX' | dd of=file.avi bs=1 seek=9448 conv=notrunc",
                "damaged", "null", 1, false},
        JsonRow{"FfmpegRawFrames",
                "ffmpeg -nostdin -f lavfi -i testsrc=s=64x48 -frames:v 10 -c:v rawvideo -pix_fmt bgr24 file.avi",
                "complete", "10", 0, true},
        JsonRow{"FfmpegRawCutShort",
                "ffmpeg -nostdin -f lavfi -i testsrc=s=64x48 -frames:v 10 -c:v rawvideo -pix_fmt bgr24 whole.avi && "
                "head -c 50000 whole.avi >file.avi",
                "other_writer", "null", 1, false},
        JsonRow{"GstreamerRawFrames",
                "gst-launch-1.0 -q videotestsrc num-buffers=10 ! "
                "video/x-raw,format=BGR,width=64,height=48,framerate=25/1 ! avimux ! filesink location=file.avi",
                "complete", "10", 0, true},
        JsonRow{"GstreamerMjpeg",
                "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                "jpegenc ! avimux ! filesink location=file.avi",
                "complete", "10", 0, true},
        JsonRow{"NotAnAvi", "ffmpeg -nostdin -f lavfi -i testsrc=s=16x16 -frames:v 1 -f image2 -c:v png file.avi",
                "not_avi", "null", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The good file comes first and last, so the last object shows that neither the text file nor the
// missing one ends the run, and that a repeated path gets its own object.
TEST(ProbeJsonOfSeveralFiles, IsOneObjectAFileInTheirOrder) {
    TempDir dir;
    const std::string a = dir.File("a.avi"), b = dir.File("b.txt"), c = dir.File("c.avi");
    ASSERT_EQ(RunCommand(Quoted(kTool) + " -q demo -o " + Quoted(a) + " --size 8x8 --frames 3").status, 0);
    WriteFile(b, Bytes{'n', 'o', 't', 'e', 's', '\n'});
    const CommandResult run = RunCommand(Quoted(kTool) + " probe --json " + Quoted(a) + " " + Quoted(b) + " " +
                                         Quoted(c) + " " + Quoted(a) + " 2>/dev/null");
    // One bad file is enough for status 1, even though the last file read is consistent.
    EXPECT_EQ(run.status, 1) << "one of them is not consistent";
    bool valid = false;
    std::vector<JsonObject> objects = JsonObjects(run.output, valid, dir.File(""));
    ASSERT_TRUE(valid) << run.output;
    ASSERT_EQ(objects.size(), 4u) << run.output;
    EXPECT_EQ(objects[0]["file"], JsonText(a));
    EXPECT_EQ(objects[0]["verdict.state"], "\"complete\"");
    EXPECT_EQ(objects[1]["verdict.state"], "\"not_avi\"");
    // c.avi is never written. It still gets an object in its place, with the reason in `error`, so
    // objects can be matched to arguments by position.
    EXPECT_EQ(objects[2]["verdict.state"], "\"unreadable\"");
    EXPECT_EQ(objects[2]["error"], "\"no such file\"");
    EXPECT_EQ(objects[3]["file"], JsonText(a));
    // Of consistent files alone, status 0.
    EXPECT_EQ(RunCommand(Quoted(kTool) + " probe --json " + Quoted(a) + " " + Quoted(a) + " >/dev/null").status, 0);
}
