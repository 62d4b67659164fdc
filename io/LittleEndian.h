// Reading the little-endian fields of a file's bytes.
#pragma once

#include <cstdint>

inline std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t Le32(const unsigned char* p) {
    // Widened before the shift: as an int, a p[3] of 0x80 or more would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The low half comes first; p needs eight readable bytes.
inline std::uint64_t Le64(const unsigned char* p) { return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32; }
