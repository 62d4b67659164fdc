#include <cstdio>
#include <memory>
#include <stdexcept>

#include "format/AviLayout.h"
#include "tools/commands/Commands.h"
#include "tools/export/ScriptSession.h"
#include "tools/flyover/Terrain.h"
#include "tools/inputs/FileSequence.h"
#include "tools/inputs/Images.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/outputs/Replacement.h"
#include "tools/outputs/Sidecars.h"
#include "tools/progress/Outcome.h"
#include "tools/system/Interrupt.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool::command {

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

void Summary(const Common& common, int frames, int width, int height, float fps, const std::string& more = {}) {
    if (!common.quiet)
        std::fprintf(stderr, "wrote %s: %s of %dx%d at %g fps%s\n", Printable(common.output).c_str(),
                     words::Frames(static_cast<std::uint64_t>(frames)).c_str(),
                     width, height, static_cast<double>(fps), more.c_str());
}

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
// what the file holds (`holds`, which follows " holds ") and how to go on
// (`how`, the command that renders the rest, for CReplacement::GoOn). The
// frames' list stays only beside a video in its place.
int Interrupted(CReplacement& output, CSidecars& sidecars, const std::string& name, int exported,
                const std::string& holds, const std::string& how) {
    const std::string goOn = output.GoOn(how);
    std::string line = output.Holder() + " holds " + holds + "; " + goOn;
    if (exported == 0 && output.Replacing()) {
        output.Unfinished();  // the new file goes: it holds no frame
        line = words::AsItWas(name);
    } else if (exported == 0) {
        line = name + " holds no frame";
    }
    if (std::string error; !sidecars.Settle(output, exported, error)) return Fail(error);
    std::fprintf(stderr, "mireltio-avi: interrupted: %s\n", Printable(line).c_str());
    if (COutcome* outcome = COutcome::Current()) outcome->Interrupted(line, exported, exported == 0 ? "" : goOn);
    return kFailed;
}

// The end of an export whose video is finished beside or in place: its list
// in place, then the video, then its MD5 line; the summary and the outcome.
bool Finished(CReplacement& output, CSidecars& sidecars, const Common& common, std::string& error) {
    if (!sidecars.FinishHashes(error)) return error += output.Unfinished(), false;
    COutcome::Current()->At(Stage::Finish);
    if (!output.Finish(error)) return false;
    return sidecars.WriteMd5(common.output, error);
}

// The line of an export that failed: what failed, then what became of the
// output and of what was written; the frames' list, settled, says nothing more.
int Failed(const ScriptSession& session, CReplacement& output, CSidecars& sidecars, int exported,
           const std::string& error) {
    std::string unsettled;
    sidecars.Settle(output, exported, unsettled);  // the video's failure is the one said
    if (!session.Unconfirmed()) return Fail(error + output.Unfinished());
    return Fail((error.empty() ? std::string() : error + "; ") + output.Unconfirmed());
}

// The header of the list of a video of the module.
HashHeader ExportHeader(int width, int height, float fps) {
    return HeaderOf(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    avi::MicroSecPerFrame(fps), avi::kStreamRate);
}

// Why image `file` cannot be frame k of a video of `width` x `height`, from
// its header alone; empty when it can be.
std::string ImageProblem(const std::string& file, int width, int height) {
    int w = 0, h = 0;
    std::string reason;
    if (!images::Size(file, w, h, reason)) return words::CannotRead(file, reason);
    if (w != width || h != height)
        return file + " is " + std::to_string(w) + "x" + std::to_string(h) + ", the video is " +
               std::to_string(width) + "x" + std::to_string(height);
    return {};
}

// Why the output's disk cannot hold the finished video; empty when it can
// (or the module will refuse the stream and say why).
std::string RoomFor(const Common& common, int width, int height, long long frames, float fps) {
    const std::optional<std::uint64_t> bytes = VideoBytes(width, height, frames, fps);
    return bytes ? RoomProblem(common, common.output, *bytes) : std::string();
}

}  // namespace

int Demo(const Common& common, const std::string& sizeText, FrameRange range) {
    CInterruptWatch interrupts;
    COutcome outcome(common.Progress(), common.output);
    Size size;
    float fps = 0.0f;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty())
        return Fail("bad --size '" + sizeText + "': " + problem, kUsage);
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    if (const std::string problem = RangeProblem(range); !problem.empty()) return Fail(problem, kUsage);
    CSidecars sidecars(common.Sidecars());  // a list that names the video is named so before the video is checked
    if (const OutputRefusal refusal = sidecars.Refusal({})) return Fail(refusal.line, refusal.status);
    if (const int refused = RefuseVideoOutput(common, {})) return refused;
    if (const std::string room = RoomFor(common, size.width, size.height, range.count, fps); !room.empty())
        return Fail(room);
    ScriptSession session;
    std::string error;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const std::unique_ptr<CReplacement> output = CReplacement::Begin(common.output, error);
    if (!output) return Fail(error);
    if (!sidecars.Begin(ExportHeader(size.width, size.height, fps), error)) return Fail(error + output->Unfinished());
    outcome.Writing(output->Path(), output->Replacing());
    demo::TerrainFlyover flyover(size.width, size.height, range.frames);
    const ExportOptions options{output->Path(), size.width, size.height, range.count, fps,
                                common.Progress(), common.output, common.jobs, sidecars.Hashes()};
    int exported = 0;
    const bool ok = session.Export(options, [&flyover, &range](int k, std::uint32_t* pixels, std::string&) {
        flyover.Render(range.first + k, pixels);
        return true;
    }, exported, error);
    if (!ok) return Failed(session, *output, sidecars, exported, error);
    if (exported < range.count) {
        const int next = range.first + exported;
        const bool toTheEnd = range.first + range.count == range.frames;
        return Interrupted(*output, sidecars, common.output, exported,
                           "frames " + std::to_string(range.first) + " to " + std::to_string(next - 1) + " of " +
                               std::to_string(range.frames) + ", a whole video",
                           "continue with --first " + std::to_string(next) +
                               (toTheEnd ? std::string() : " --count " + std::to_string(range.count - exported)));
    }
    if (!Finished(*output, sidecars, common, error)) return Fail(error);
    const bool whole = range.count == range.frames;
    Summary(common, range.count, size.width, size.height, fps,
            whole ? std::string() : ", frames " + std::to_string(range.first) + " to " +
                                        std::to_string(range.first + range.count - 1) + " of " +
                                        std::to_string(range.frames));
    outcome.Done(range.count, FileBytes(common.output));
    return 0;
}

int Encode(const Common& common, const std::vector<std::string>& arguments, const SequenceOptions& sequences) {
    CInterruptWatch interrupts;
    COutcome outcome(common.Progress(), common.output);
    int status = 0;
    const std::optional<std::vector<std::string>> taken = TakeFiles(arguments, FileKind::Image, sequences, status);
    if (!taken) return status;
    const std::vector<std::string>& files = *taken;
    float fps = 0.0f;
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    CSidecars sidecars(common.Sidecars());  // a list that names the video is named so before the video is checked
    if (const OutputRefusal refusal = sidecars.Refusal(files)) return Fail(refusal.line, refusal.status);
    if (const int refused = RefuseVideoOutput(common, files)) return refused;
    int width = 0, height = 0;
    std::string error;
    outcome.At(Stage::Checks, files.front());
    if (!images::Size(files.front(), width, height, error)) return Fail(words::CannotRead(files.front(), error));
    outcome.At(Stage::Checks);
    if (const std::string room = RoomFor(common, width, height, static_cast<long long>(files.size()), fps);
        !room.empty())
        return Fail(room);
    // Every image is read up to its size before anything is written, so
    // that a missing or mistyped one never costs an output.
    for (const std::string& file : files) {
        outcome.At(Stage::Checks, file);
        if (const std::string problem = ImageProblem(file, width, height); !problem.empty()) return Fail(problem);
        if (CInterruptWatch::Requested()) return Fail("interrupted before the export began: nothing written");
    }
    outcome.At(Stage::Checks);
    ScriptSession session;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const std::unique_ptr<CReplacement> output = CReplacement::Begin(common.output, error);
    if (!output) return Fail(error);
    if (!sidecars.Begin(ExportHeader(width, height, fps), error)) return Fail(error + output->Unfinished());
    outcome.Writing(output->Path(), output->Replacing());
    const ExportOptions options{output->Path(), width, height, static_cast<int>(files.size()), fps,
                                common.Progress(), common.output, common.jobs, sidecars.Hashes()};
    int exported = 0;
    const bool ok = session.Export(options, [&files, width, height](int k, std::uint32_t* pixels, std::string& why) {
        const std::string& file = files[static_cast<std::size_t>(k)];
        // The size again from the header, before anything is decoded: the
        // file may have changed since it was checked.
        if (why = ImageProblem(file, width, height); !why.empty()) return false;
        std::string reason;
        images::Image image;
        if (!images::Load(file, image, reason)) return why = words::CannotRead(file, reason), false;
        images::ToColourMap(image, pixels);
        return true;
    }, exported, error);
    if (!ok) {
        if (session.RenderFailed()) outcome.At(Stage::Frames, files[static_cast<std::size_t>(exported)]);
        return Failed(session, *output, sidecars, exported, error);
    }
    if (const auto next = static_cast<std::size_t>(exported); next < files.size()) {
        return Interrupted(*output, sidecars, common.output, exported,
                           next == 0 ? std::string()
                                     : "the first " + std::to_string(next) + " of " + std::to_string(files.size()) +
                                           " images (to " + files[next - 1] + "), a whole video",
                           next == 0 ? std::string() : "encode the rest from " + files[next] + " on");
    }
    if (!Finished(*output, sidecars, common, error)) return Fail(error);
    Summary(common, static_cast<int>(files.size()), width, height, fps);
    outcome.Done(static_cast<long long>(files.size()), FileBytes(common.output));
    return 0;
}

}  // namespace tool::command
