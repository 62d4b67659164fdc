// Finishing an export that the module began but could not close (a host
// killed, a machine switched off): every whole frame is kept, a cut-short
// last frame and whatever follows it are dropped, and the file gets what the
// close would have written. The result is byte for byte the file the module
// writes when the same frames are added and the stream is then closed.
//
// What the file is, the examination says (examine/); what the close writes,
// the module's own layout code writes, into a sink that changes the file
// only where it differs.
#pragma once

#include <cstdint>
#include <string>

#include "examine/AviExamine.h"
#include "format/AviFile.h"
#include "io/FileReader.h"
#include "io/PatchTarget.h"

namespace repair {

struct Result {
    bool ok = false;       // repaired, or nothing to repair
    bool changed = false;  // the file was written to
    std::uint32_t frames = 0;
    std::string message;   // one line, after the file's name
    bool afterColon = false;  // the message follows the name after a colon
    // A sync or the close failed: what the file holds on the device is not
    // known, and no later repair's answer can say.
    bool unconfirmed = false;
};

// Closes, in place, a stream of `plan` whose first `frames` frames are whole
// in `file` (which `target` writes), their data ending at `tailStart`, as
// the module's close does: what the close writes after them, then its
// counts, each group on the device before the next, then a sync. Of the
// bytes below `compareBelow`, those the file already holds as the close
// writes them are not written again. False when a write or sync failed.
bool Close(CByteSource& file, CPatchTarget& target, const avi::StreamPlan& plan, std::uint32_t frames,
           std::uint64_t tailStart, std::uint64_t compareBelow);

// Repairs `file` by writes to `target`, which holds the same bytes, then
// syncs it. The writes come in an order that a second repair can always
// finish: a repair stopped after any of them, or by a power cut, loses no
// frame.
Result Repair(CByteSource& file, CPatchTarget& target);
// Repairs the file in place, holding it as its one writer meanwhile.
Result Repair(const std::string& path);

}  // namespace repair
