// The module's close of a stream whose frames are already in a file, made
// in place: what the close writes after the frames, then its counts, each
// group on the device before the next, then a sync, each byte written only
// where the file differs. The repair finishes a cut-short export with it,
// the join the file it has joined.
#pragma once

#include <cstdint>

#include "format/AviFile.h"
#include "io/PatchTarget.h"

namespace avi {

// Closes a stream of `plan` whose first `frames` frames are whole in
// `file`, their data ending at `tailStart`. Of the bytes below
// `compareBelow`, those the file already holds as the close writes them are
// not written again. False when a write or the sync failed.
bool CloseInPlace(CPatchTarget& file, const StreamPlan& plan, std::uint32_t frames, std::uint64_t tailStart,
                  std::uint64_t compareBelow);

}  // namespace avi
