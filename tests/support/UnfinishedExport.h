// What a killed export leaves, written by the format's own code: the
// stream's header and its first frames (of zero pixels), never closed.
#pragma once

#include <cstdint>
#include <string>

#include "format/AviFile.h"
#include "io/OutputFile.h"

inline bool WriteUnfinishedExport(const std::string& path, std::int32_t nx, std::int32_t ny, std::uint32_t declared,
                                  std::uint32_t frames, std::uint32_t microSecPerFrame = 40000) {
    const auto plan = avi::PlanStream(nx, ny, declared, microSecPerFrame);
    auto file = plan ? COutputFile::Open(path.c_str()) : nullptr;
    if (!file) return false;
    avi::WriteHeader(*file, *plan);
    for (std::uint32_t k = 0; k < frames; ++k) {
        avi::WriteFrame(*file, *plan, k, [&] {
            file->WriteZeros(static_cast<std::size_t>(plan->layout.frameSize));
            return true;
        });
    }
    return file->Close();
}
