// mireltio-avi: exports AVI videos through the Mireltio_AVI module, playing
// the host application's part. The module writes every video; this program
// loads it, makes the frames and calls its script functions by name. Only
// `repair` and `join` write into a file themselves: an unfinished export's
// index and counts, and the frames of finished exports after one another,
// through the module's own layout code.
//
// Exit status: 0 done, 1 failed (one "mireltio-avi: error:" line), 2 a wrong
// command line (one such line too). Results go to standard output (probe's
// report); progress and the summary line go to standard error, so that an
// output of /dev/stdout stays a clean video.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define ISATTY _isatty
#else
#include <unistd.h>
#define ISATTY isatty
#endif

#include "ExecutablePath.h"
#include "FileSequence.h"
#include "FileSystem.h"
#include "FramePipeline.h"
#include "Images.h"
#include "Interrupt.h"
#include "Printable.h"
#include "Replacement.h"
#include "ScriptSession.h"
#include "Terrain.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "examine/AviExamine.h"
#include "join/AviJoin.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr int kMostJobs = 1024;  // each worker holds a frame: a sanity bound, far past any gain
constexpr const char* kJobsHelp =
    "threads that prepare frames ahead of the export (default: the processors available; 1: none, "
    "each frame prepared on the export thread)";

struct Size {
    int width = 640, height = 480;
};

// "640x480" -> 640, 480.
std::string ParseSize(const std::string& text, Size& size) {
    const auto x = text.find_first_of("xX");
    try {
        std::size_t used = 0;
        if (x == std::string::npos) throw std::invalid_argument(text);
        size.width = std::stoi(text.substr(0, x), &used);
        if (used != x) throw std::invalid_argument(text);
        size.height = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        return "expected WIDTHxHEIGHT, for example 640x480";
    }
    if (size.width <= 0 || size.height <= 0) return "width and height must be positive";
    return {};
}

// "25", "29.97" or "30000/1001" -> frames per second, as the module's 32-bit
// rate takes it.
std::string ParseRate(const std::string& text, float& rate) {
    try {
        std::size_t used = 0;
        const auto slash = text.find('/');
        double value = std::stod(text.substr(0, slash), &used);
        if (used != (slash == std::string::npos ? text.size() : slash)) throw std::invalid_argument(text);
        if (slash != std::string::npos) {
            const double divisor = std::stod(text.substr(slash + 1), &used);
            if (used != text.size() - slash - 1 || divisor == 0.0) throw std::invalid_argument(text);
            value /= divisor;
        }
        if (!std::isfinite(value)) throw std::invalid_argument(text);
        rate = static_cast<float>(value);
    } catch (const std::exception&) {
        return "expected a number or a ratio, for example 25, 29.97 or 30000/1001";
    }
    if (!(rate > 0.0f)) return "the rate must be more than 0";
    return {};
}

// A reader's reason after "cannot read FILE: ": "no such file", "it is a directory".
std::string Because(const std::string& reason) { return reason.starts_with("is ") ? "it " + reason : reason; }

int Fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "mireltio-avi: error: %s\n", tool::Printable(message).c_str());
    return status;
}

struct Common {
    std::string module;
    bool quiet = false;
    std::string output;
    std::string fps = "25";
    int jobs = tool::ProcessorsAvailable();
    bool overwrite = false;  // an existing file that is not a video of the module

    std::string ModulePath() const {
        return module.empty() ? tool::ModuleBesideExecutable() : module;
    }
    bool Progress() const { return !quiet && ISATTY(2); }
};

std::string Frames(long long frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

// Whether `path` names the same file as `other` (a link to it included);
// false when either does not exist.
bool SameFile(const std::string& path, const std::string& other) {
    std::error_code error;
    return std::filesystem::equivalent(io::NativePath(path), io::NativePath(other), error) && !error;
}

// Why the output may not be written: no name, a device's, one of the inputs, or the module.
std::string OutputProblem(const Common& common, const std::vector<std::string>& inputs,
                          const char* inputKind = "input image") {
    if (common.output.empty()) return "-o names no file: give the video's file name";
    if (tool::kWindowsNames && tool::IsDeviceName(common.output))
        return "cannot write " + common.output + ": Windows keeps that name for a device (CON, PRN, AUX, NUL, "
               "COM1 to COM9 and LPT1 to LPT9, with any extension): choose another name";
    for (const std::string& input : inputs)
        if (SameFile(common.output, input))
            return "the output " + common.output + " is the " + inputKind + " " + input;
    if (SameFile(common.output, common.ModulePath())) return "the output " + common.output + " is the module itself";
    // A user's file is not written over by a mistyped -o: only an export of
    // the module (re-running an export is normal), an empty file, or with -y.
    std::error_code error;
    const std::filesystem::path output = io::NativePath(common.output);
    if (!common.overwrite && std::filesystem::is_regular_file(output, error) &&
        std::filesystem::file_size(output, error) > 0) {
        const examine::Examination found = examine::Examine(common.output);
        if (found.state == examine::State::NotOurs || found.state == examine::State::HeaderCut)
            return common.output + " exists and is not a video of Mireltio_AVI: give -y to write over it";
        // The file that the resume recipe keeps: its frames are not thrown away by a re-run.
        if (found.state == examine::State::CutShort)
            return common.output + " is an unfinished export of " + examine::WholeFrames(found.wholeFrames) +
                   ": mireltio-avi repair " + tool::ShellWord(common.output) +
                   " keeps them (then render the rest and join it), or give -y to write over it";
    }
    return {};
}

// Why the output cannot be written now: another holds it (a writer, or a join reading it).
std::string OutputBusy(const Common& common) {
    const io::Holder holder = io::HolderOf(common.output.c_str());
    if (holder == io::Holder::None) return {};
    return "cannot write " + common.output + ": it " + io::HeldText(holder);
}


void Summary(const Common& common, int frames, int width, int height, float fps, const std::string& more = {}) {
    if (!common.quiet)
        std::fprintf(stderr, "wrote %s: %s of %dx%d at %g fps%s\n", tool::Printable(common.output).c_str(),
                     Frames(frames).c_str(),
                     width, height, static_cast<double>(fps), more.c_str());
}

// The frames of the fly-over that one run renders: all of them, or a range,
// so that a killed run can be continued and a fly-over rendered in parts.
struct FrameRange {
    int frames = 250;  // of the whole fly-over
    int first = 0;
    int count = kToTheEnd;
    static constexpr int kToTheEnd = -1;  // no --count given
};

std::string RangeProblem(FrameRange& range) {
    if (range.frames <= 0) return "--frames must be positive";
    if (range.first < 0 || range.first >= range.frames)
        return "--first must be from 0 to " + std::to_string(range.frames - 1) + " (--frames less one)";
    if (range.count == FrameRange::kToTheEnd) range.count = range.frames - range.first;
    if (range.count < 1 || range.count > range.frames - range.first)
        return "--count must be from 1 to " + std::to_string(range.frames - range.first) + " (--frames less --first)";
    return {};
}

// The line of an export that an interrupt stopped after `exported` frames:
// what the file holds (`holds`, which follows " holds ") and how to go on.
int Interrupted(tool::CReplacement& output, const std::string& name, int exported, const std::string& holds) {
    std::string line = output.Holder() + " holds " + holds;
    if (exported == 0 && output.Replacing()) {
        output.Unfinished();  // the new file goes: it holds no frame
        line = name + " is as it was";
    } else if (exported == 0) {
        line = name + " holds no frame";
    }
    std::fprintf(stderr, "mireltio-avi: interrupted: %s\n", tool::Printable(line).c_str());
    return kFailed;
}

int RunDemo(const Common& common, const std::string& sizeText, FrameRange range) {
    tool::CInterruptWatch interrupts;
    Size size;
    float fps = 0.0f;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty())
        return Fail("bad --size '" + sizeText + "': " + problem, kUsage);
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    if (const std::string problem = RangeProblem(range); !problem.empty()) return Fail(problem, kUsage);
    if (const std::string problem = OutputProblem(common, {}); !problem.empty()) return Fail(problem, kUsage);
    if (const std::string busy = OutputBusy(common); !busy.empty()) return Fail(busy);
    tool::ScriptSession session;
    std::string error;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const std::unique_ptr<tool::CReplacement> output = tool::CReplacement::Begin(common.output, error);
    if (!output) return Fail(error);
    demo::TerrainFlyover flyover(size.width, size.height, range.frames);
    const tool::ExportOptions options{output->Path(), size.width, size.height, range.count, fps, common.Progress(),
                                      common.jobs};
    int exported = 0;
    const bool ok = session.Export(options, [&flyover, &range](int k, std::uint32_t* pixels, std::string&) {
        flyover.Render(range.first + k, pixels);
        return true;
    }, exported, error);
    if (!ok) return Fail(error + output->Unfinished());
    if (exported < range.count) {
        const int next = range.first + exported;
        const bool toTheEnd = range.first + range.count == range.frames;
        return Interrupted(*output, common.output, exported,
                           "frames " + std::to_string(range.first) + " to " + std::to_string(next - 1) + " of " +
                               std::to_string(range.frames) + ", a whole video; continue with --first " +
                               std::to_string(next) +
                               (toTheEnd ? std::string() : " --count " + std::to_string(range.count - exported)) +
                               " and join");
    }
    if (!output->Finish(error)) return Fail(error);
    const bool whole = range.count == range.frames;
    Summary(common, range.count, size.width, size.height, fps,
            whole ? std::string() : ", frames " + std::to_string(range.first) + " to " +
                                        std::to_string(range.first + range.count - 1) + " of " +
                                        std::to_string(range.frames));
    return 0;
}

// Why image `file` cannot be frame k of a video of `width` x `height`, from
// its header alone; empty when it can be.
std::string ImageProblem(const std::string& file, int width, int height) {
    int w = 0, h = 0;
    std::string reason;
    if (!images::Size(file, w, h, reason)) return "cannot read " + file + ": " + reason;
    if (w != width || h != height)
        return file + " is " + std::to_string(w) + "x" + std::to_string(h) + ", the video is " +
               std::to_string(width) + "x" + std::to_string(height);
    return {};
}

int RunEncode(const Common& common, const std::vector<std::string>& arguments, std::optional<long long> startNumber) {
    tool::CInterruptWatch interrupts;
    if (startNumber && *startNumber < 0) return Fail("--start-number must be 0 or more", kUsage);
    std::vector<std::string> files;
    if (std::string problem; !tool::ExpandArguments(arguments, {tool::FileKind::Image, startNumber}, files, problem))
        return Fail(problem, kUsage);
    float fps = 0.0f;
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    if (const std::string problem = OutputProblem(common, files); !problem.empty()) return Fail(problem, kUsage);
    if (const std::string busy = OutputBusy(common); !busy.empty()) return Fail(busy);
    int width = 0, height = 0;
    std::string error;
    if (!images::Size(files.front(), width, height, error)) return Fail("cannot read " + files.front() + ": " + error);
    // Every image is read up to its size before anything is written, so
    // that a missing or mistyped one never costs an output.
    for (const std::string& file : files) {
        if (const std::string problem = ImageProblem(file, width, height); !problem.empty()) return Fail(problem);
        if (tool::CInterruptWatch::Requested()) return Fail("interrupted before the export began: nothing written");
    }
    tool::ScriptSession session;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const std::unique_ptr<tool::CReplacement> output = tool::CReplacement::Begin(common.output, error);
    if (!output) return Fail(error);
    const tool::ExportOptions options{output->Path(), width, height, static_cast<int>(files.size()), fps,
                                      common.Progress(), common.jobs};
    int exported = 0;
    const bool ok = session.Export(options, [&files, width, height](int k, std::uint32_t* pixels, std::string& why) {
        const std::string& file = files[static_cast<std::size_t>(k)];
        // The size again from the header, before anything is decoded: the
        // file may have changed since it was checked.
        if (why = ImageProblem(file, width, height); !why.empty()) return false;
        std::string reason;
        images::Image image;
        if (!images::Load(file, image, reason)) return why = "cannot read " + file + ": " + reason, false;
        images::ToColourMap(image, pixels);
        return true;
    }, exported, error);
    if (!ok) return Fail(error + output->Unfinished());
    if (const auto next = static_cast<std::size_t>(exported); next < files.size()) {
        return Interrupted(*output, common.output, exported,
                           next == 0 ? std::string()
                                     : "the first " + std::to_string(next) + " of " + std::to_string(files.size()) +
                                           " images (to " + files[next - 1] + "), a whole video; encode the rest "
                                           "from " + files[next] + " on and join");
    }
    if (!output->Finish(error)) return Fail(error);
    Summary(common, static_cast<int>(files.size()), width, height, fps);
    return 0;
}

int RunProbe(const std::string& file) {
    const probe::AviReport report = probe::ProbeAvi(file);
    if (!report.readable) return Fail("cannot read " + file + ": " + Because(report.unreadable));
    std::printf("%s:\n%s", tool::Printable(file).c_str(), probe::Describe(report).c_str());
    if (report.Consistent()) return 0;
    const examine::Examination cut = examine::Examine(file);
    if (cut.state == examine::State::CutShort) {
        // What its header declares, as the export opened it.
        const avi::StreamPlan& plan = *cut.plan;
        const std::uint32_t riffs = plan.odml ? plan.odml->Riffs() : 1;
        std::printf("  cut short: an unfinished export of Mireltio_AVI, declared for %s in %u RIFF%s (%s), with %s; "
                    "mireltio-avi repair %s restores %s\n",
                    Frames(plan.frames).c_str(), riffs, riffs == 1 ? "" : "s",
                    plan.odml ? "OpenDML" : "AVI 1.0", examine::WholeFrames(cut.wholeFrames).c_str(),
                    tool::Printable(tool::ShellWord(file)).c_str(), cut.wholeFrames == 1 ? "it" : "them");
    }
    if (cut.state == examine::State::Damaged) std::printf("  %s; repair leaves it as it is\n", cut.reason.text.c_str());
    if (cut.state == examine::State::BeingWritten)
        std::printf("  being written: a running export holds this file; probe it again once that export has ended\n");
    return kFailed;
}

int RunRepair(const Common& common, const std::string& file) {
    const tool::CInterruptWatch interrupts(
        "mireltio-avi: finishing the repair first (interrupt again to stop at once: the next repair takes it up)\n");
    const repair::Result result = repair::Repair(file);
    const std::string line = file + (result.afterColon ? ": " : " ") + result.message;
    if (!result.ok) return Fail(line);
    if (!common.quiet) std::fprintf(stderr, "%s\n", tool::Printable(line).c_str());
    return 0;
}

int RunJoin(Common common, const std::vector<std::string>& arguments, const std::string& output) {
    const tool::CInterruptWatch interrupts(
        "mireltio-avi: finishing the join first (interrupt again to stop at once, as a kill would: what it "
        "leaves is then one for repair)\n");
    std::vector<std::string> files;
    if (std::string problem; !tool::ExpandArguments(arguments, {tool::FileKind::Video, {}}, files, problem))
        return Fail(problem, kUsage);
    if (files.size() < 2) return Fail("join needs FIRST and at least one PART", kUsage);
    const std::string& first = files.front();
    const std::vector<std::string> parts(files.begin() + 1, files.end());
    std::optional<std::string> into;
    if (!output.empty()) {
        common.output = output;
        if (const std::string problem = OutputProblem(common, files, "input"); !problem.empty())
            return Fail(problem, kUsage);
        // The join writes at places in its output and reads them back: a
        // pipe or a device would take the first bytes and then block or fail.
        std::error_code error;
        const auto status = std::filesystem::status(io::NativePath(output), error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            return Fail("cannot write " + output + ": it is not a regular file (join writes its output at places "
                        "and reads it back)", kUsage);
        if (const std::string busy = OutputBusy(common); !busy.empty()) return Fail(busy);
        into = output;
    } else {
        for (const std::string& part : parts)
            if (SameFile(part, first))
                return Fail(first + " is also one of its parts: give -o OUT to join it with itself", kUsage);
    }
    std::unique_ptr<tool::CReplacement> replacement;
    std::string error;
    if (into && !(replacement = tool::CReplacement::Begin(*into, error))) return Fail(error);
    const join::Outcome outcome =
        join::JoinFiles(first, parts, replacement ? std::optional(replacement->Path()) : std::nullopt);
    if (!outcome.ok) return Fail(outcome.message + (replacement ? replacement->Unfinished() : std::string()));
    if (replacement && !replacement->Finish(error)) return Fail(error);
    const avi::StreamPlan& stream = outcome.joining->stream;
    if (!common.quiet)
        std::fprintf(stderr, "%s %s: %s of %dx%d at %.4g fps, from %zu files\n", into ? "wrote" : "joined",
                     tool::Printable(into ? *into : first).c_str(), Frames(outcome.joining->total).c_str(), stream.nx,
                     stream.ny, 1e6 / stream.microSecPerFrame, files.size());
    return 0;
}

// The line for a command line whose first word that is no option is no
// command; empty when it is one (or there is none).
std::string UnknownCommand(const CLI::App& app, const std::vector<std::string>& words) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k] == "--module") {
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
    app.add_flag("-q,--quiet", common.quiet, "no progress line and no summary");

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
    demoCmd->add_flag("-y,--overwrite", common.overwrite, "write over an existing file that is not a video of the module");

    CLI::App* encodeCmd = app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    std::vector<std::string> files;
    encodeCmd->add_option("-o,--output", common.output, "the video file to write")->required();
    encodeCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    encodeCmd->add_option("--jobs", common.jobs, kJobsHelp)->check(CLI::Range(1, kMostJobs))->capture_default_str();
    encodeCmd->add_flag("-y,--overwrite", common.overwrite, "write over an existing file that is not a video of the module");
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
    std::string repairFile;
    repairCmd->add_option("file", repairFile, "the AVI file")->required();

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
    joinCmd->add_flag("-y,--overwrite", common.overwrite, "write over an existing file that is not a video of the module");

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

    if (demoCmd->parsed()) return RunDemo(common, size, range);
    if (joinCmd->parsed()) return RunJoin(common, joinFiles, joinOutput);
    if (encodeCmd->parsed()) return RunEncode(common, files, startNumber);
    if (repairCmd->parsed()) return RunRepair(common, repairFile);
    return RunProbe(probeFile);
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
