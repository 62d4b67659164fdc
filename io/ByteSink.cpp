/*
 * Breaks zero runs and little-endian fields into Write calls, which advance the position; 64-bit
 * values go as two 32-bit halves, low first.
 */
#include "io/ByteSink.h"

void CByteSink::WriteZeros(std::size_t size) {
    static constexpr char kZeros[4096] = {};
    // The strict `>` leaves at most 4096 bytes for the last write: 10000 goes as 4096, 4096 and
    // 1808.
    for (; size > sizeof kZeros; size -= sizeof kZeros) Write(kZeros, sizeof kZeros);
    Write(kZeros, size);
}

void CByteSink::Put32(std::uint32_t value) {
    // Shifts fix the order on any host: 0x01020304 goes out as 04 03 02 01.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    Write(bytes, sizeof bytes);
}

void CByteSink::Put64(std::uint64_t value) {
    Put32(static_cast<std::uint32_t>(value));
    Put32(static_cast<std::uint32_t>(value >> 32));
}

void CByteSink::PutRewritable64(const Rewritable64& field) {
    const auto low = [](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
    // Through the virtual call, so that an overriding sink sees both values of each half.
    PutRewritable32({low(field.opened), low(field.closed), field.closing});
    PutRewritable32({low(field.opened >> 32), low(field.closed >> 32), field.closing});
}

void CByteSink::Put8(std::uint8_t value) { Write(&value, 1); }

void CByteSink::Put16(std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    Write(bytes, sizeof bytes);
}

void CByteSink::PutFourCC(const char (&code)[5]) { Write(code, 4); }
