// mireltio-avi: exports AVI videos through the Mireltio_AVI module, playing
// the host application's part. The module writes every file; this program
// loads it, makes the frames and calls its script functions by name.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define ISATTY _isatty
#else
#include <unistd.h>
#define ISATTY isatty
#endif

#include "probe/AviProbe.h"
#include "ExecutablePath.h"
#include "Images.h"
#include "ScriptSession.h"
#include "Terrain.h"
#include "repair/AviRepair.h"

namespace {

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

int Fail(const std::string& message) {
    std::fprintf(stderr, "mireltio-avi: error: %s\n", message.c_str());
    return 1;
}

struct Common {
    std::string module;
    bool quiet = false;
    std::string output;
    float fps = 25.0f;

    std::string ModulePath() const {
        return module.empty() ? tool::ExecutableDirectory() + "/" + tool::kModuleFileName : module;
    }
    bool Progress() const { return !quiet && ISATTY(2); }
};

int RunDemo(const Common& common, const std::string& sizeText, int frames) {
    Size size;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty())
        return Fail("bad --size '" + sizeText + "': " + problem);
    if (frames <= 0) return Fail("--frames must be positive");
    tool::ScriptSession session;
    std::string error;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    demo::TerrainFlyover flyover(size.width, size.height, frames);
    const tool::ExportOptions options{common.output, size.width, size.height, frames, common.fps, common.Progress()};
    const bool ok = session.Export(options, [&](int k, std::uint32_t* pixels, std::string&) {
        flyover.Render(k, pixels);
        return true;
    }, error);
    if (!ok) return Fail(error);
    if (!common.quiet) std::printf("wrote %s: %d frames of %dx%d at %g fps\n", common.output.c_str(), frames, size.width, size.height, common.fps);
    return 0;
}

int RunEncode(const Common& common, const std::vector<std::string>& files) {
    int width = 0, height = 0;
    std::string error;
    if (!images::Size(files.front(), width, height, error)) return Fail("cannot read " + files.front() + ": " + error);
    tool::ScriptSession session;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const tool::ExportOptions options{common.output, width, height, static_cast<int>(files.size()), common.fps,
                                      common.Progress()};
    images::Image image;
    const bool ok = session.Export(options, [&](int k, std::uint32_t* pixels, std::string& why) {
        const std::string& file = files[static_cast<std::size_t>(k)];
        std::string reason;
        if (!images::Load(file, image, reason)) return why = "cannot read " + file + ": " + reason, false;
        if (image.width != width || image.height != height)
            return why = file + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         ", the video is " + std::to_string(width) + "x" + std::to_string(height),
                   false;
        images::ToColourMap(image, pixels);
        return true;
    }, error);
    if (!ok) return Fail(error);
    if (!common.quiet) std::printf("wrote %s: %zu frames of %dx%d at %g fps\n", common.output.c_str(), files.size(), width, height, common.fps);
    return 0;
}

int RunProbe(const std::string& file) {
    const probe::AviReport report = probe::ProbeAvi(file);
    if (!report.readable) return Fail("cannot read " + file + ": it " + report.unreadable);
    std::printf("%s:\n%s", file.c_str(), probe::Describe(report).c_str());
    if (report.Consistent()) return 0;
    const repair::Examination cut = repair::Examine(file);
    if (cut.state == repair::State::CutShort)
        std::printf("  cut short: an unfinished export of Mireltio_AVI with %u whole frame%s; "
                    "'mireltio-avi repair %s' restores %s\n",
                    cut.wholeFrames, cut.wholeFrames == 1 ? "" : "s", file.c_str(),
                    cut.wholeFrames == 1 ? "it" : "them");
    return 1;
}

int RunRepair(const Common& common, const std::string& file) {
    const repair::Result result = repair::Repair(file);
    if (!result.ok) return Fail(file + " " + result.message);
    if (!common.quiet) std::printf("%s: %s\n", file.c_str(), result.message.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Exports uncompressed AVI videos through the Mireltio_AVI plug-in module, loaded from its file\n"
                 "and driven through its script functions as the host application does."};
    app.require_subcommand(1);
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
    demoCmd->add_option("--fps", common.fps, "frames per second")->capture_default_str();

    CLI::App* encodeCmd = app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    std::vector<std::string> files;
    encodeCmd->add_option("-o,--output", common.output, "the video file to write")->required();
    encodeCmd->add_option("--fps", common.fps, "frames per second")->capture_default_str();
    encodeCmd->add_option("images", files, "images (PNG, JPEG, BMP, TGA, PPM, ...), all of one size")
        ->required()
        ->check(CLI::ExistingFile);

    CLI::App* probeCmd = app.add_subcommand("probe", "describe an AVI file and check its structure");
    std::string probeFile;
    probeCmd->add_option("file", probeFile, "the AVI file")->required();

    CLI::App* repairCmd = app.add_subcommand(
        "repair", "finish, in place, an export of the module that was cut short (its host killed, say)");
    std::string repairFile;
    repairCmd->add_option("file", repairFile, "the AVI file")->required();

    CLI11_PARSE(app, argc, argv);

    if (demoCmd->parsed()) return RunDemo(common, size, frames);
    if (encodeCmd->parsed()) return RunEncode(common, files);
    if (repairCmd->parsed()) return RunRepair(common, repairFile);
    return RunProbe(probeFile);
}
