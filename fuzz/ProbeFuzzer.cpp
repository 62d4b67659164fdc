// Coverage-guided fuzzing of the probe: any bytes, as a file given to
// `mireltio-avi probe`. It must give a verdict without a crash, within its
// bounds of memory and time (the run's -rss_limit_mb and -timeout), and keep
// no more problem texts than it shows.
#include <cstdint>
#include <cstdlib>

#include "probe/AviProbe.h"
#include "io/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CMemoryReader source(data, size);
    const probe::AviReport report = probe::ProbeAvi(source);
    const std::string text = probe::Describe(report);
    if (report.problems.size() > probe::AviReport::kShownProblems) std::abort();
    if (report.Consistent() != (report.problemCount == 0)) std::abort();
    if (text.size() > (std::size_t{1} << 20)) std::abort();
    return 0;
}
