// mireltio-avi: exports AVI videos through the Mireltio_AVI module, playing
// the host application's part. The module writes every video; this program
// loads it, makes the frames and calls its script functions by name. Only
// `repair` and `join` write into a file themselves: an unfinished export's
// index and counts, and the frames of finished exports after one another,
// through the module's own layout code.
//
// Exit status: 0 done, 1 failed (one "mireltio-avi: error:" line), 2 a wrong
// command line (one such line too), 130 or 143 interrupted (Ctrl+C or
// SIGTERM: the video so far finished, one "mireltio-avi: interrupted:"
// line). Results go to standard output (probe's report); progress and the
// summary line go to standard error, so that an output of /dev/stdout stays
// a clean video. The commands themselves are in Commands.h.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tools/commandline/CommandLineChecks.h"
#include "tools/commands/Commands.h"
#include "tools/system/ExecutablePath.h"
#include "tools/system/Interrupt.h"

namespace {

using namespace tool::command;
namespace command_line = tool::command_line;
using tool::kUsage;
using tool::ProcessorsAvailable;
using tool::ProgressStyleNamed;

constexpr int kMostJobs = 1024;  // each worker holds a frame: a sanity bound, far past any gain
constexpr const char* kOverwriteHelp =
    "write over an existing file: a finished or unfinished video, or any other (never an input, the module or a "
    "read-only file)";
constexpr const char* kJobsHelp =
    "threads that prepare frames ahead of the export (default: the processors available; 1: none, "
    "each frame prepared on the export thread)";

// The options' values that are numbers, as given: converted once the
// command line is read, so that a wrong one is said in the tool's words.
struct NumberTexts {
    std::string jobs = std::to_string(ProcessorsAvailable());
    std::string frames = "250", first = "0", count;
    std::string startNumber;
};

// The numbers of `texts` into `common`, `range` and `sequences`; empty, or the line for the first wrong one.
std::string TakeNumbers(const NumberTexts& texts, Common& common, FrameRange& range, SequenceOptions& sequences) {
    using command_line::WholeNumber;
    constexpr long long kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
    long long value = 0;
    if (std::string wrong = WholeNumber("--jobs", texts.jobs, 1, kMostJobs, value); !wrong.empty()) return wrong;
    common.jobs = static_cast<int>(value);
    for (const auto& [option, text, into] : {std::tuple{"--frames", &texts.frames, &range.frames},
                                             std::tuple{"--first", &texts.first, &range.first},
                                             std::tuple{"--count", &texts.count, &range.count}}) {
        if (text->empty()) continue;  // --count not given: to the end
        if (std::string wrong = WholeNumber(option, *text, kLeast, kMost, value); !wrong.empty()) return wrong;
        *into = static_cast<int>(value);
    }
    if (!texts.startNumber.empty()) {
        if (std::string wrong = WholeNumber("--start-number", texts.startNumber, 0,
                                            std::numeric_limits<long long>::max(), value);
            !wrong.empty())
            return wrong;
        sequences.startNumber = value;
    }
    if (!common.progress.empty() && !ProgressStyleNamed(common.progress))
        return "--progress must be auto, bar, lines, json or none, not '" + common.progress + "'";
    return {};
}

// What a command needs and was not given; empty when it has it all.
std::string Missing(const CLI::App& command, const std::vector<std::string>& files,
                    const std::string& file) {
    const std::string name = command.get_name(), help = " (see mireltio-avi " + command.get_name() + " --help)";
    if (name == "encode" && command.count("--output") == 0)
        return "encode needs -o FILE, the video to write" + help;
    if (name == "encode" && files.empty()) return "encode needs its images: files, wildcards, patterns, folders or @LIST" + help;
    if ((name == "probe" || name == "repair" || name == "verify") && file.empty())
        return name + " needs the AVI file" + (name == "verify" ? " to check" : "") + help;
    if (name == "join" && files.empty()) return "join needs FIRST and at least one PART" + help;
    return {};
}

int Run(int argc, char** argv) {
    CLI::App app{"Exports uncompressed AVI videos through the Mireltio_AVI plug-in module, loaded from its file\n"
                 "and driven through its script functions as the host application does.",
                 "mireltio-avi"};
    app.set_version_flag("-V,--version", "mireltio-avi " MIRELTIO_VERSION);
    app.require_subcommand(0, 1);
    app.allow_extras();  // what is left over is said in the tool's words
    app.fallthrough();   // the common options also after the command
    Common common;
    NumberTexts numbers;
    SequenceOptions sequences;
    app.add_option("--module", common.module, "the module's file (default: next to this program)");
    app.add_flag("-q,--quiet", common.quiet, "no progress and no summary");
    app.add_option("--progress", common.progress,
                   "how progress is shown on standard error: auto (bar on a terminal, lines otherwise), bar, lines "
                   "(a plain line at most once a second), json (one object a line) or none");
    // What the commands that write a video share: how they treat what is there, and its disk.
    const auto WritesAVideo = [&common](CLI::App* command) {
        command->add_flag("-y,--overwrite", common.overwrite, kOverwriteHelp);
        command->add_flag("--no-space-check", common.noSpaceCheck,
                          "write even if the disk's free space is less than the video needs (a compressed or "
                          "network file system, whose free space says little)");
        command->add_option("--hashes", common.hashes,
                            "write the frames' framemd5 list (ffmpeg's, with its header) to this file as they are "
                            "exported");
        command->add_option("--md5", common.md5, "write the finished video's MD5 to this file, as md5sum does");
    };
    // What the commands that take numbered files share (see "Frame sequences" in the README).
    const auto TakesSequences = [&numbers, &sequences](CLI::App* command) {
        command->add_option("--start-number", numbers.startNumber,
                            "the number of a pattern's first file (default: the first of 0 to 4 that exists)");
        command->add_flag("--allow-gaps", sequences.allowGaps,
                          "go on when a numbered sequence lacks numbers or has one twice, with the files there are");
    };
    const auto TakesJobs = [&numbers](CLI::App* command, const char* help) {
        command->add_option("--jobs", numbers.jobs, help)->capture_default_str();
    };

    CLI::App* demoCmd = app.add_subcommand("demo", "render a terrain fly-over of our own and export it");
    std::string size = "640x480";
    FrameRange range;
    common.output = "flyover.avi";
    demoCmd->add_option("-o,--output", common.output, "the video file to write")->capture_default_str();
    demoCmd->add_option("--size", size, "frame size, WIDTHxHEIGHT")->capture_default_str();
    demoCmd->add_option("--frames", numbers.frames, "number of frames of the fly-over")->capture_default_str();
    demoCmd->add_option("--first", numbers.first, "render from this frame on (0-based), to continue a run or "
                                                  "render the fly-over in parts")
        ->capture_default_str();
    demoCmd->add_option("--count", numbers.count, "render only this many frames from --first (default: to the end)");
    demoCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    TakesJobs(demoCmd, kJobsHelp);
    WritesAVideo(demoCmd);

    CLI::App* encodeCmd = app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    std::vector<std::string> files;
    encodeCmd->add_option("-o,--output", common.output, "the video file to write (needed)");
    encodeCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    TakesJobs(encodeCmd, kJobsHelp);
    WritesAVideo(encodeCmd);
    TakesSequences(encodeCmd);
    encodeCmd->add_option("images", files,
                          "images (PNG, JPEG, BMP, TGA, PPM, ...), all of one size: files, wildcards such as "
                          "frames/f*.png, patterns such as frames/f%04d.png, folders, or @LIST, a text file of "
                          "paths, one a line");

    CLI::App* probeCmd = app.add_subcommand("probe", "describe an AVI file and check its structure");
    std::vector<std::string> probeFiles;
    bool probeJson = false;
    probeCmd->add_option("file", probeFiles, "the AVI file (with --json, one or more)");
    probeCmd->add_flag("--json", probeJson, "one JSON object a file, on a line of its own (README: probe --json)");

    CLI::App* repairCmd = app.add_subcommand(
        "repair", "finish, in place, an export of the module that was cut short (its host killed, say)");
    RepairRequest repair;
    repairCmd->add_option("file", repair.file, "the AVI file");
    repairCmd->add_flag("--salvage", repair.salvage,
                        "of a damaged file, keep the whole frames before the damage and remove the rest");
    repairCmd->add_option("--against", repair.against,
                          "a list of framemd5 lines (framemd5's, or verify --hashes'): keep only the frames that "
                          "match their lines, from the first on");

    CLI::App* joinCmd = app.add_subcommand(
        "join", "append the frames of finished exports to the first one, in place, or join them into -o OUT: "
                "the result is the one export of all their frames");
    std::vector<std::string> joinFiles;
    std::string joinOutput;
    joinCmd->add_option("files", joinFiles,
                        "FIRST, then each PART, in order; as encode's images: files, wildcards such as part*.avi, "
                        "patterns, folders (their .avi files) or @LIST");
    joinCmd->add_option("-o,--output", joinOutput, "write the joined video to this file, every input left as it is");
    WritesAVideo(joinCmd);
    TakesSequences(joinCmd);

    CLI::App* verifyCmd = app.add_subcommand(
        "verify", "check that a video holds exactly its frames: against its images (PASS or FAIL), against saved "
                  "hash lists (--against), or print each frame's line of ffmpeg's framemd5");
    VerifyRequest verify;
    verifyCmd->add_option("video", verify.video, "the AVI file");
    verifyCmd->add_option("images", verify.images, "the images it must hold, as encode takes them");
    TakesSequences(verifyCmd);
    verifyCmd->add_option("--hashes", verify.hashes, "write the frames' framemd5 lines to this file");
    verifyCmd->add_flag("-y,--overwrite", common.overwrite, kOverwriteHelp);
    verifyCmd->add_option("--against", verify.against,
                          "a list of framemd5 lines (framemd5's, or --hashes'), the frames in order; more than one "
                          "for the parts of a joined video");
    verifyCmd->add_option("--md5", verify.md5, "write the video's MD5 to this file, as md5sum does");
    verifyCmd->add_flag("--json", verify.json, "the answer as one JSON object (README: verify --json)");
    verifyCmd->add_option("--rerender", verify.perTask,
                          "print only the tasks to render again, as Slurm's --array takes them, for tasks of this "
                          "many frames each (task t renders frames t x N to t x N + N - 1)")
        ->check(CLI::PositiveNumber);
    TakesJobs(verifyCmd, "threads that read and check frames (default: the processors available)");

    // The ways a user asks for help besides --help: "help" alone, and /? or
    // -? anywhere, for the tool or for the command before it.
    if (argc == 2 && std::string(argv[1]) == "help") {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::string& word : words)
        if (word == "/?" || word == "-?") word = "--help";
    for (const std::string& wrong : {command_line::UnknownCommand(app, words), command_line::MissingValue(app, words)})
        if (!wrong.empty()) return Fail(wrong, kUsage);
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // as CLI11 takes a vector: the last word first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& wrong) {
        return Fail(command_line::Refused(app, wrong, words), kUsage);
    }
    if (const std::string left = command_line::LeftOver(app); !left.empty()) return Fail(left, kUsage);
    CLI::App* const commands[] = {demoCmd, encodeCmd, probeCmd, repairCmd, joinCmd, verifyCmd};
    CLI::App* const* const parsed =
        std::find_if(std::begin(commands), std::end(commands), [](CLI::App* c) { return c->parsed(); });
    if (parsed == std::end(commands)) return Fail(command_line::NoCommand(app), kUsage);
    // probe describes one file, and gives programs an object for each of several.
    if (*parsed == probeCmd && !probeJson && probeFiles.size() > 1)
        return Fail(command_line::ArgumentTooMany(app, probeFiles[1]), kUsage);
    const std::string file = *parsed == probeCmd ? (probeFiles.empty() ? std::string() : probeFiles.front())
                           : *parsed == repairCmd ? repair.file : verify.video;
    const std::vector<std::string>& named = *parsed == joinCmd ? joinFiles : files;
    if (const std::string missing = Missing(**parsed, named, file); !missing.empty())
        return Fail(missing, kUsage);
    if (const std::string wrong = TakeNumbers(numbers, common, range, sequences); !wrong.empty())
        return Fail(wrong, kUsage);

    if (demoCmd->parsed()) return Demo(common, size, range);
    if (joinCmd->parsed()) return Join(common, joinFiles, joinOutput, sequences);
    if (encodeCmd->parsed()) return Encode(common, files, sequences);
    if (repairCmd->parsed()) return Repair(common, repair);
    if (verifyCmd->parsed()) {
        verify.sequences = sequences;
        return Verify(common, verify);
    }
    return Probe(probeFiles, probeJson);
}

}  // namespace

int main(int argc, char** argv) {
    // What memory cannot hold ends the run with one line, never an abort; an
    // export under way has already been closed by then.
    try {
        std::vector<std::string> arguments = tool::CommandLine(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return tool::EndOfRun(Run(static_cast<int>(arguments.size()), pointers.data()));
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
