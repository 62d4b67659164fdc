// What the probe and the repair read of a file: the bytes their reader takes
// from it, counted by the reader itself, and the time each takes.
//   read_bench probe FILE      the probe's check
//   read_bench examine FILE    the repair's look, changing nothing
//   read_bench repair FILE     the repair, in place
//   read_bench unfinished NX NY DECLARED FRAMES FILE
//                              writes what a killed export leaves: the header
//                              and FRAMES frames of zero pixels, by the format's code
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "io/File.h"
#include "io/OutputFile.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"
#include "tests/support/UnfinishedExport.h"
#include "tools/words/FileCauses.h"

namespace {

int WriteUnfinished(char** argv) {
    return WriteUnfinishedExport(argv[6], std::stoi(argv[2]), std::stoi(argv[3]),
                                 static_cast<std::uint32_t>(std::stoul(argv[4])),
                                 static_cast<std::uint32_t>(std::stoul(argv[5])))
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "unfinished") return WriteUnfinished(argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_bench probe|examine|repair FILE, or unfinished NX NY DECLARED FRAMES FILE\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    // A repair reads and writes through one open file, held as its writer.
    const bool repairing = mode != "probe" && mode != "examine";
    CFile::Refusal refusal;
    const std::unique_ptr<CFile> opened = CFile::Open(
        path, repairing ? io::HoldMode::Update : io::HoldMode::Shared, repairing ? io::Holder::Repair : io::Holder::None,
        &refusal);
    if (!opened) {
        std::fprintf(stderr, "read_bench: %s\n", tool::words::Unopened(refusal.outcome, refusal.holder).Of(path).c_str());
        return 1;
    }
    CFile& file = *opened;
    const auto start = std::chrono::steady_clock::now();
    std::string verdict;
    if (mode == "probe") {
        verdict = probe::ProbeAvi(file).Consistent() ? "consistent" : "inconsistent";
    } else if (mode == "examine") {
        const examine::Examination e = examine::Examine(file);
        verdict = std::to_string(e.wholeFrames) + " whole frames";
    } else {
        const repair::Result repaired = repair::Repair(file);
        verdict = repaired.ok ? std::to_string(repaired.frames) + " whole frames kept" : "not repaired";
        if (!file.Close()) return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-8s read %llu bytes of %llu in %.3f s, peak RSS %ld KiB: %s\n", mode.c_str(),
                static_cast<unsigned long long>(file.BytesRead()), static_cast<unsigned long long>(file.Size()),
                seconds, usage.ru_maxrss, verdict.c_str());
    return 0;
}
