#include "tools/commands/ExportFlow.h"

#include <cstdio>
#include <memory>

#include "format/AviLayout.h"
#include "tools/export/ScriptSession.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/outputs/Replacement.h"
#include "tools/outputs/Sidecars.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

void Summary(const Common& common, int frames, const FrameSize& size, float fps, const std::string& more) {
    if (!common.quiet)
        std::fprintf(stderr, "wrote %s: %s of %dx%d at %g fps%s\n", Printable(common.output).c_str(),
                     words::Frames(static_cast<std::uint64_t>(frames)).c_str(), size.width, size.height,
                     static_cast<double>(fps), more.c_str());
}

// The line of an export that an interrupt stopped after `exported` frames:
// what the file holds and how to go on (CReplacement::GoOn, from the
// command that renders the rest). The frames' list stays only beside a
// video in its place.
int Interrupted(CReplacement& output, CSidecars& sidecars, const std::string& name, int exported,
                const CFrameSource& source) {
    std::string line, goOn;
    if (exported > 0) {
        goOn = output.GoOn(source.Rest(exported));
        line = output.Holder() + " holds " + source.Holds(exported) + "; " + goOn;
    } else if (output.Replacing()) {
        output.Unfinished();  // the new file goes: it holds no frame
        line = words::AsItWas(name);
    } else {
        line = name + " holds no frame";
    }
    if (std::string error; !sidecars.Settle(output, exported, error)) return Fail(error);
    std::fprintf(stderr, "mireltio-avi: interrupted: %s\n", Printable(line).c_str());
    if (COutcome* outcome = COutcome::Current()) outcome->Interrupted(line, exported, goOn);
    return kFailed;
}

// The end of an export whose video is finished beside or in place: its list
// in place, then the video, then its MD5 line.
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
HashHeader ExportHeader(const FrameSize& size, float fps) {
    return HeaderOf(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                    avi::MicroSecPerFrame(fps), avi::kStreamRate);
}

// Why the output's disk cannot hold the finished video; empty when it can
// (or the module will refuse the stream and say why).
std::string RoomFor(const Common& common, const FrameSize& size, long long frames, float fps) {
    const std::optional<std::uint64_t> bytes = VideoBytes(size.width, size.height, frames, fps);
    return bytes ? RoomProblem(common, common.output, *bytes) : std::string();
}

// The frames written by the module into `output`, with their list; the
// export's answer, `exported` the frames it answered.
bool WriteFrames(const Common& common, float fps, CFrameSource& source, const FrameSize& size,
                 ScriptSession& session, const CReplacement& output, CSidecars& sidecars, int& exported,
                 std::string& error) {
    const ExportOptions options{output.Path(), size.width, size.height, source.Frames(), fps,
                                common.Progress(), common.output, common.jobs, sidecars.Hashes()};
    return session.Export(options, source.Render(size), exported, error);
}

}  // namespace

int TakeRate(const Common& common, float& fps) {
    if (const std::string problem = ParseRate(common.fps, fps); !problem.empty())
        return Fail("bad --fps '" + common.fps + "': " + problem, kUsage);
    return 0;
}

int ExportFrames(const Common& common, float fps, CFrameSource& source, COutcome& outcome) {
    CSidecars sidecars(common.Sidecars());  // a list that names the video is named so before the video is checked
    if (const OutputRefusal refusal = sidecars.Refusal(source.Inputs())) return Fail(refusal.line, refusal.status);
    if (const int refused = RefuseVideoOutput(common, source.Inputs())) return refused;
    FrameSize size;
    if (const int status = source.Measure(size); status != 0) return status;
    if (const std::string room = RoomFor(common, size, source.Frames(), fps); !room.empty()) return Fail(room);
    if (const int status = source.Check(size); status != 0) return status;
    ScriptSession session;
    std::string error;
    if (!session.Start(common.ModulePath(), error)) return Fail(error);
    const std::unique_ptr<CReplacement> output = CReplacement::Begin(common.output, error);
    if (!output) return Fail(error);
    if (!sidecars.Begin(ExportHeader(size, fps), error)) return Fail(error + output->Unfinished());
    outcome.Writing(output->Path(), output->Replacing());
    int exported = 0;
    if (!WriteFrames(common, fps, source, size, session, *output, sidecars, exported, error)) {
        if (session.RenderFailed()) source.RenderFailed(exported);
        return Failed(session, *output, sidecars, exported, error);
    }
    if (exported < source.Frames()) return Interrupted(*output, sidecars, common.output, exported, source);
    if (!Finished(*output, sidecars, common, error)) return Fail(error);
    Summary(common, source.Frames(), size, fps, source.SummaryMore());
    outcome.Done(source.Frames(), FileBytes(common.output));
    return 0;
}

}  // namespace tool::command
