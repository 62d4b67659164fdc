// The probe against hostile files, in bounded memory, reads and output, and
// against broken files: wherever ffmpeg decodes a changed file differently,
// the probe must call it inconsistent.
#include <cstring>
#include <fstream>

#include "probe/AviProbe.h"
#include "support/BoundedChild.h"
#include "support/Readers.h"
#include "support/WriterFixture.h"
#include "tools/words/FileCauses.h"

namespace {

void Put32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}
void PutCode(Bytes& b, const char* code) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(code[k]));
}
// wLongsPerEntry, bIndexSubType, bIndexType of an OpenDML index.
void PutIndexKind(Bytes& b, std::uint8_t longs, std::uint8_t type) {
    for (const std::uint8_t v : {longs, std::uint8_t{0}, std::uint8_t{0}, type}) b.push_back(v);
}
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// 100,000 lists, each holding the next.
Bytes NestedLists() {
    constexpr std::uint32_t kDepth = 100000;
    Bytes b;
    PutCode(b, "RIFF");
    Put32(b, 4 + 12 * kDepth);
    PutCode(b, "AVI ");
    for (std::uint32_t k = 0; k < kDepth; ++k) {
        PutCode(b, "LIST");
        Put32(b, (kDepth - k) * 12 - 8);
        PutCode(b, "hdrl");
    }
    return b;
}

// `contents` as a list of type `type`, or a RIFF of that form.
Bytes Wrapped(const char* head, const char* type, const Bytes& contents) {
    Bytes b;
    PutCode(b, head);
    Put32(b, static_cast<std::uint32_t>(4 + contents.size()));
    PutCode(b, type);
    b.insert(b.end(), contents.begin(), contents.end());
    return b;
}

// A video stream whose super index has 100,000 entries, and 200,000 empty
// standard indexes in movi.
Bytes ManyIndexes() {
    constexpr std::uint32_t kEntries = 100000, kIndexes = 200000;
    Bytes strl;
    PutCode(strl, "strh");
    Put32(strl, 56);
    PutCode(strl, "vids");
    strl.resize(strl.size() + 52);
    PutCode(strl, "indx");
    Put32(strl, 24 + 16 * kEntries);
    PutIndexKind(strl, 4, 0);
    Put32(strl, kEntries);
    PutCode(strl, "00db");
    for (int k = 0; k < 3; ++k) Put32(strl, 0);
    // After the RIFF's head and form, the strl list, and movi's head and type.
    const std::uint64_t firstIndex = 12 + 12 + strl.size() + 16 * std::uint64_t{kEntries} + 12;
    for (std::uint32_t k = 0; k < kEntries; ++k) {
        Put32(strl, static_cast<std::uint32_t>(firstIndex + 32 * std::uint64_t{kIndexes - 1 - k}));  // from the back
        Put32(strl, 0);
        Put32(strl, 32);
        Put32(strl, 0);
    }
    Bytes movi;
    for (std::uint32_t k = 0; k < kIndexes; ++k) {
        PutCode(movi, "ix00");
        Put32(movi, 24);
        PutIndexKind(movi, 2, 1);
        Put32(movi, 0);
        PutCode(movi, "00db");
        for (int j = 0; j < 3; ++j) Put32(movi, 0);
    }
    Bytes body = Wrapped("LIST", "strl", strl);
    const Bytes moviList = Wrapped("LIST", "movi", movi);
    body.insert(body.end(), moviList.begin(), moviList.end());
    return Wrapped("RIFF", "AVI ", body);
}

// 6,000,000 empty chunks of an unknown kind in movi: 48 MB.
Bytes JunkChunks() {
    constexpr std::uint32_t kChunks = 6000000;
    Bytes movi(8 * std::size_t{kChunks});
    for (std::size_t at = 0; at < movi.size(); at += 8) std::memcpy(&movi[at], "zzzz", 4);
    return Wrapped("RIFF", "AVI ", Wrapped("LIST", "movi", movi));
}

struct HostileFile {
    const char* name;
    Bytes (*make)();
    const char* problem;  // among those the probe reports
};

class HostileProbe : public ::testing::TestWithParam<HostileFile> {
protected:
    TempDir dir;
};

// The probe in a child process whose address space may grow by 256 MiB,
// reading each byte of the file at most twice (the walk, and the indexes
// once more where they are checked): past them the test fails.
constexpr rlim_t kMemory = rlim_t{256} << 20;
constexpr std::size_t kMaxOutput = std::size_t{1} << 20;


}  // namespace

TEST_P(HostileProbe, GivesAVerdictWithinItsBounds) {
    const HostileFile& c = GetParam();
    const std::string file = dir.File("hostile.avi");
    const Bytes bytes = c.make();
    WriteFile(file, bytes);

    const ChildEnd end = RunBounded(kMemory, [&] {
        const probe::AviReport report = probe::ProbeAvi(file);
        return (report.Consistent() ? "consistent\n" : "inconsistent\n") + probe::Describe(report);
    });
    ASSERT_TRUE(end.finished) << "the probe went past its memory: " << end.How();
    EXPECT_LE(end.read, 2 * bytes.size() + 4096) << "bytes read";
    EXPECT_EQ(end.written, 0u);
    EXPECT_LE(end.said.size(), kMaxOutput);
    EXPECT_TRUE(end.said.starts_with("inconsistent\n")) << end.said.substr(0, 2000);
    EXPECT_NE(end.said.find(c.problem), std::string::npos) << end.said.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileProbe,
    ::testing::Values(HostileFile{"NestedLists", NestedLists, "nested 5 lists deep: not followed"},
                      HostileFile{"ManyIndexes", ManyIndexes, "indx entry 0 does not point at ix00 0"},
                      HostileFile{"JunkChunks", JunkChunks, "more problems"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTest, RefusesADirectoryAndAMissingFile) {
    TempDir dir;
    const probe::AviReport directory = probe::ProbeAvi(dir.File(""));
    EXPECT_FALSE(directory.readable);
    EXPECT_EQ(tool::words::Unread(directory).text, "is a directory");
    EXPECT_EQ(directory.fileSize, 0u);
    EXPECT_EQ(tool::words::Unread(probe::ProbeAvi(dir.File("none.avi"))).text, "no such file");
}

TEST(ProbeTest, ShowsTopDownFramesOfAnotherWriterAsSuch) {
    REQUIRE_READERS();
    TempDir dir;
    const std::string file = dir.File("top-down.avi");
    // ffmpeg's raw BGR24 AVI, its biHeight made negative: rows from the top.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x16:rate=5 -frames:v 2 "
                         "-c:v rawvideo -pix_fmt bgr24 " + Quoted(file)).status, 0);
    Bytes bytes = ReadFile(file);
    std::size_t strf = 0;
    for (std::size_t at = 12; at + 4 < bytes.size(); ++at)
        if (FourCC(bytes, at) == "strf") {
            strf = at;
            break;
        }
    ASSERT_NE(strf, 0u);
    Set32(bytes, strf + 16, static_cast<std::uint32_t>(-16));
    WriteFile(file, bytes);
    const probe::AviReport report = probe::ProbeAvi(file);
    EXPECT_EQ(report.height, 16u);
    EXPECT_TRUE(report.topDown);
    EXPECT_NE(probe::Describe(report).find("32 x 16 (rows top-down)"), std::string::npos) << probe::Describe(report);
}

// --- The mutation table ---------------------------------------------------------------

namespace {

class MutationTest : public WriterTest {};

struct Mutation {
    std::string what;
    Bytes bytes;
};

}  // namespace

// Each 32-bit field of the header, the chunk heads and the index of a small
// export set to zero and increased by one in turn, and the whole index
// reordered: wherever ffmpeg then decodes other frames or none, the probe
// must say inconsistent.
TEST_F(MutationTest, ProbeCallsInconsistentWhatFfmpegDecodesDifferently) {
    REQUIRE_READERS();
    const Bytes base = Export(4, 2, 3);
    ASSERT_EQ(base.size(), 224u + 3 * (8 + 24) + 8 + 3 * 16);
    ASSERT_TRUE(probe::ProbeAvi(path).Consistent());
    const Bytes expected = DecodeRgb24(path);
    ASSERT_EQ(expected.size(), 3u * 4 * 2 * 3);

    std::vector<Mutation> mutations;
    std::vector<std::size_t> fields;
    for (std::size_t at = 0; at < 224; at += 4) fields.push_back(at);
    for (std::size_t k = 0; k < 3; ++k) fields.push_back(224 + k * 32 + 4);  // chunk sizes
    for (std::size_t at = 224 + 3 * 32; at < base.size(); at += 4) fields.push_back(at);  // idx1
    for (const std::size_t at : fields) {
        for (const bool zero : {true, false}) {
            Bytes b = base;
            Set32(b, at, zero ? 0 : Le32(base, at) + 1);
            if (b != base) mutations.push_back({"field at " + std::to_string(at) + (zero ? " = 0" : " + 1"), b});
        }
    }
    const std::size_t idx1 = 224 + 3 * 32 + 8;
    Bytes allAtFrameZero = base, reversed = base;
    for (std::size_t k = 0; k < 3; ++k) {
        Set32(allAtFrameZero, idx1 + 16 * k + 8, Le32(base, idx1 + 8));
        std::memcpy(&reversed[idx1 + 16 * k], &base[idx1 + 16 * (2 - k)], 16);
    }
    mutations.push_back({"every idx1 entry at frame 0", allAtFrameZero});
    mutations.push_back({"idx1 reversed", reversed});

    std::size_t decodedDifferently = 0;
    for (const Mutation& m : mutations) {
        WriteFile(path, m.bytes);
        if (DecodeRgb24(path) == expected) continue;
        ++decodedDifferently;
        const probe::AviReport report = probe::ProbeAvi(path);
        EXPECT_FALSE(report.Consistent()) << m.what << ": ffmpeg decodes other frames, the probe sees nothing wrong";
    }
    EXPECT_GT(decodedDifferently, 10u);  // the table does reach what ffmpeg reads
}

TEST(ProbeTest, ShowsAFilesOwnBytesOnlyAsPrintableText) {
    TempDir dir;
    const std::string file = dir.File("escapes.avi");
    // Chunks named ESC "[2J", the code that clears a terminal, and with bytes
    // that are not UTF-8 and a backslash.
    Bytes bytes = {'R', 'I', 'F', 'F', 32, 0, 0, 0, 'A', 'V', 'I', ' ', 0x1b, '[', '2', 'J', 0, 0, 0, 0,
                   0xff, 0xfe, '\\', 'x', 4, 0, 0, 0, 1, 2, 3, 4, 'J', 'U', 'N', 'K', 0, 0, 0, 0};
    WriteFile(file, bytes);
    const std::string report = probe::Describe(probe::ProbeAvi(file));
    EXPECT_NE(report.find("\"\\x1b[2J\""), std::string::npos) << report;
    EXPECT_NE(report.find("\\xff\\xfe\\\\x"), std::string::npos) << report;
    for (const char c : report) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << static_cast<int>(byte) << " in\n" << report;
    }
}

TEST(ProbeTest, ALoopOfLinksIsSaidToBeOne) {
    TempDir dir;
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi");
    std::filesystem::create_symlink(b, a);
    std::filesystem::create_symlink(a, b);
    EXPECT_EQ(tool::words::Unread(probe::ProbeAvi(a)).text, "is a loop of links");
}
