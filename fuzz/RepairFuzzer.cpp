// Coverage-guided fuzzing of the repair: any bytes, as a file given to
// `mireltio-avi repair`. Either it leaves the bytes as they are, or it makes
// of them a file that the probe calls consistent, with every whole frame the
// repair found, that a second repair leaves as it is. What it refuses as
// damaged, a salvage makes such a file of the whole frames before the damage.
#include <cstdint>
#include <cstdlib>

#include "io/PatchTarget.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"

namespace {

// A repaired or salvaged file: consistent, of the frames kept, and finished.
void ExpectFinished(const CMemoryFile& file, const repair::Result& result) {
    CMemoryReader repaired(file.Contents().data(), file.Contents().size());
    const probe::AviReport report = probe::ProbeAvi(repaired);
    if (!report.Consistent() || report.chunks != result.frames) std::abort();
    CMemoryFile again(file.Contents());
    const repair::Result second = repair::Repair(again);
    if (!second.ok || second.changed || second.frames != result.frames) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    CMemoryFile file(input);
    const examine::Examination before = examine::Examine(file);
    const repair::Result result = repair::Repair(file);
    if (result.damaged) {
        if (file.Contents() != input || before.state != examine::State::Damaged) std::abort();
        repair::Options salvage;
        salvage.salvage = true;
        const repair::Result salvaged = repair::Repair(file, salvage);
        if (!salvaged.ok || salvaged.frames != before.wholeFrames) std::abort();
        ExpectFinished(file, salvaged);
        return 0;
    }
    if (!result.changed) {
        if (file.Contents() != input) std::abort();  // changed without saying so
        if (result.ok != (before.state == examine::State::Complete)) std::abort();
        return 0;
    }
    if (!result.ok || before.state != examine::State::CutShort) std::abort();
    if (result.frames != before.wholeFrames) std::abort();  // a frame fewer
    ExpectFinished(file, result);
    return 0;
}
