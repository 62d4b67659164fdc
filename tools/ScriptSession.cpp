#include "ScriptSession.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "ExecutablePath.h"
#include "FileSystem.h"
#include "FramePipeline.h"
#include "Interrupt.h"
#include "format/AviLayout.h"
#include "io/PathText.h"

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
    return "out of memory for frames of " + std::to_string(o.width) + "x" + std::to_string(o.height);
}

// Whether the device of `o.output` has no room left for what the module
// writes at a time: a frame and its file's buffer.
bool DiskFull(const ExportOptions& o) {
    constexpr std::uint64_t kModuleBuffer = std::uint64_t{1} << 20;
    const std::uint64_t frame = avi::LayoutFor(o.width, o.height).frameSize;
    const std::optional<std::uint64_t> free = FreeBytes(o.output);
    return free && *free < frame + 2 * kModuleBuffer;
}

// Why the module could not open the stream: the file, or the stream itself.
std::string OpenFailure(const ExportOptions& o) {
    if (const std::string why = WhyNotWritable(o.output); !why.empty()) return "cannot write " + o.output + ": " + why;
    if (DiskFull(o)) return "cannot write " + o.output + ": the disk is full";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", static_cast<double>(o.fps));
    return "the module refused a stream of " + std::to_string(o.frames) + " frames of " + std::to_string(o.width) +
           "x" + std::to_string(o.height) + " at " + rate + " fps into " + o.output + ": its report above says why";
}

// Why the module could not write a frame or the close.
std::string WriteFailure(const ExportOptions& o) {
    if (DiskFull(o)) return "cannot write " + o.output + ": the disk is full";
    return "cannot write " + o.output + ": the system refused it (the module's report above)";
}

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

bool ScriptSession::Export(const ExportOptions& o, const FramePipeline::Prepare& render, int& exported,
                           std::string& error) {
    using pellox::ScriptArg;
    exported = 0;
    if (!CallScript("Mireltio_AVI.OpenStream",
                    {ScriptArg::String(o.output), ScriptArg::Int(o.width), ScriptArg::Int(o.height),
                     ScriptArg::Int(o.frames), ScriptArg::Float(o.fps)},
                    error)) {
        error = OpenFailure(o);
        return false;
    }

    // The frames are prepared in colour maps of the host, a ring of them when
    // workers prepare ahead; the module reads one during each AddFrame.
    std::vector<PVarHandle> maps;
    CProgress progress(o.progress, o.frames, o.name);
    bool ok = true;
    try {
        const int workers = o.jobs > 1 ? std::min(o.jobs, o.frames) : 0;
        std::vector<std::uint32_t*> buffers;
        for (int k = 0; k < FramePipeline::BuffersFor(workers); ++k) {
            maps.push_back(m_host.NewColourMap(o.width, o.height));
            buffers.push_back(m_host.Pixels(maps.back()));
        }
        FramePipeline pipeline(std::move(buffers), o.frames, workers, render);
        for (int k = 0; k < o.frames && ok && !CInterruptWatch::Requested(); ++k) {
            const int buffer = pipeline.Take(k, error);
            ok = buffer >= 0 && CallScript("Mireltio_AVI.AddFrame",
                                           {ScriptArg::VarId(maps[static_cast<std::size_t>(buffer)])}, error);
            if (buffer >= 0 && !ok) error = WriteFailure(o);
            pipeline.Done(k);
            if (ok) progress.Update(exported = k + 1);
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

    // Close in any case, so that what was written is finished.
    std::string closeError;
    const bool closed = CallScript("Mireltio_AVI.CloseStream", {}, closeError);
    if (ok && !closed) error = WriteFailure(o);
    return ok && closed;
}

}  // namespace tool
