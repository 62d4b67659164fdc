// Every failure of the tool is one line that names the file and its cause.
// Here the cause that matters most: a full disk, met on a small file system
// of the test's own (a tmpfs in a mount namespace), by an export, an encode,
// a join and a repair; each line says what the file holds and how to go on,
// and what is left is what the line says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "support/Files.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

const std::string kTool = built::kToolPath;

// Whether this machine lets a test mount a file system of its own.
bool CanMountSmallDisks() {
    static const bool can = RunCommand("unshare -rm sh -c 'mount -t tmpfs none /mnt' 2>&1").status == 0;
    return can;
}

struct FullDiskRow {
    const char* name;
    const char* before;   // shell commands on the small disk, before the one under test; {tool}, {dir}
    const char* command;  // the tool's arguments; {disk} is the small disk, {dir} the test's folder
    const char* line;     // the tool's last line, as a regular expression
    enum Left { Repairable, AsItWas, Nothing } left;
    const char* file;     // the file that the line is about, on the disk
    const char* frames = "";  // the whole frames it keeps, when the line does not say
};

// A test on a disk of 256 KiB of its own (about 27 frames of 64 x 48), with
// 60 images of that size beside it. What is on the disk before the command
// under test is copied to "before", what is on it when the tool ends to "kept".
class SmallDisk {
protected:
    TempDir dir;

    // `before`, then the tool with `command` on the disk: what the tool said,
    // then "status N".
    CommandResult OnSmallDisk(const std::string& before, const std::string& command) {
        std::filesystem::create_directories(dir.File("disk"));
        std::filesystem::create_directories(dir.File("kept"));
        std::filesystem::create_directories(dir.File("before"));
        for (int k = 0; k < 60; ++k) {
            std::ofstream out(dir.File("f" + std::to_string(k) + ".ppm"), std::ios::binary);
            out << "P6\n64 48\n255\n" << std::string(64 * 48 * 3, static_cast<char>(k * 4));
        }
        const std::string script = "mount -t tmpfs -o size=256k none " + Quoted(dir.File("disk")) + " && " +
                                   Expand(before) + " && cp -a " + Quoted(dir.File("disk")) + "/. " +
                                   Quoted(dir.File("before")) + "/ && { " + Quoted(kTool) + " " + Expand(command) +
                                   " 2>&1; echo \"status $?\"; cp -a " + Quoted(dir.File("disk")) + "/. " +
                                   Quoted(dir.File("kept")) + "/; }";
        return RunCommand("unshare -rm sh -c " + Quoted(script));
    }

    std::string Expand(std::string text) const {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{disk}", dir.File("disk")},
                                       {"{dir}", dir.File("")}, {"{tool}", Quoted(kTool)},
                                       {"{space}", "[0-9]+\\.[0-9]{2} kB"}})
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
        return text;
    }
};

class FullDisk : public SmallDisk, public ::testing::TestWithParam<FullDiskRow> {};

}  // namespace

TEST_P(FullDisk, IsOneLineWithTheFileItsCauseAndWhatIsLeft) {
    if (!CanMountSmallDisks()) GTEST_SKIP() << "no mount namespace here for a small disk of the test's own";
    const FullDiskRow& row = GetParam();
    // The rows write without the check of room before an export: here the
    // disk fills while the tool writes (another program takes the space).
    const CommandResult run = OnSmallDisk(row.before, row.command);
    ASSERT_NE(run.output.find("status 1\n"), std::string::npos) << run.output;
    const std::string said = run.output.substr(0, run.output.find("status 1\n"));
    const std::size_t last = said.rfind('\n', said.size() - 2);
    const std::string line = said.substr(last == std::string::npos ? 0 : last + 1);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(Expand(row.line) + "\n"))) << said;
    EXPECT_EQ(said.find("mireltio-avi: "), said.size() - line.size()) << "more than one line of the tool's";

    const std::string kept = dir.File("kept/" + std::string(row.file));
    switch (row.left) {
        case FullDiskRow::Repairable: {
            // What the line says is there: that many whole frames, which repair finishes.
            const std::string frames = match.size() > 1 && match[1].matched ? match[1].str() : row.frames;
            const CommandResult repaired = RunCommand(Quoted(kTool) + " repair " + Quoted(kept) + " 2>&1");
            ASSERT_EQ(repaired.status, 0) << repaired.output;
            EXPECT_NE(repaired.output.find("repaired: " + frames + " whole frames kept"), std::string::npos)
                << repaired.output;
            EXPECT_EQ(Probe(kept)["nb_read_frames"], frames);
            EXPECT_EQ(DecodeMessages(kept), "");
            break;
        }
        case FullDiskRow::AsItWas:
            EXPECT_TRUE(ReadFile(kept) == ReadFile(dir.File("before/" + std::string(row.file))));
            break;
        case FullDiskRow::Nothing: EXPECT_FALSE(std::filesystem::exists(kept)); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FullDisk,
    ::testing::Values(
        FullDiskRow{"Demo", "true", "-q demo --no-space-check -o {disk}/out.avi --size 64x48 --frames 60",
                    "mireltio-avi: error: cannot write {disk}/out.avi: the disk is full; {disk}/out.avi holds ([0-9]+) "
                    "whole frames: mireltio-avi repair {disk}/out.avi finishes it",
                    FullDiskRow::Repairable, "out.avi"},
        FullDiskRow{"Encode", "true", "-q encode --no-space-check -o {disk}/out.avi {dir}f*.ppm",
                    "mireltio-avi: error: cannot write {disk}/out.avi: the disk is full; {disk}/out.avi holds ([0-9]+) "
                    "whole frames: mireltio-avi repair {disk}/out.avi finishes it",
                    FullDiskRow::Repairable, "out.avi"},
        FullDiskRow{"DemoOverAVideo", "{tool} -q demo -o {disk}/keep.avi --size 64x48 --frames 2",
                    "-q demo -y --no-space-check -o {disk}/keep.avi --size 64x48 --frames 60",
                    "mireltio-avi: error: cannot write {disk}/keep.partial.avi: the disk is full; {disk}/keep.avi "
                    "is as it was, and {disk}/keep.partial.avi holds ([0-9]+) whole frames: mireltio-avi repair "
                    "{disk}/keep.partial.avi finishes it, then rename it to {disk}/keep.avi",
                    FullDiskRow::Repairable, "keep.partial.avi"},
        // A disk that is full before the export begins: at the open, nothing left where there was nothing.
        FullDiskRow{"DemoAtItsOpen", "{ dd if=/dev/zero of={disk}/filler bs=4096 2>/dev/null || true; }",
                    "-q demo --no-space-check -o {disk}/out.avi --size 64x48 --frames 60",
                    "mireltio-avi: error: cannot write {disk}/out.avi: the disk is full", FullDiskRow::Nothing,
                    "out.avi"},
        FullDiskRow{"JoinOverAVideo",
                    "{tool} -q encode -o {dir}a.avi {dir}f*.ppm && {tool} -q encode -o {dir}b.avi {dir}f*.ppm && "
                    "{tool} -q demo -o {disk}/joined.avi --size 64x48 --frames 2",
                    "-q join -y --no-space-check -o {disk}/joined.avi {dir}a.avi {dir}b.avi",
                    "mireltio-avi: error: {disk}/joined.partial.avi cannot be written: the disk is full; nothing was "
                    "kept; {disk}/joined.avi is as it was",
                    FullDiskRow::AsItWas, "joined.avi"},
        FullDiskRow{"JoinIntoANewFile",
                    "{tool} -q encode -o {dir}a.avi {dir}f*.ppm && {tool} -q encode -o {dir}b.avi {dir}f*.ppm",
                    "-q join --no-space-check -o {disk}/joined.avi {dir}a.avi {dir}b.avi",
                    "mireltio-avi: error: {disk}/joined.avi cannot be written: the disk is full; nothing was kept",
                    FullDiskRow::Nothing, "joined.avi"},
        FullDiskRow{"JoinInPlace",
                    "{tool} -q demo -o {disk}/first.avi --size 64x48 --frames 60 --count 10 && "
                    "{tool} -q demo -o {dir}rest.avi --size 64x48 --frames 60 --first 10",
                    "-q join --no-space-check {disk}/first.avi {dir}rest.avi",
                    "mireltio-avi: error: {disk}/first.avi cannot be written: the disk is full: {disk}/first.avi is as "
                    "it was",
                    FullDiskRow::AsItWas, "first.avi"},
        // A farm's saved list is replaced only by a whole one.
        FullDiskRow{"VerifyHashesOverAList",
                    "{tool} -q encode -o {dir}a.avi {dir}f*.ppm && {tool} -q demo -o {dir}b.avi --size 64x48 --frames 3 "
                    "&& {tool} -q verify {dir}b.avi --hashes {disk}/list.md5 && "
                    "{ dd if=/dev/zero of={disk}/filler bs=4096 2>/dev/null || true; }",
                    "-q verify {dir}a.avi --hashes {disk}/list.md5",
                    "mireltio-avi: error: cannot write {disk}/list.partial.md5: the disk is full; {disk}/list.md5 is "
                    "as it was",
                    FullDiskRow::AsItWas, "list.md5"},
        FullDiskRow{"Repair",
                    // Its index (16 bytes a frame and a head of 8) cut off: the repair only appends.
                    "{tool} -q demo -o {disk}/cut.avi --size 8x6 --frames 1000 && truncate -s -16008 {disk}/cut.avi && "
                    "{ dd if=/dev/zero of={disk}/filler bs=4096 2>/dev/null || true; }",
                    "-q repair {disk}/cut.avi",
                    "mireltio-avi: error: {disk}/cut.avi cannot be written: the disk is full; no frame was lost, "
                    "repair it again",
                    FullDiskRow::Repairable, "cut.avi", "1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Room checked before anything is written ---------------------------------------

namespace {

struct NoRoomRow {
    const char* name;
    const char* before;   // as FullDiskRow's
    const char* command;
    const char* line;     // the tool's one line, as a regular expression
};

class NoRoom : public SmallDisk, public ::testing::TestWithParam<NoRoomRow> {};

// Every file of `folder` by name, with its bytes.
std::map<std::string, Bytes> FilesOf(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

}  // namespace

TEST_P(NoRoom, RefusesInOneLineBeforeAnythingIsWritten) {
    if (!CanMountSmallDisks()) GTEST_SKIP() << "no mount namespace here for a small disk of the test's own";
    const NoRoomRow& row = GetParam();
    const CommandResult run = OnSmallDisk(row.before, row.command);
    EXPECT_TRUE(std::regex_match(run.output, std::regex(Expand(row.line) + "\nstatus 1\n"))) << run.output;
    // The disk as it was: no file more, none changed.
    EXPECT_EQ(FilesOf(dir.File("kept")), FilesOf(dir.File("before")));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NoRoom,
    ::testing::Values(
        // 60 frames of 64 x 48: 232 + 60 x (9224 + 16) bytes.
        NoRoomRow{"Demo", "true", "-q demo -o {disk}/out.avi --size 64x48 --frames 60",
                  "mireltio-avi: error: {disk}/out.avi needs 554\\.63 kB; the disk holding it has {space} free"},
        NoRoomRow{"Encode", "true", "-q encode -o {disk}/out.avi {dir}f*.ppm",
                  "mireltio-avi: error: {disk}/out.avi needs 554\\.63 kB; the disk holding it has {space} free"},
        // The old video stays until the new one is finished: the disk must hold both.
        NoRoomRow{"DemoOverAVideo", "{tool} -q demo -o {disk}/keep.avi --size 64x48 --frames 20",
                  "-q demo -y -o {disk}/keep.avi --size 64x48 --frames 10",
                  "mireltio-avi: error: {disk}/keep.avi needs 92\\.63 kB; the disk holding it has {space} free"},
        NoRoomRow{"JoinIntoANewFile", "{tool} -q encode -o {dir}a.avi {dir}f*.ppm",
                  "-q join -o {disk}/joined.avi {dir}a.avi {dir}a.avi",
                  "mireltio-avi: error: {disk}/joined.avi needs 1\\.11 MB; the disk holding it has {space} free"},
        // In place, only what it appends: 30 frames.
        NoRoomRow{"JoinInPlace",
                  "{tool} -q demo -o {disk}/first.avi --size 64x48 --frames 60 --count 10 && "
                  "{tool} -q demo -o {dir}rest.avi --size 64x48 --frames 60 --first 10 --count 30",
                  "-q join {disk}/first.avi {dir}rest.avi",
                  "mireltio-avi: error: {disk}/first.avi needs 277\\.20 kB more; the disk holding it has {space} "
                  "free"},
        // A disk that takes nothing is named for that, not for its size.
        NoRoomRow{"ReadOnlyAndSmall", "mount -o remount,ro {disk}", "-q demo -o {disk}/out.avi --size 64x48 --frames 60",
                  "mireltio-avi: error: cannot write {disk}/out.avi: the disk is read-only"},
        NoRoomRow{"ReadOnlyAndSmallUnderAVideo", "{tool} -q demo -o {disk}/keep.avi --size 64x48 --frames 2 && "
                  "mount -o remount,ro {disk}", "-q demo -y -o {disk}/keep.avi --size 64x48 --frames 60",
                  "mireltio-avi: error: cannot write {disk}/keep.avi: the disk is read-only"},
        NoRoomRow{"AnHourOf4k", "true", "-q demo -o {disk}/big.avi --size 3840x2160 --frames 90000",
                  "mireltio-avi: error: {disk}/big.avi needs 2\\.24 TB; the disk holding it has {space} free"}),
    [](const auto& info) { return std::string(info.param.name); });
