// Coverage-guided fuzzing of the repair: any bytes, as a file given to
// `mireltio-avi repair`. Either it leaves the bytes as they are, or it makes
// of them a file that the probe calls consistent, with every whole frame the
// repair found, that a second repair leaves as it is.
#include <cstdint>
#include <cstdlib>

#include "io/FileReader.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "support/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    CMemoryFile file(input);
    const examine::Examination before = examine::Examine(file);
    const repair::Result result = repair::Repair(file, file);
    if (!result.changed) {
        if (file.Contents() != input) std::abort();  // changed without saying so
        if (result.ok != (before.state == examine::State::Complete)) std::abort();
        return 0;
    }
    if (!result.ok || before.state != examine::State::CutShort) std::abort();
    if (result.frames != before.wholeFrames) std::abort();  // a frame fewer
    CMemoryReader repaired(file.Contents().data(), file.Contents().size());
    const probe::AviReport report = probe::ProbeAvi(repaired);
    if (!report.Consistent() || report.chunks != result.frames) std::abort();
    CMemoryFile again(file.Contents());
    const repair::Result second = repair::Repair(again, again);
    if (!second.ok || second.changed || second.frames != result.frames) std::abort();
    return 0;
}
