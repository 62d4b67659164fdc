// Finishing an export that the module began but could not close (a host
// killed, a machine switched off): every whole frame is kept, a cut-short
// last frame and whatever follows it are dropped, and the file gets what the
// close would have written. The result is byte for byte the file the module
// writes when the same frames are added and the stream is then closed.
//
// What the file should hold is never described here: the module's own
// layout code writes it, into sinks that compare it with the file on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/AviFile.h"
#include "io/FileReader.h"
#include "io/PatchTarget.h"

namespace repair {

enum class State {
    Complete,      // a finished file of this module: nothing to repair
    CutShort,      // begun by this module and not finished: repair restores it
    HeaderCut,     // ends inside its header: no frame can be kept
    NotOurs,       // not a file that this module began, or not readable
    Damaged,       // begun by this module, but changed where no interruption changes a file
    BeingWritten,  // a running export holds it: nothing may be changed yet
};

struct Examination {
    State state = State::NotOurs;
    std::uint32_t wholeFrames = 0;  // the frames that the file keeps, repaired
    std::string reason;             // for the states that are not repaired
    // For a file begun by this module (Complete, CutShort): a stream plan
    // whose export of those frames is, closed, the file's bytes.
    std::optional<avi::StreamPlan> plan;
};

// What the bytes are, without changing one of them.
Examination Examine(CByteSource& file);
// The same for a file, which must not be held by a running export.
Examination Examine(const std::string& path);

struct Result {
    bool ok = false;       // repaired, or nothing to repair
    bool changed = false;  // the file was written to
    std::uint32_t frames = 0;
    std::string message;   // one line, without the file's name
};

// Repairs `file` by writes to `target`, which holds the same bytes, then
// syncs it. The writes come in an order that a second repair can always
// finish: a repair stopped after any of them loses no frame.
Result Repair(CByteSource& file, CPatchTarget& target);
// Repairs the file in place, holding it as its one writer meanwhile.
Result Repair(const std::string& path);

}  // namespace repair
