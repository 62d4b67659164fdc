// mireltio-avi: exports AVI videos through the Mireltio_AVI module, playing
// the host application's part. The module writes every video; this program
// loads it, makes the frames and calls its script functions by name. Only
// `repair` writes into a file itself: an unfinished export's index and
// counts, through the module's own layout code.
//
// Exit status: 0 done, 1 failed (one "mireltio-avi: error:" line), 2 a wrong
// command line (one such line too). Results go to standard output (probe's
// report); progress and the summary line go to standard error, so that an
// output of /dev/stdout stays a clean video.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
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
#include "FramePipeline.h"
#include "ImageList.h"
#include "Images.h"
#include "ScriptSession.h"
#include "Terrain.h"
#include "io/FileHold.h"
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
    return {};
}

// A reader's reason after "cannot read FILE: ": "no such file", "it is a directory".
std::string Because(const std::string& reason) { return reason.starts_with("is ") ? "it " + reason : reason; }

// A file's name as the platform's shell takes it back, quoted when it must be.
std::string ForShell(const std::string& name) {
    const bool plain = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/\\:") ==
                       std::string::npos;
    if (plain && !name.empty()) return name;
#if defined(_WIN32)
    return "\"" + name + "\"";
#else
    std::string quoted = "'";
    for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

int Fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "mireltio-avi: error: %s\n", message.c_str());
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

// Whether `path` names the same file as `other` (a link to it included);
// false when either does not exist.
bool SameFile(const std::string& path, const std::string& other) {
    std::error_code error;
    return std::filesystem::equivalent(io::NativePath(path), io::NativePath(other), error) && !error;
}

// Why the output may not be written: it is one of the inputs, or the module.
std::string OutputProblem(const Common& common, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (SameFile(common.output, input)) return "the output " + common.output + " is the input image " + input;
    if (SameFile(common.output, common.ModulePath())) return "the output " + common.output + " is the module itself";
    // A user's file is not written over by a mistyped -o: only an export of
    // the module (re-running an export is normal), an empty file, or with -y.
    std::error_code error;
    const std::filesystem::path output = io::NativePath(common.output);
    if (!common.overwrite && std::filesystem::is_regular_file(output, error) &&
        std::filesystem::file_size(output, error) > 0) {
        const repair::State state = repair::Examine(common.output).state;
        if (state == repair::State::NotOurs || state == repair::State::HeaderCut)
            return common.output + " exists and is not a video of Mireltio_AVI: give -y to write over it";
    }
    return {};
}

// Why the output cannot be written now: a running export holds it.
std::string OutputBusy(const Common& common) {
    if (!io::HeldByAnother(common.output.c_str())) return {};
    return "cannot write " + common.output + ": it is still being written by a running export";
}

void Summary(const Common& common, int frames, int width, int height, float fps) {
    if (!common.quiet)
        std::fprintf(stderr, "wrote %s: %d frame%s of %dx%d at %g fps\n", common.output.c_str(), frames,
                     frames == 1 ? "" : "s", width, height, static_cast<double>(fps));
}

int RunDemo(const Common& common, const std::string& sizeText, int frames) {
    Size size;
    float fps = 0.0f;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty())
        return Fail("bad --size '" + sizeText + "': " + problem, kUsage);
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    if (frames <= 0) return Fail("--frames must be positive", kUsage);
    if (const std::string problem = OutputProblem(common, {}); !problem.empty()) return Fail(problem, kUsage);
    if (const std::string busy = OutputBusy(common); !busy.empty()) return Fail(busy);
    tool::ScriptSession session;
    std::string error;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    demo::TerrainFlyover flyover(size.width, size.height, frames);
    const tool::ExportOptions options{common.output, size.width, size.height, frames, fps, common.Progress(),
                                      common.jobs};
    const bool ok = session.Export(options, [&flyover](int k, std::uint32_t* pixels, std::string&) {
        flyover.Render(k, pixels);
        return true;
    }, error);
    if (!ok) return Fail(error);
    Summary(common, frames, size.width, size.height, fps);
    return 0;
}

int RunEncode(const Common& common, const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    if (std::string problem; !tool::ExpandImageArguments(arguments, files, problem)) return Fail(problem, kUsage);
    float fps = 0.0f;
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    if (const std::string problem = OutputProblem(common, files); !problem.empty()) return Fail(problem, kUsage);
    if (const std::string busy = OutputBusy(common); !busy.empty()) return Fail(busy);
    int width = 0, height = 0;
    std::string error;
    if (!images::Size(files.front(), width, height, error)) return Fail("cannot read " + files.front() + ": " + error);
    tool::ScriptSession session;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const tool::ExportOptions options{common.output, width, height, static_cast<int>(files.size()), fps,
                                      common.Progress(), common.jobs};
    const bool ok = session.Export(options, [&files, width, height](int k, std::uint32_t* pixels, std::string& why) {
        const std::string& file = files[static_cast<std::size_t>(k)];
        std::string reason;
        // The size comes from the header, before anything is decoded.
        int w = 0, h = 0;
        if (!images::Size(file, w, h, reason)) return why = "cannot read " + file + ": " + reason, false;
        if (w != width || h != height)
            return why = file + " is " + std::to_string(w) + "x" + std::to_string(h) + ", the video is " +
                         std::to_string(width) + "x" + std::to_string(height),
                   false;
        images::Image image;
        if (!images::Load(file, image, reason)) return why = "cannot read " + file + ": " + reason, false;
        images::ToColourMap(image, pixels);
        return true;
    }, error);
    if (!ok) return Fail(error);
    Summary(common, static_cast<int>(files.size()), width, height, fps);
    return 0;
}

int RunProbe(const std::string& file) {
    const probe::AviReport report = probe::ProbeAvi(file);
    if (!report.readable) return Fail("cannot read " + file + ": " + Because(report.unreadable));
    std::printf("%s:\n%s", file.c_str(), probe::Describe(report).c_str());
    if (report.Consistent()) return 0;
    const repair::Examination cut = repair::Examine(file);
    if (cut.state == repair::State::CutShort)
        std::printf("  cut short: an unfinished export of Mireltio_AVI with %u whole frame%s; "
                    "mireltio-avi repair %s restores %s\n",
                    cut.wholeFrames, cut.wholeFrames == 1 ? "" : "s", ForShell(file).c_str(),
                    cut.wholeFrames == 1 ? "it" : "them");
    if (cut.state == repair::State::Damaged) std::printf("  %s; repair leaves it as it is\n", cut.reason.c_str());
    if (cut.state == repair::State::BeingWritten)
        std::printf("  being written: a running export holds this file; probe it again once that export has ended\n");
    return kFailed;
}

int RunRepair(const Common& common, const std::string& file) {
    const repair::Result result = repair::Repair(file);
    if (!result.ok) return Fail(file + " " + result.message);
    if (!common.quiet) std::fprintf(stderr, "%s: %s\n", file.c_str(), result.message.c_str());
    return 0;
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
    int frames = 250;
    common.output = "flyover.avi";
    demoCmd->add_option("-o,--output", common.output, "the video file to write")->capture_default_str();
    demoCmd->add_option("--size", size, "frame size, WIDTHxHEIGHT")->capture_default_str();
    demoCmd->add_option("--frames", frames, "number of frames")->capture_default_str();
    demoCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    demoCmd->add_option("--jobs", common.jobs, kJobsHelp)->check(CLI::Range(1, kMostJobs))->capture_default_str();
    demoCmd->add_flag("-y,--overwrite", common.overwrite, "write over an existing file that is not a video of the module");

    CLI::App* encodeCmd = app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    std::vector<std::string> files;
    encodeCmd->add_option("-o,--output", common.output, "the video file to write")->required();
    encodeCmd->add_option("--fps", common.fps, "frames per second, such as 25 or 30000/1001")->capture_default_str();
    encodeCmd->add_option("--jobs", common.jobs, kJobsHelp)->check(CLI::Range(1, kMostJobs))->capture_default_str();
    encodeCmd->add_flag("-y,--overwrite", common.overwrite, "write over an existing file that is not a video of the module");
    encodeCmd->add_option("images", files,
                          "images (PNG, JPEG, BMP, TGA, PPM, ...), all of one size: files, wildcards such as "
                          "frames/f*.png, folders, or @LIST, a text file of paths, one a line")
        ->required();

    CLI::App* probeCmd = app.add_subcommand("probe", "describe an AVI file and check its structure");
    std::string probeFile;
    probeCmd->add_option("file", probeFile, "the AVI file")->required();

    CLI::App* repairCmd = app.add_subcommand(
        "repair", "finish, in place, an export of the module that was cut short (its host killed, say)");
    std::string repairFile;
    repairCmd->add_option("file", repairFile, "the AVI file")->required();

    // The ways a user asks for help besides --help.
    if (argc == 2 && (std::string(argv[1]) == "help" || std::string(argv[1]) == "/?" || std::string(argv[1]) == "-?")) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& wrong) {
        return Fail(std::string(wrong.what()) + " (see mireltio-avi --help)", kUsage);
    }

    if (demoCmd->parsed()) return RunDemo(common, size, frames);
    if (encodeCmd->parsed()) return RunEncode(common, files);
    if (repairCmd->parsed()) return RunRepair(common, repairFile);
    return RunProbe(probeFile);
}

}  // namespace

int main(int argc, char** argv) {
    // What memory cannot hold ends the run with one line, never an abort; an
    // export under way has already been closed by then.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
