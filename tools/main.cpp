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
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "ExecutablePath.h"
#include "Interrupt.h"

namespace {

using namespace tool::command;

constexpr int kMostJobs = 1024;  // each worker holds a frame: a sanity bound, far past any gain
constexpr const char* kJobsHelp =
    "threads that prepare frames ahead of the export (default: the processors available; 1: none, "
    "each frame prepared on the export thread)";

// Whether `word` is the name of one of `app`'s own options that takes a
// value in the next word ("--module PATH").
bool TakesValue(const CLI::App& app, const std::string& word) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_items_expected_min() == 0) continue;  // a flag
        for (const std::string& name : option->get_lnames())
            if (word == "--" + name) return true;
        for (const std::string& name : option->get_snames())
            if (word == "-" + name) return true;
    }
    return false;
}

// The line for a command line whose first word that is no option is no
// command; empty when it is one (or there is none).
std::string UnknownCommand(const CLI::App& app, const std::vector<std::string>& words) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (TakesValue(app, words[k])) {
            ++k;  // its value
            continue;
        }
        if (words[k].starts_with("-")) continue;
        if (std::find(names.begin(), names.end(), words[k]) != names.end()) return {};
        std::string list;
        for (std::size_t n = 0; n < names.size(); ++n)
            list += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
        return "unknown command '" + words[k] + "': the commands are " + list + " (see mireltio-avi --help)";
    }
    return {};
}

int Run(int argc, char** argv) {
    CLI::App app{"Exports uncompressed AVI videos through the Mireltio_AVI plug-in module, loaded from its file\n"
                 "and driven through its script functions as the host application does.",
                 "mireltio-avi"};
    app.set_version_flag("-V,--version", "mireltio-avi " MIRELTIO_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // the common options also after the command
    Common common;
    app.add_option("--module", common.module, "the module's file (default: next to this program)");
    app.add_flag("-q,--quiet", common.quiet, "no progress and no summary");
    app.add_option("--progress", common.progress,
                   "how progress is shown on standard error: auto (bar on a terminal, lines otherwise), bar, lines "
                   "(a plain line at most once a second), json (one object a line) or none")
        ->check(CLI::IsMember({"auto", "bar", "lines", "json", "none"}));
    // What the commands that write a video share: how they treat what is there, and its disk.
    const auto WritesAVideo = [&common](CLI::App* command) {
        command->add_flag("-y,--overwrite", common.overwrite,
                          "write over an existing file that is not a video of the module");
        command->add_flag("--no-space-check", common.noSpaceCheck,
                          "write even if the disk's free space is less than the video needs (a compressed or "
                          "network file system, whose free space says little)");
    };

    CLI::App* demoCmd = app.add_subcommand("demo", "render a terrain fly-over of our own and export it");
    std::string size = "640x480";
    FrameRange range;
    common.output = "flyover.avi";
    demoCmd->add_option("-o,--output", common.output, "the video file to write")->capture_default_str();
    demoCmd->add_option("--size", size, "frame size, WIDTHxHEIGHT")->capture_default_str();
    demoCmd->add_option("--frames", range.frames, "number of frames of the fly-over")->capture_default_str();
    demoCmd->add_option("--first", range.first, "render from this frame on (0-based), to continue a run or "
                                                "render the fly-over in parts")
        ->capture_default_str();
    demoCmd->add_option("--count", range.count, "render only this many frames from --first (default: to the end)");
    demoCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    demoCmd->add_option("--jobs", common.jobs, kJobsHelp)->check(CLI::Range(1, kMostJobs))->capture_default_str();
    WritesAVideo(demoCmd);

    CLI::App* encodeCmd = app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    std::vector<std::string> files;
    encodeCmd->add_option("-o,--output", common.output, "the video file to write")->required();
    encodeCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    encodeCmd->add_option("--jobs", common.jobs, kJobsHelp)->check(CLI::Range(1, kMostJobs))->capture_default_str();
    WritesAVideo(encodeCmd);
    std::optional<long long> startNumber;
    encodeCmd->add_option("--start-number", startNumber,
                          "the number of a pattern's first image (default: the first of 0 to 4 that exists)");
    encodeCmd->add_option("images", files,
                          "images (PNG, JPEG, BMP, TGA, PPM, ...), all of one size: files, wildcards such as "
                          "frames/f*.png, patterns such as frames/f%04d.png, folders, or @LIST, a text file of "
                          "paths, one a line")
        ->required();

    CLI::App* probeCmd = app.add_subcommand("probe", "describe an AVI file and check its structure");
    std::string probeFile;
    probeCmd->add_option("file", probeFile, "the AVI file")->required();

    CLI::App* repairCmd = app.add_subcommand(
        "repair", "finish, in place, an export of the module that was cut short (its host killed, say)");
    RepairRequest repair;
    repairCmd->add_option("file", repair.file, "the AVI file")->required();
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
                        "patterns, folders (their .avi files) or @LIST")
        ->required();
    joinCmd->add_option("-o,--output", joinOutput, "write the joined video to this file, every input left as it is");
    WritesAVideo(joinCmd);

    CLI::App* verifyCmd = app.add_subcommand(
        "verify", "check that a video holds exactly its frames: against its images (PASS or FAIL), against saved "
                  "hash lists (--against), or print each frame's line of ffmpeg's framemd5");
    VerifyRequest verify;
    verifyCmd->add_option("video", verify.video, "the AVI file")->required();
    verifyCmd->add_option("images", verify.images, "the images it must hold, as encode takes them");
    verifyCmd->add_option("--start-number", verify.startNumber, "the number of a pattern's first image");
    verifyCmd->add_option("--hashes", verify.hashes, "write the frames' framemd5 lines to this file");
    verifyCmd->add_option("--against", verify.against,
                          "a list of framemd5 lines (framemd5's, or --hashes'), the frames in order; more than one "
                          "for the parts of a joined video");
    verifyCmd->add_option("--jobs", common.jobs, "threads that read and check frames (default: the processors available)")
        ->check(CLI::Range(1, kMostJobs))
        ->capture_default_str();

    // The ways a user asks for help besides --help: "help" alone, and /? or
    // -? anywhere, for the tool or for the command before it.
    if (argc == 2 && std::string(argv[1]) == "help") {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::string& word : words)
        if (word == "/?" || word == "-?") word = "--help";
    if (const std::string unknown = UnknownCommand(app, words); !unknown.empty()) return Fail(unknown, kUsage);
    std::reverse(words.begin(), words.end());  // as CLI11 takes a vector: the last word first
    try {
        app.parse(words);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& wrong) {
        return Fail(std::string(wrong.what()) + " (see mireltio-avi --help)", kUsage);
    }

    if (demoCmd->parsed()) return Demo(common, size, range);
    if (joinCmd->parsed()) return Join(common, joinFiles, joinOutput);
    if (encodeCmd->parsed()) return Encode(common, files, startNumber);
    if (repairCmd->parsed()) return Repair(common, repair);
    if (verifyCmd->parsed()) return Verify(common, verify);
    return Probe(probeFile);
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
