/*
 * Runs the ordinary tail walk, WriteTail, through a patching writer placed at the frames' end.
 */
#include "format/CloseInPlace.h"

#include "io/PatchWriter.h"

namespace avi {

bool CloseInPlace(CPatchTarget& file, const StreamPlan& plan, std::uint32_t frames, std::uint64_t tailStart,
                  std::uint64_t compareBelow) {
    CPatchWriter writer(file, compareBelow);
    writer.SeekTo(tailStart);
    WriteTail(writer, plan, frames);
    // A failed Finish skips the sync and returns false.
    return writer.Finish() && file.Sync();
}

}  // namespace avi
