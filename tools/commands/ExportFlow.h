// The one flow of an export that the tool makes (demo's fly-over, encode's
// images): its outputs guarded, the disk's room checked, the module loaded,
// the video written beside an existing one or in place with its lists, and
// the one line of how it ended. Where the frames come from is a source's.
#pragma once

#include <string>
#include <vector>

#include "tools/commands/Commands.h"
#include "tools/export/FramePipeline.h"
#include "tools/progress/Outcome.h"

namespace tool::command {

struct FrameSize {
    int width = 0, height = 0;
};

// Where an export's frames come from, and what its lines say of them.
class CFrameSource {
public:
    virtual ~CFrameSource() = default;

    // The files that the export reads, which no output may be.
    virtual const std::vector<std::string>& Inputs() const = 0;
    // The frames that the export writes.
    virtual int Frames() const = 0;
    // The frames' size, found once the outputs may be written; 0, or the
    // status of the one line said.
    virtual int Measure(FrameSize& size) = 0;
    // What is checked once the disk is known to have room, before anything
    // is written; 0, or the status of the one line said.
    virtual int Check(const FrameSize&) { return 0; }
    // Fills frame k, 0 being the export's first, of `size`.
    virtual FramePipeline::Prepare Render(const FrameSize& size) = 0;
    // The preparation of frame k failed: the outcome is told of it.
    virtual void RenderFailed(int) {}
    // After an interrupt, with 0 < `exported` < Frames(): what the file
    // holds (after " holds "), and the command that renders the rest.
    virtual std::string Holds(int exported) const = 0;
    virtual std::string Rest(int exported) const = 0;
    // What the summary says after the frames' size and rate.
    virtual std::string SummaryMore() const { return {}; }
};

// The rate of `common.fps` into `fps`; 0, or the status of the line that refuses it.
int TakeRate(const Common& common, float& fps);

// Exports the frames of `source` at `fps` to `common.output`; the exit status.
int ExportFrames(const Common& common, float fps, CFrameSource& source, COutcome& outcome);

}  // namespace tool::command
