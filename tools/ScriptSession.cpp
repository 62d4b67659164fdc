#include "ScriptSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>

#include "FramePipeline.h"
#include "Interrupt.h"
#include "ProgressLine.h"
#include "io/FileHold.h"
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

}  // namespace

bool ScriptSession::Start(const std::string& modulePath, std::string& error) {
    m_host.OnReport(&ShowReport);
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

// The system's reason why `path` cannot be written, found by opening it as
// the module would, without emptying it; empty when it can be.
std::string ScriptSession::WhyNotWritable(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path native = io::NativePath(path);
    const bool existed = std::filesystem::exists(native, ignored);
    if (existed) {
        const io::HeldStream held = io::OpenHeld(path.c_str(), io::HoldMode::Update);
        if (held.file) std::fclose(held.file);
        if (held.outcome == io::HoldOutcome::Busy) return "it " + io::HeldText(held.holder);
    }
    errno = 0;
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), existed ? "r+b" : "ab");
    if (file) {
        std::fclose(file);
        if (!existed) std::filesystem::remove(native, ignored);
        return {};
    }
    return std::strerror(errno != 0 ? errno : ENOENT);
}

bool ScriptSession::Export(const ExportOptions& o, const FramePipeline::Prepare& render, int& exported,
                           std::string& error) {
    using pellox::ScriptArg;
    exported = 0;
    if (!CallScript("Mireltio_AVI.OpenStream",
                    {ScriptArg::String(o.output), ScriptArg::Int(o.width), ScriptArg::Int(o.height),
                     ScriptArg::Int(o.frames), ScriptArg::Float(o.fps)},
                    error)) {
        if (const std::string why = WhyNotWritable(o.output); !why.empty())
            error = "cannot write " + o.output + ": " + why;
        return false;
    }

    // The frames are prepared in colour maps of the host, a ring of them when
    // workers prepare ahead; the module reads one during each AddFrame.
    std::vector<PVarHandle> maps;
    ProgressLine progress(o.progress, o.frames);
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
    if (ok && !closed) error = closeError;
    return ok && closed;
}

}  // namespace tool
