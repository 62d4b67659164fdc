// Moving a standard library file to an offset past 2 GiB, which each system
// spells its own way.
#pragma once

#include <cstdint>
#include <cstdio>

inline bool SeekFile(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}
