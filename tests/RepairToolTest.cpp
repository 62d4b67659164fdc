// What the tool's repair keeps of a damaged file and of one whose frames a
// list of hashes proves, run as a user runs it: every line said, the file
// left byte for byte where it refuses, and ffmpeg's frames of what it keeps
// the first frames of the export, each as written.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "support/Files.h"
#include "support/Pieces.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

CommandResult Tool(const std::string& args) {
    return RunCommand(Quoted(built::kToolPath) + " --progress none " + args + " 2>&1");
}

// ffmpeg's framemd5 lines of a video's frames as 24-bit BGR, its comment lines left out.
std::vector<std::string> FfmpegFrameLines(const std::string& video) {
    const CommandResult r =
        RunCommand("ffmpeg -nostdin -v error -i " + Quoted(video) + " -f framemd5 -pix_fmt bgr24 -");
    std::istringstream lines(r.output);
    std::vector<std::string> frames;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') frames.push_back(line);
    return frames;
}

std::vector<std::string> FirstOf(const std::vector<std::string>& lines, std::size_t n) {
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size()))};
}

constexpr int kFrames = 10;

// A finished export of ten 64 × 48 frames (9216 bytes each, over two pages),
// with ffmpeg's lines of its frames.
class RepairTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Tool("-q demo -o " + Quoted(video) + " --size 64x48 --frames " + std::to_string(kFrames)).status, 0);
        original = ReadFile(video);
        lines = FfmpegFrameLines(video);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFrames));
        frames = Only(Pieces(original), {"00db"});
    }

    // The file now holds the module's export of the first `kept` frames of the original.
    void ExpectFirstFrames(std::size_t kept) {
        EXPECT_EQ(FfmpegFrameLines(video), FirstOf(lines, kept));
        EXPECT_EQ(DecodeMessages(video), "");
        EXPECT_EQ(Tool("probe " + Quoted(video)).status, 0);
        EXPECT_EQ(Tool("repair " + Quoted(video)).output, video + ": nothing to repair\n");
    }

    TempDir dir;
    std::string video = dir.File("v.avi");
    Bytes original;
    std::vector<std::string> lines;
    std::vector<Piece> frames;
};

// --- Damage, refused, then salvaged ----------------------------------------------------

struct DamageRow {
    const char* name;
    // Damages the file; answers the damage as repair names it, and the whole frames before it.
    std::function<std::string(Bytes&, const std::vector<Piece>& frames, std::size_t& whole)> damage;
};

class Salvage : public RepairTool, public ::testing::WithParamInterface<DamageRow> {};

std::string At(std::uint64_t offset) { return std::to_string(offset); }

}  // namespace

TEST_P(Salvage, IsOfferedByTheRefusalAndKeepsTheWholeFramesBeforeTheDamage) {
    Bytes bytes = original;
    std::size_t whole = 0;
    const std::string damage = GetParam().damage(bytes, frames, whole);
    WriteFile(video, bytes);

    const CommandResult refused = Tool("repair " + Quoted(video));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "mireltio-avi: error: " + video + " " + damage +
                                  ": not an export cut short; nothing changed: " + std::to_string(whole) +
                                  " whole frames come before the damage, and mireltio-avi repair --salvage " + video +
                                  " keeps them\n");
    EXPECT_TRUE(ReadFile(video) == bytes) << "a refusal changed the file";
    // probe's verdict is the repair's.
    const CommandResult probe = Tool("probe " + Quoted(video));
    EXPECT_EQ(probe.status, 1);
    EXPECT_TRUE(probe.output.ends_with("\n  " + damage + ": not an export cut short; repair leaves it as it is, and "
                                       "mireltio-avi repair --salvage " + video + " keeps the " +
                                       std::to_string(whole) + " whole frames before the damage\n"))
        << probe.output;

    const std::uint64_t from = frames[whole - 1].End();
    const CommandResult salvaged = Tool("-q repair --salvage " + Quoted(video));
    EXPECT_EQ(salvaged.status, 0) << salvaged.output;
    // What goes is said even with -q: the bytes, the frames' places, the damage.
    std::size_t reached = 0;  // frames whose places the damaged file reaches
    while (reached < frames.size() && frames[reached].End() <= bytes.size()) ++reached;
    const std::string places = reached - whole == 1 ? " (frame " + std::to_string(whole) + ")"
                               : reached > whole   ? " (frames " + std::to_string(whole) + " to " +
                                                       std::to_string(reached - 1) + ")"
                                                   : "";
    EXPECT_EQ(salvaged.output, video + ": removing " + std::to_string(bytes.size() - from) + " bytes from byte " +
                                   At(from) + " on" + places + ": " + damage + "\n");
    ExpectFirstFrames(whole);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, Salvage,
    ::testing::Values(
        DamageRow{"AFrameChunkHead",
                  [](Bytes& bytes, const std::vector<Piece>& frames, std::size_t& whole) {
                      whole = 6;
                      bytes[frames[6].offset] ^= 0x10;  // "00db" -> "10db"
                      return "damaged at byte " + At(frames[6].offset) + " (frame 6's chunk head)";
                  }},
        DamageRow{"ZerosLongerThanAFrameAfterTheLastWholeOne",
                  // An export cut in frame 8, whose frames 7 and 8 are zeros: more than one frame's chunk.
                  [](Bytes& bytes, const std::vector<Piece>& frames, std::size_t& whole) {
                      whole = 7;
                      bytes.resize(frames[8].offset + 100);
                      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(frames[7].offset), bytes.end(), 0);
                      return "damaged at byte " + At(frames[7].offset) + " (frame 7's chunk head)";
                  }},
        DamageRow{"BytesAfterTheFinishedExport",
                  [](Bytes& bytes, const std::vector<Piece>&, std::size_t& whole) {
                      whole = kFrames;
                      const std::size_t end = bytes.size();
                      bytes.resize(end + 1000, 0x5a);
                      return "1000 bytes after the end of its export (from byte " + At(end) + ")";
                  }},
        DamageRow{"TheHeadersFrameCount",
                  // strh.dwLength: the close writes the header again, every frame is kept.
                  [](Bytes& bytes, const std::vector<Piece>&, std::size_t& whole) {
                      whole = kFrames;
                      bytes[140] ^= 0xff;
                      return std::string("damaged at byte 140 (strh.dwLength)");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Against a list of the frames' hashes ---------------------------------------------

namespace {

enum class ListKind { Ffmpeg, Verify };

struct ListRow {
    const char* name;
    ListKind kind;
};

class Against : public RepairTool, public ::testing::WithParamInterface<ListRow> {
protected:
    // The list of the original's frames, as ffmpeg's framemd5 or verify --hashes writes it.
    std::string WriteList(std::size_t lineCount = kFrames) {
        const std::string whole = dir.File("whole.md5");
        if (GetParam().kind == ListKind::Ffmpeg)
            EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Quoted(video) + " -f framemd5 -pix_fmt bgr24 " +
                                 Quoted(whole)).status, 0);
        else
            EXPECT_EQ(Tool("-q verify " + Quoted(video) + " --hashes " + Quoted(whole)).status, 0);
        // The first lines of it, its own comment lines kept.
        const Bytes text = ReadFile(whole);
        std::istringstream in(std::string(text.begin(), text.end()));
        std::string kept;
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            const bool frame = !line.empty() && line[0] != '#';
            if (frame && n++ >= lineCount) continue;
            kept += line + "\n";
        }
        const std::string list = dir.File("frames.md5");
        std::ofstream(list) << kept;
        return list;
    }

    // Zeros over 4096 bytes of frame k's pixels, as a page that never reached the device.
    void ZeroAPageOf(std::size_t k) {
        Bytes bytes = ReadFile(video);
        const auto from = static_cast<std::ptrdiff_t>(frames[k].offset + 8 + 2048);
        std::fill(bytes.begin() + from, bytes.begin() + from + 4096, 0);
        WriteFile(video, bytes);
    }
};

}  // namespace

TEST_P(Against, AFrameOfZerosEndsWhatIsKept) {
    const std::string list = WriteList();
    ZeroAPageOf(4);
    // Without a list the file is a finished export: nothing tells the zeros.
    EXPECT_EQ(Tool("repair " + Quoted(video)).output, video + ": nothing to repair\n");
    const CommandResult kept = Tool("repair --against " + Quoted(list) + " " + Quoted(video));
    EXPECT_EQ(kept.status, 0) << kept.output;
    const std::uint64_t from = frames[3].End();
    EXPECT_EQ(kept.output, video + ": removing " + std::to_string(original.size() - from) + " bytes from byte " +
                               At(from) + " on (frames 4 to 9): frame 4 differs from its line in " + list + "\n" +
                               video + ": repaired: 4 whole frames kept, each proven by " + list + "; frame 4 (at byte " +
                               At(frames[4].offset) + ") differs from its line\n");
    ExpectFirstFrames(4);
}

TEST_P(Against, AFrameWithoutALineEndsWhatIsKept) {
    const std::string list = WriteList(6);
    const CommandResult kept = Tool("-q repair --against " + Quoted(list) + " " + Quoted(video));
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_EQ(kept.output, video + ": removing " + std::to_string(original.size() - frames[5].End()) +
                               " bytes from byte " + At(frames[5].End()) + " on (frames 6 to 9): frame 6 has no line in " +
                               list + "\n");
    ExpectFirstFrames(6);
}

TEST_P(Against, EveryFrameProvenChangesNothing) {
    const std::string list = WriteList();
    const CommandResult kept = Tool("repair --against " + Quoted(list) + " " + Quoted(video));
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.output, video + ": nothing to repair: its 10 frames match " + list + "\n");
    EXPECT_TRUE(ReadFile(video) == original);
}

TEST_P(Against, ACutShortExportKeepsItsWholeFramesProven) {
    const std::string list = WriteList();
    Bytes cut = original;
    cut.resize(frames[7].offset + 100);  // cut in frame 7's pixels
    WriteFile(video, cut);
    const CommandResult kept = Tool("repair --against " + Quoted(list) + " " + Quoted(video));
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.output, video + ": repaired: 7 whole frames kept, each proven by " + list + "\n");
    ExpectFirstFrames(7);
}

TEST_P(Against, ADamagedFileKeepsTheProvenFramesBeforeItsDamage) {
    const std::string list = WriteList();
    Bytes bytes = original;
    bytes[frames[8].offset] ^= 0x10;
    WriteFile(video, bytes);
    ZeroAPageOf(5);
    const CommandResult kept = Tool("-q repair --against " + Quoted(list) + " " + Quoted(video));
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_EQ(kept.output, video + ": removing " + std::to_string(original.size() - frames[4].End()) +
                               " bytes from byte " + At(frames[4].End()) +
                               " on (frames 5 to 9): frame 5 differs from its line in " + list + "\n");
    ExpectFirstFrames(5);
}

INSTANTIATE_TEST_SUITE_P(Lists, Against,
                         ::testing::Values(ListRow{"FfmpegsFramemd5", ListKind::Ffmpeg},
                                           ListRow{"VerifysHashes", ListKind::Verify}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepairTool, AListThatCannotBeReadChangesNothing) {
    Bytes cut = original;
    cut.resize(frames[7].offset + 100);
    WriteFile(video, cut);
    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "these are not frames\n";
    for (const std::string& list : {dir.File("none.md5"), text}) {
        SCOPED_TRACE(list);
        const CommandResult refused = Tool("repair --against " + Quoted(list) + " " + Quoted(video));
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find(list), std::string::npos) << refused.output;
        EXPECT_TRUE(ReadFile(video) == cut);
    }
}
