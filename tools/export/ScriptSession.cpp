#include "tools/export/ScriptSession.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "format/AviFile.h"
#include "format/AviLayout.h"
#include "io/PathText.h"
#include "tools/export/FramePipeline.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/progress/Outcome.h"
#include "tools/system/ExecutablePath.h"
#include "tools/system/FileSystem.h"
#include "tools/system/Interrupt.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

// A report of the module, shown as it comes: its line breaks as the
// terminal's, each line marked as the module's.
void ShowReport(const char* text) {
    std::string out = "Mireltio_AVI: ";
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find("\r\n");
        out += rest.substr(0, end);
        if (end == std::string_view::npos) break;
        out += "\nMireltio_AVI: ";
        rest.remove_prefix(end + 2);
    }
    std::fprintf(stderr, "%s\n", out.c_str());
}

std::string OutOfMemory(const ExportOptions& o) {
    return words::OutOfMemoryFor(static_cast<std::uint64_t>(o.width), static_cast<std::uint64_t>(o.height));
}

// Whether the device of `o.output` has no room left for what the module
// writes at a time: a frame and its file's buffer.
bool DiskFull(const ExportOptions& o) {
    constexpr std::uint64_t kModuleBuffer = std::uint64_t{1} << 20;
    const std::uint64_t frame = avi::LayoutFor(o.width, o.height).frameSize;
    const std::optional<std::uint64_t> free = FreeBytes(o.output);
    return free && *free < frame + 2 * kModuleBuffer;
}

// Whether the module takes a stream of these parameters: a refusal of it
// is then one of its file.
bool StreamAccepted(const ExportOptions& o) {
    const std::uint32_t microSecPerFrame = avi::MicroSecPerFrame(o.fps);
    return o.width > 0 && o.height > 0 && o.frames > 0 && microSecPerFrame != 0 &&
           avi::PlanStream(o.width, o.height, static_cast<std::uint32_t>(o.frames), microSecPerFrame).has_value();
}

// Why the module could not open the stream: the file, or the stream itself;
// empty when the device did not confirm the file's first writes (its name
// synced, its header written), which `unconfirmed` then says.
std::string OpenFailure(const ExportOptions& o, bool& unconfirmed) {
    if (const std::string why = WhyNotWritable(o.output); !why.empty()) return words::CannotWrite(o.output, why);
    if (DiskFull(o)) return words::CannotWrite(o.output, words::kDiskFull);
    if (StreamAccepted(o)) return unconfirmed = true, std::string();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", static_cast<double>(o.fps));
    return "the module refused a stream of " + words::Frames(static_cast<std::uint64_t>(o.frames)) + " of " +
           std::to_string(o.width) + "x" + std::to_string(o.height) + " at " + rate + " fps into " + o.output +
           ": its report above says why";
}

// Why the module could not write a frame or the close.
std::string WriteFailure(const ExportOptions& o) {
    if (DiskFull(o)) return words::CannotWrite(o.output, words::kDiskFull);
    return words::CannotWrite(o.output, std::string(words::kSystemRefused) + " (the module's report above)");
}

void Reached(Stage stage) {
    if (COutcome* outcome = COutcome::Current()) outcome->At(stage);
}

// The preparation of frames, with each frame's framemd5 line made beside
// its pixels (on the worker that prepared it) when a list is asked for.
class CHashedFrames {
public:
    CHashedFrames(const ExportOptions& o, const FramePipeline::Prepare& render) : m_o(o), m_render(render) {}

    // The preparation that the pipeline runs, for the buffers it fills.
    FramePipeline::Prepare For(const std::vector<std::uint32_t*>& buffers) {
        if (!m_o.hashes) return m_render;
        m_buffers = buffers;
        m_lines.assign(buffers.size(), {});
        return [this](int k, std::uint32_t* pixels, std::string& error) {
            if (!m_render(k, pixels, error)) return false;
            const auto width = static_cast<std::uint32_t>(m_o.width), height = static_cast<std::uint32_t>(m_o.height);
            std::vector<unsigned char> packed(std::size_t{width} * 3 * height);
            PackColourMap(pixels, width, height, packed.data());
            const auto slot = static_cast<std::size_t>(
                std::find(m_buffers.begin(), m_buffers.end(), pixels) - m_buffers.begin());
            m_lines[slot] = HashLine(static_cast<std::size_t>(k), HashOf(packed.data(), packed.size()));
            return true;
        };
    }
    // Writes the line of the frame in `buffer`, which the module has answered.
    bool Written(int buffer, std::string& error) {
        if (!m_o.hashes || m_o.hashes->Write(m_lines[static_cast<std::size_t>(buffer)])) return true;
        return m_o.hashes->Sync(error), false;
    }

private:
    const ExportOptions& m_o;
    const FramePipeline::Prepare& m_render;
    std::vector<std::uint32_t*> m_buffers;
    std::vector<std::string> m_lines;  // by buffer: its frame's line, made with its pixels
};

}  // namespace

bool ScriptSession::Start(const std::string& modulePath, std::string& error) {
    m_host.OnReport(&ShowReport);
    std::error_code ignored;
    if (!std::filesystem::exists(io::NativePath(modulePath), ignored)) {
        // The tool was copied without its module, most often.
        error = "cannot load " + modulePath + ": no such file (keep " + kModuleFileName +
                " in the tool's folder, or give --module PATH)";
        return false;
    }
    m_module = pellox::PluginModule::Load(modulePath, error);
    if (!m_module) return false;
    if (!m_module->Initialise(m_host)) {
        error = "the module refused to initialise";
        return false;
    }
    for (const char* name : {"Mireltio_AVI.OpenStream", "Mireltio_AVI.AddFrame", "Mireltio_AVI.CloseStream"}) {
        if (!m_host.Function(name)) {
            error = std::string("the module did not register ") + name;
            return false;
        }
    }
    return true;
}

bool ScriptSession::CallScript(const char* name, const std::vector<pellox::ScriptArg>& args, std::string& error) {
    const pellox::ScriptResult result = m_host.Call(name, args);
    if (result.called && result.entry && result.value) return true;
    error = std::string(name) + (result.entry ? " answered false" : " failed");
    return false;
}

bool ScriptSession::OpenStream(const ExportOptions& o, std::string& error) {
    using pellox::ScriptArg;
    Reached(Stage::Open);
    if (CallScript("Mireltio_AVI.OpenStream",
                   {ScriptArg::String(o.output), ScriptArg::Int(o.width), ScriptArg::Int(o.height),
                    ScriptArg::Int(o.frames), ScriptArg::Float(o.fps)},
                   error))
        return true;
    error = OpenFailure(o, m_unconfirmed);
    return false;
}

bool ScriptSession::AddFrames(const ExportOptions& o, const FramePipeline::Prepare& render, int& exported,
                              bool& refused, std::string& error) {
    // The frames are prepared in colour maps of the host, a ring of them when
    // workers prepare ahead; the module reads one during each AddFrame.
    std::vector<PVarHandle> maps;
    CProgress progress(o.progress, o.frames, o.name);
    CHashedFrames hashed(o, render);
    bool ok = true;
    Reached(Stage::Frames);
    try {
        const int workers = o.jobs > 1 ? std::min(o.jobs, o.frames) : 0;
        std::vector<std::uint32_t*> buffers;
        for (int k = 0; k < FramePipeline::BuffersFor(workers); ++k) {
            maps.push_back(m_host.NewColourMap(o.width, o.height));
            buffers.push_back(m_host.Pixels(maps.back()));
        }
        FramePipeline pipeline(buffers, o.frames, workers, hashed.For(buffers));
        for (int k = 0; k < o.frames && ok && !CInterruptWatch::Requested(); ++k) {
            const int buffer = pipeline.Take(k, error);
            m_renderFailed = buffer < 0;
            ok = buffer >= 0 && CallScript("Mireltio_AVI.AddFrame",
                                           {pellox::ScriptArg::VarId(maps[static_cast<std::size_t>(buffer)])}, error);
            refused = buffer >= 0 && !ok;
            if (refused) error = WriteFailure(o);
            if (ok) exported = k + 1;
            if (ok && !hashed.Written(buffer, error)) {
                Reached(Stage::Hashes);
                ok = false;
            }
            pipeline.Done(k);
            if (ok) progress.Update(exported);
        }
    } catch (const std::bad_alloc&) {
        // A frame that memory cannot hold ends the export like any failure.
        error = OutOfMemory(o);
        ok = false;
    } catch (const std::length_error&) {  // a map past a 32-bit address space
        error = OutOfMemory(o);
        ok = false;
    } catch (const std::exception& e) {  // no thread to start, say
        error = e.what();
        ok = false;
    }
    progress.Finish();
    for (PVarHandle hMap : maps) m_host.DeleteVariable(hMap);
    return ok;
}

bool ScriptSession::CloseStream(const ExportOptions& o, bool ok, bool refused, std::string& error) {
    if (ok) Reached(Stage::Close);
    // A close that fails after every write was taken failed in the close's
    // own writes or in its sync: unless the disk is full, the device did not
    // confirm them.
    std::string closeError;
    const bool closed = CallScript("Mireltio_AVI.CloseStream", {}, closeError);
    if (!closed && !refused) {
        m_unconfirmed = !DiskFull(o);
        if (ok) error = m_unconfirmed ? std::string() : WriteFailure(o);
    }
    return closed;
}

bool ScriptSession::Export(const ExportOptions& o, const FramePipeline::Prepare& render, int& exported,
                           std::string& error) {
    exported = 0;
    m_renderFailed = false;
    m_unconfirmed = false;
    if (!OpenStream(o, error)) return false;
    bool refused = false;  // a frame's write
    bool ok = AddFrames(o, render, exported, refused, error);
    // The list of the frames answered is on the device before the close, so
    // that a finished video never lacks the lines of its frames.
    if (ok && o.hashes && !o.hashes->Sync(error)) {
        Reached(Stage::Hashes);
        ok = false;
    }
    // Closed in any case, so that what was written is finished.
    const bool closed = CloseStream(o, ok, refused, error);
    return ok && closed;
}

}  // namespace tool
