// Times one whole export of W × H frames, in one of four ways, and prints
// one line: mode, frames, size, seconds, frames per second, MB/s, peak RSS.
//
//   module  through the module, loaded from its file, by script calls
//   rendered  the same, of the demo's fly-over frames rendered before the
//           clock starts, one colour map each: what `demo` would take if
//           rendering cost nothing
//   floor   the same host calls per pixel and one write per row, no module
//   write   a plain write of the same number of bytes, in large writes
//   raw     the same frames as raw bgr24, the input of an ffmpeg run
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"
#include "tools/flyover/Terrain.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBuffer = std::size_t{1} << 20;  // as the module's output file

std::uint32_t Pattern(int x, int y) {
    return static_cast<std::uint32_t>((x * 7) & 0xFF) | static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 |
           static_cast<std::uint32_t>((x + y) & 0xFF) << 16;
}

PVarHandle PatternMap(pellox::Host& host, int w, int h) {
    PVarHandle hMap = host.NewColourMap(w, h);
    std::uint32_t* p = host.Pixels(hMap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<std::size_t>(y) * w + x] = Pattern(x, y);
    return hMap;
}

double g_closeSeconds = 0.0;  // of the last export's CloseStream

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct OutputFile {
    explicit OutputFile(const std::string& path) : file(std::fopen(path.c_str(), "wb")), buffer(new char[kFileBuffer]) {
        if (file) std::setvbuf(file, buffer.get(), _IOFBF, kFileBuffer);
    }
    ~OutputFile() {
        if (file) std::fclose(file);
    }
    std::FILE* file;
    std::unique_ptr<char[]> buffer;
};

int g_declared = 0;  // frames the stream is declared for; 0: as many as are added

// Exports `count` frames, frame k from the map `frameAt(k)`, by script calls.
bool ExportMaps(pellox::Host& host, const std::string& modulePath, const std::string& out, int w, int h, int count,
                const std::function<PVarHandle(int)>& frameAt) {
    std::string error;
    auto module = pellox::PluginModule::Load(modulePath, error);
    if (!module || !module->Initialise(host)) {
        std::fprintf(stderr, "export_bench: %s\n", error.c_str());
        return false;
    }
    using pellox::ScriptArg;
    bool ok = host.Call("Mireltio_AVI.OpenStream", {ScriptArg::String(out), ScriptArg::Int(w), ScriptArg::Int(h),
                                                    ScriptArg::Int(g_declared > 0 ? g_declared : count),
                                                    ScriptArg::Float(25.0f)})
                  .value;
    for (int k = 0; k < count && ok; ++k) ok = host.Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(frameAt(k))}).value;
    const auto closing = Clock::now();
    ok = host.Call("Mireltio_AVI.CloseStream", {}).value && ok;
    g_closeSeconds = std::chrono::duration<double>(Clock::now() - closing).count();
    return ok;
}

bool RunModule(const std::string& modulePath, const std::string& out, int w, int h, int frames) {
    pellox::Host host;
    const PVarHandle hMap = PatternMap(host, w, h);
    return ExportMaps(host, modulePath, out, w, h, frames, [hMap](int) { return hMap; });
}

// What the module cannot avoid: per pixel one "map.GetPixel" and three
// "buffer.SetValue" into the same host, per row one write.
bool RunFloor(const std::string& out, int w, int h, int frames) {
    pellox::Host host;
    auto resolve = [&](const char* name) { return pellox::Host::Resolve(host.ID(), name); };
    auto getPixel = reinterpret_cast<PFN_map_GetPixel>(resolve("map.GetPixel"));
    auto setValue = reinterpret_cast<PFN_buffer_SetValue>(resolve("buffer.SetValue"));
    auto init = reinterpret_cast<PFN_buffer_Init>(resolve("buffer.Init"));
    auto getPtr = reinterpret_cast<PFN_buffer_GetPtr>(resolve("buffer.GetPtr"));
    auto memSize = reinterpret_cast<PFN_buffer_MemSize>(resolve("buffer.MemSize"));
    PVarHandle hMap = PatternMap(host, w, h);
    PVarHandle hBuf = host.NewVariable(VARTYPE_BUFFER);
    const int row = 3 * w + (4 - (3 * w) % 4) % 4;
    init(host.ID(), hBuf, row, 1);
    OutputFile file(out);
    if (!file.file) return false;
    for (int k = 0; k < frames; ++k) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0, item = 0; x < w; ++x, item += 3) {
                alignas(4) unsigned char pixel[4];
                getPixel(host.ID(), hMap, x, y, pixel);
                setValue(host.ID(), hBuf, item, &pixel[2]);
                setValue(host.ID(), hBuf, item + 1, &pixel[1]);
                setValue(host.ID(), hBuf, item + 2, &pixel[0]);
            }
            std::fwrite(getPtr(host.ID(), hBuf), 1, static_cast<std::size_t>(memSize(host.ID(), hBuf)), file.file);
        }
    }
    return std::fflush(file.file) == 0;
}

bool RunWrite(const std::string& out, int w, int h, int frames) {
    const std::size_t row = static_cast<std::size_t>(3 * w + (4 - (3 * w) % 4) % 4);
    const std::vector<char> frame(row * static_cast<std::size_t>(h), 'x');
    OutputFile file(out);
    if (!file.file) return false;
    for (int k = 0; k < frames; ++k) std::fwrite(frame.data(), 1, frame.size(), file.file);
    return std::fflush(file.file) == 0;
}

bool RunRaw(const std::string& out, int w, int h, int frames) {
    std::vector<unsigned char> frame;  // top row first, as rawvideo expects
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = Pattern(x, h - 1 - row);
            frame.insert(frame.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p)});
        }
    OutputFile file(out);
    if (!file.file) return false;
    for (int k = 0; k < frames; ++k) std::fwrite(frame.data(), 1, frame.size(), file.file);
    return std::fflush(file.file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Times one export of uncompressed frames"};
    std::string mode, modulePath, out;
    int width = 640, height = 480, frames = 200;
    app.add_option("mode", mode, "module, rendered, floor, write or raw")
        ->required()
        ->check(CLI::IsMember({"module", "rendered", "floor", "write", "raw"}));
    app.add_option("--module", modulePath, "the module's file");
    app.add_option("--width", width)->capture_default_str();
    app.add_option("--height", height)->capture_default_str();
    app.add_option("--frames", frames)->capture_default_str();
    app.add_option("-o,--out", out, "the file to write")->required();
    app.add_option("--declared", g_declared, "declare the stream for this many frames, so that it closes early");
    CLI11_PARSE(app, argc, argv);

    // The fly-over's frames, rendered before the clock starts.
    pellox::Host renderedHost;
    std::vector<PVarHandle> rendered;
    if (mode == "rendered") {
        const demo::TerrainFlyover flyover(width, height, frames);
        for (int k = 0; k < frames; ++k) {
            rendered.push_back(renderedHost.NewColourMap(width, height));
            flyover.Render(k, renderedHost.Pixels(rendered.back()));
        }
    }

    const auto start = Clock::now();
    bool ok = false;
    if (mode == "module") ok = RunModule(modulePath, out, width, height, frames);
    else if (mode == "rendered")
        ok = ExportMaps(renderedHost, modulePath, out, width, height, frames,
                        [&rendered](int k) { return rendered[static_cast<std::size_t>(k)]; });
    else if (mode == "floor") ok = RunFloor(out, width, height, frames);
    else if (mode == "write") ok = RunWrite(out, width, height, frames);
    else ok = RunRaw(out, width, height, frames);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "export_bench: %s run failed\n", mode.c_str());
        return 1;
    }
    const double bytes = static_cast<double>(3 * width + (4 - (3 * width) % 4) % 4) * height * frames;
    std::printf("%-7s %6d %5dx%-5d %9.3f s %9.1f fps %8.1f MB/s %8ld KiB close %.4f\n", mode.c_str(), frames, width,
                height, seconds, frames / seconds, bytes / seconds / 1e6, PeakRssKiB(), g_closeSeconds);
    return 0;
}
