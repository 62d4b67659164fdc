// The tool's host side: the stand-in host with the module loaded from its
// file and initialised, and the three script functions called by name,
// exactly as a host script calls them. The module writes the video; this
// code only hands it frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"
#include "tools/export/FramePipeline.h"
#include "tools/outputs/TextOutput.h"
#include "tools/progress/Progress.h"

namespace tool {

struct ExportOptions {
    std::string output;
    int width = 0, height = 0, frames = 0;
    float fps = 25.0f;
    ProgressStyle progress = ProgressStyle::None;  // on standard error
    std::string name;                              // the output as the user named it, for the progress
    int jobs = 1;                                  // threads preparing frames ahead; 1: on the export thread
    // Where each frame's framemd5 line goes once the module has answered
    // it, synced before the stream is closed; none: no list.
    CTextOutput* hashes = nullptr;
};

class ScriptSession {
public:
    // Loads and initialises the module; false with a message on failure.
    bool Start(const std::string& modulePath, std::string& error);

    // Opens the stream, fills and appends `frames` colour maps through
    // `render(k, pixels)`, and closes it. True only when every script call
    // answered true. `render` may fail (false, with a message in `error`);
    // the frames before stay in the video. An interrupt stops the frames
    // there too, the stream closed after the last answered one, and answers
    // true. `exported` is the frames that AddFrame answered true. With more
    // than one job, `render` runs on worker threads, several frames at once,
    // while the script calls stay on this thread.
    // The stage that the command's outcome is told as the export goes
    // (Outcome.h); a failure of `render` is at frame `exported`.
    bool Export(const ExportOptions& options, const FramePipeline::Prepare& render, int& exported,
                std::string& error);
    // Whether the last export failed because `render` did.
    bool RenderFailed() const { return m_renderFailed; }
    // After a failed Export: whether the device did not confirm saving the
    // file (the close failed, or the open, on a disk with room and after
    // every write before it had been taken), so that what the file holds on
    // the device is not known. `error` then says only what else failed, if
    // anything did.
    bool Unconfirmed() const { return m_unconfirmed; }

private:
    bool CallScript(const char* name, const std::vector<pellox::ScriptArg>& args, std::string& error);
    // The three steps of an export: the stream opened, its frames added
    // (`refused`: the module refused a frame's write), and the close, made
    // whatever came before (`ok`: all of it went well); each false with the
    // reason in `error`.
    bool OpenStream(const ExportOptions& options, std::string& error);
    bool AddFrames(const ExportOptions& options, const FramePipeline::Prepare& render, int& exported, bool& refused,
                   std::string& error);
    bool CloseStream(const ExportOptions& options, bool ok, bool refused, std::string& error);

    pellox::Host m_host;  // outlives the module
    std::unique_ptr<pellox::PluginModule> m_module;
    bool m_renderFailed = false;
    bool m_unconfirmed = false;
};

}  // namespace tool
