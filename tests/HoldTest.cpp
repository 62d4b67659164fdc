// While an export runs, its file has one writer: another process may read
// it, but a repair, a second stream and the tool's export leave it alone,
// and the export ends with the file it writes alone. The running export is
// a host of its own, in another process.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "io/FileHold.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "support/Strings.h"
#include "support/WriterFixture.h"
#include "support/Said.h"
#include "support/BuiltFiles.h"
#include "tools/words/Words.h"

namespace {

// A name as the platform's shell takes it.
std::string ShellQuoted(const std::string& text) {
#if defined(_WIN32)
    return "\"" + text + "\"";
#else
    return "'" + text + "'";
#endif
}

// The tool's reason for an output that a running export holds, and on
// Windows for one that another program has open without sharing it.
constexpr const char* kToolHeldText = "it is still being written by a running export";
#if defined(_WIN32)
constexpr const char* kProgramHeldText =
    "it is open in another program, which does not share it (on Windows a running join that reads it, or an export "
    "of an earlier version, cannot be told from such a program)";
#endif

// Runs `command` through the shell; its exit status.
int Shell(const std::string& command) {
#if defined(_WIN32)
    // cmd /c drops the outer quotes of a command that begins with one.
    return std::system(("\"" + command + "\"").c_str());
#else
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

constexpr std::int32_t kWidth = 6, kHeight = 4, kFrames = 12, kFirst = 5;

// A process that holds `file` until it is told to let go: the slow host's
// export, or a hold taken as the product's other holders take theirs.
class RunningHolder {
public:
    RunningHolder(const std::string& file, const std::string& command) : m_file(file) {
        m_thread = std::thread([this, command] {
            m_status = Shell(command);
            m_done = true;
        });
    }
    ~RunningHolder() { Finish(); }
    RunningHolder(const RunningHolder&) = delete;
    RunningHolder& operator=(const RunningHolder&) = delete;

    // Whether it holds the file and waits, within a minute.
    bool Waiting() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(m_file + ".ready")) {
            if (m_done || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Lets it go on and end; its exit status.
    int Finish() {
        if (m_thread.joinable()) {
            std::ofstream(m_file + ".go") << "go\n";
            m_thread.join();
        }
        return m_status;
    }

private:
    std::string m_file;
    std::thread m_thread;
    std::atomic<bool> m_done = false;
    int m_status = -1;
};

// The slow host's export, in its own process: the first frames added, then
// waiting until it is told to add the rest and close.
class RunningExport : public RunningHolder {
public:
    explicit RunningExport(const std::string& file)
        : RunningHolder(file, ShellQuoted(built::kSlowExportPath) + " " + ShellQuoted(built::kModulePath) + " " +
                                  ShellQuoted(file) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                  " " + std::to_string(kFrames) + " " + std::to_string(kFirst) + " " +
                                  std::to_string(kFrames)) {}
};

class HoldTest : public WriterTest {};

}  // namespace

TEST_F(HoldTest, ARunningExportHasOneWriter) {
    const std::string file = dir.File("busy.avi");
    RunningExport running(file);
    ASSERT_TRUE(running.Waiting()) << "the slow host did not start its export";
    const Bytes before = ReadFile(file);
    ASSERT_FALSE(before.empty());

    // A reader may look at the growing file.
    const probe::AviReport report = probe::ProbeAvi(file);
    EXPECT_TRUE(report.readable) << tool::words::Unread(report).text;
    EXPECT_EQ(io::HolderOf(file.c_str()), io::Holder::Export);

    // The repair and the probe's hint see a file being written, not a cut-short one.
    EXPECT_EQ(examine::Examine(file).state, examine::State::BeingWritten);
    const repair::Result repaired = repair::Repair(file);
    EXPECT_FALSE(repaired.ok);
    EXPECT_FALSE(repaired.changed);
    EXPECT_EQ(Said(repaired), "is still being written by a running export: repair it after that export has ended");

    // A second stream on the same name, from this other process.
    EXPECT_FALSE(theApp.OpenStream(file.c_str(), kWidth, kHeight, kFrames, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be opened")});

#ifdef MIRELTIO_TESTS_RUN_THE_TOOL
    // The tool's export to it stops before it renders a frame.
    const std::string said = dir.File("tool.txt");
    EXPECT_EQ(Shell(ShellQuoted(built::kToolPath) + " --module " + ShellQuoted(built::kModulePath) +
                    " -q demo -o " + ShellQuoted(file) + " --size 8x8 --frames 2 --jobs 1 > " + ShellQuoted(said) +
                    " 2>&1"),
              1);
    const Bytes output = ReadFile(said);
    std::string line(output.begin(), output.end());
    std::erase(line, '\r');  // Windows' standard error is text
    EXPECT_EQ(line, "mireltio-avi: error: cannot write " + file + ": " + kToolHeldText + "\n");
#endif
    EXPECT_TRUE(ReadFile(file) == before) << "the running export's file was touched";

    ASSERT_EQ(running.Finish(), 0) << "the slow host's export failed";
    const Bytes finished = ReadFile(file);
    EXPECT_TRUE(finished == Export(kWidth, kHeight, kFrames)) << "not the file that the export writes alone";

    // The hold ended with the stream.
    EXPECT_EQ(io::HolderOf(file.c_str()), io::Holder::None);
    const repair::Result after = repair::Repair(file);
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(Said(after), "nothing to repair");
}

TEST_F(HoldTest, AStreamHoldsItsFileUntilItCloses) {
    ASSERT_TRUE(Open(kWidth, kHeight, 3));
    // This process's stream: another writer here is refused the same way.
    EXPECT_EQ(io::OpenHeld(path.c_str(), io::HoldMode::Update).outcome, io::HoldOutcome::Busy);
    AddFrames(kWidth, kHeight, 3);
    ASSERT_TRUE(theApp.CloseStream());
    const io::HeldHandle again = io::OpenHeld(path.c_str(), io::HoldMode::Update);
    EXPECT_EQ(again.outcome, io::HoldOutcome::Held);
}

#if defined(MIRELTIO_TESTS_RUN_THE_TOOL)
namespace {

struct HolderRow {
    const char* name;
    const char* kind;  // "export" for the slow host, else hold_file's kind
    io::Holder holder;
};

class Holds : public HoldTest, public ::testing::WithParamInterface<HolderRow> {
protected:
    struct Run {
        int status;
        std::string output;
    };
    // The tool with `args`, its standard output and error together.
    Run Tool(const std::string& args) {
        const std::string said = dir.File("said.txt");
        const int status = Shell(ShellQuoted(built::kToolPath) + " --module " + ShellQuoted(built::kModulePath) +
                                 " -q " + args + " > " + ShellQuoted(said) + " 2>&1");
        const Bytes output = ReadFile(said);
        std::string text(output.begin(), output.end());
        std::erase(text, '\r');  // Windows' standard error is text
        return {status, text};
    }
};

}  // namespace

// While one holds a file, who may touch it: nobody may write it; a join may
// read it while another join reads it. Every file is left as it was, and
// the export that held it finishes as one run.
TEST_P(Holds, EveryWriterIsRefusedByNameAndEveryFileLeftAsItWas) {
    const HolderRow& row = GetParam();
    const std::string file = dir.File("held.avi"), part = dir.File("part.avi"), out = dir.File("out.avi");
    WriteFile(part, ExportFrames(kWidth, kHeight, kFrames, kFrames, kFrames));
    const bool exporting = std::string(row.kind) == "export";
    if (!exporting) WriteFile(file, ExportFrames(kWidth, kHeight, kFrames, kFrames));
    std::unique_ptr<RunningHolder> holder =
        exporting ? std::make_unique<RunningExport>(file)
                  : std::make_unique<RunningHolder>(file, ShellQuoted(built::kHoldFilePath) + " " + row.kind + " " +
                                                              ShellQuoted(file));
    ASSERT_TRUE(holder->Waiting()) << "the holder did not start";
    // A program that shares nothing keeps even readers away until it lets go.
    const bool unshared = std::string(row.kind) == "alone";
    const Bytes before = unshared ? ExportFrames(kWidth, kHeight, kFrames, kFrames) : ReadFile(file);
    const Bytes partBefore = ReadFile(part);
    const bool reading = row.holder == io::Holder::JoinReading;
#if defined(_WIN32)
    // A reader's share mode keeps every writer away, and is not a lock that
    // names it: a writer meets another program.
    const io::Holder seen = reading ? io::Holder::Program : row.holder;
    EXPECT_EQ(io::HolderOf(file.c_str()), reading ? io::Holder::None : row.holder);
    const std::string hashes = dir.File("held.md5");
#else
    const io::Holder seen = row.holder;
    EXPECT_EQ(io::HolderOf(file.c_str()), row.holder);
    const std::string hashes = dir.File("held.md5");
#endif

    const std::string held = file + " " + tool::words::Held(seen), noun = tool::words::HolderNoun(seen);
    struct Attempt {
        std::string args;
        int status;
        std::string line;
    };
    for (const Attempt& a :
         {// A finished file that is only read needs no writing: nothing to repair.
          Attempt{"repair " + ShellQuoted(file), reading ? 0 : 1,
                  reading ? "" : held + ": repair it after " + noun + " has ended"},
          Attempt{"join " + ShellQuoted(file) + " " + ShellQuoted(part), 1,
                  held + ": join it once " + noun + " has ended"},
          Attempt{"demo -o " + ShellQuoted(file) + " --size 6x4 --frames 2 --jobs 1", 1,
                  "cannot write " + file + ": it " + tool::words::Held(seen)},
          Attempt{"join -o " + ShellQuoted(out) + " " + ShellQuoted(file) + " " + ShellQuoted(part), reading ? 0 : 1,
                  reading ? "" : held + ": join it once " + noun + " has ended"},
          // What a writer holds has no answer yet; a reader takes nothing from it.
          Attempt{"verify " + ShellQuoted(file) + " --hashes " + ShellQuoted(hashes), reading ? 0 : 1,
                  reading ? "" : held + ": verify it once " + noun + " has ended"},
          // The probe describes what it can read; of a file that it cannot, it says why.
          Attempt{"probe " + ShellQuoted(file), unshared ? 1 : -1, "cannot read " + file + ": it " + tool::words::Held(seen)}}) {
        SCOPED_TRACE(a.args);
        if (a.status < 0) continue;
        const Run run = Tool(a.args);
        EXPECT_EQ(run.status, a.status) << run.output;
        EXPECT_EQ(run.output, a.line.empty() ? "" : "mireltio-avi: error: " + a.line + "\n");
        if (!unshared) {
            EXPECT_TRUE(ReadFile(file) == before) << "the held file was touched";
        }
        EXPECT_TRUE(ReadFile(part) == partBefore);
    }
    EXPECT_EQ(std::filesystem::exists(hashes), reading) << "a list of a file that a writer holds";
    // A join reading it beside another gives the one export of both files' frames.
    if (reading) {
        EXPECT_TRUE(ReadFile(out) == ExportFrames(kWidth, kHeight, 2 * kFrames, 2 * kFrames));
    } else {
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // A stream of the module, in this other process.
    EXPECT_FALSE(theApp.OpenStream(file.c_str(), kWidth, kHeight, kFrames, 25.0f));
    EXPECT_EQ(host.Reports(), Strings{Refused("OpenStream", "file cannot be opened")});

    ASSERT_EQ(holder->Finish(), 0) << "the holder failed";
    EXPECT_TRUE(ReadFile(file) == (exporting ? ExportFrames(kWidth, kHeight, kFrames, kFrames) : before));
    EXPECT_EQ(io::HolderOf(file.c_str()), io::Holder::None);
}

INSTANTIATE_TEST_SUITE_P(Holders, Holds,
                         ::testing::Values(HolderRow{"AnExport", "export", io::Holder::Export},
                                           HolderRow{"ARepair", "repair", io::Holder::Repair},
                                           HolderRow{"AJoinWritingIt", "join", io::Holder::Join},
                                           HolderRow{"AJoinReadingIt", "reading", io::Holder::JoinReading}
#if defined(_WIN32)
                                           ,
                                           HolderRow{"AProgramSharingNothing", "alone", io::Holder::Program}
#endif
                                           ),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool writes a new video beside an existing one and puts it in its
// place only once it is finished: a failure leaves the old file as it was
// and the frames exported so far in the one file beside it, which the next
// run reuses; a success leaves nothing beside it. On Windows the move is
// the system's replacing one.
TEST_F(HoldTest, TheToolReplacesAVideoOnlyWithAFinishedOne) {
    const Bytes before = Export(kWidth, kHeight, 3);
    for (const char* name : {"g0.ppm", "g1.ppm", "cut.ppm"}) {
        std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        ppm.append(static_cast<std::size_t>(3 * kWidth * kHeight), name[1]);
        if (std::string(name) == "cut.ppm") ppm.resize(ppm.size() - 10);
        WriteFile(dir.File(name), Bytes(ppm.begin(), ppm.end()));
    }
    const std::string tool = ShellQuoted(built::kToolPath) + " --module " + ShellQuoted(built::kModulePath) +
                             " -q encode -y -o " + ShellQuoted(path) + " " + ShellQuoted(dir.File("g0.ppm")) + " " +
                             ShellQuoted(dir.File("g1.ppm"));
    const std::string partial = dir.File("out.partial.avi");
    const std::string failing = tool + " " + ShellQuoted(dir.File("cut.ppm")) + " > " + ShellQuoted(dir.File("said.txt")) +
                                " 2>&1";

    for (int run = 0; run < 2; ++run) {  // the second failure reuses the file the first left
        EXPECT_EQ(Shell(failing), 1);
        EXPECT_TRUE(ReadFile(path) == before) << "the finished video was touched";
        const examine::Examination left = examine::Examine(partial);
        EXPECT_EQ(left.state, examine::State::Complete);
        EXPECT_EQ(left.wholeFrames, 2u);
        std::size_t beside = 0;  // out.avi and the one file beside it
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
            beside += entry.path().filename().string().starts_with("out.") ? 1 : 0;
        EXPECT_EQ(beside, 2u);
    }

    EXPECT_EQ(Shell(tool), 0);
    const examine::Examination replaced = examine::Examine(path);
    EXPECT_EQ(replaced.state, examine::State::Complete);
    EXPECT_EQ(replaced.wholeFrames, 2u);
    EXPECT_FALSE(std::filesystem::exists(partial)) << "the run that ended well left the file beside it";
}
#endif

#if defined(_WIN32) && defined(MIRELTIO_TESTS_RUN_THE_TOOL)
// A program that has the file open without sharing it for writing (a player,
// say; here this process) is named as such, and the file is left alone.
TEST_F(HoldTest, AFileAnotherProgramHasOpenIsNamedSo) {
    const Bytes before = Export(kWidth, kHeight, 2);
    const HANDLE player = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    const std::string said = dir.File("tool.txt");
    const int status = Shell(ShellQuoted(built::kToolPath) + " --module " + ShellQuoted(built::kModulePath) +
                             " -q demo -o " + ShellQuoted(path) + " --size 8x8 --frames 2 --jobs 1 > " +
                             ShellQuoted(said) + " 2>&1");
    CloseHandle(player);
    EXPECT_EQ(status, 1);
    const Bytes output = ReadFile(said);
    std::string line(output.begin(), output.end());
    std::erase(line, '\r');
    // Found before anything is written, as the tool takes the old file's
    // hold to write its replacement beside it: the tool's one line.
    EXPECT_EQ(line, "mireltio-avi: error: cannot write " + path + ": " + kProgramHeldText + "\n");
    EXPECT_TRUE(ReadFile(path) == before);
}
#endif
