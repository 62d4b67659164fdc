/*
 * Computes an MD5 digest from data handed over in pieces of any size. Add gathers bytes in
 * m_pending until 64 are there and passes whole blocks to Block, which mixes them into m_state.
 * Hex adds the padding through Add itself and so changes the state: call it once, last, and use a
 * new object for the next hash.
 */
#include "tools/hashes/Md5.h"

#include <cstring>

namespace tool {

namespace {

constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row a round, one column for the step number modulo 4: step 17 is in the second round and
// rotates by 9.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; the table's values run from 4 to 23.
constexpr std::uint32_t Rotated(std::uint32_t x, int n) { return x << n | x >> (32 - n); }

}  // namespace

CMd5::CMd5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void CMd5::Block(const unsigned char* block) {
    std::uint32_t m[16];
    // Words are put together from bytes, low byte first, so neither the host's byte order nor the
    // block's alignment matters.
    for (int k = 0; k < 16; ++k)
        m[k] = std::uint32_t{block[4 * k]} | std::uint32_t{block[4 * k + 1]} << 8 |
               std::uint32_t{block[4 * k + 2]} << 16 | std::uint32_t{block[4 * k + 3]} << 24;
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // The four rounds, each of 16 steps with its own function and word order.
    const auto step = [&](std::uint32_t f, int i, int g, int shift) {
        const std::uint32_t next = b + Rotated(a + f + kSines[i] + m[g], shift);
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten.
        a = d, d = c, c = b, b = next;
    };
    // The steps in line: the hash is what verify spends its time on.
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) step(d ^ (b & (c ^ d)), i, i, kShifts[0][i % 4]);
#pragma GCC unroll 16
    // Steps 16, 17 and 18 take words 1, 6 and 11.
    for (int i = 16; i < 32; ++i) step(c ^ (d & (b ^ c)), i, (5 * i + 1) % 16, kShifts[1][i % 4]);
#pragma GCC unroll 16
    for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16, kShifts[2][i % 4]);
#pragma GCC unroll 16
    for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16, kShifts[3][i % 4]);
    // The block's result is added to the state it began with, wrapping at 32 bits, and carries
    // over to the next block.
    m_state[0] += a, m_state[1] += b, m_state[2] += c, m_state[3] += d;
}

void CMd5::Add(const void* data, std::size_t size) {
    auto* bytes = static_cast<const unsigned char*>(data);
    m_bytes += size;
    if (m_pendingSize > 0) {
        // With 60 bytes pending and 10 given, 4 complete the block and the other 6 become the new
        // pending bytes.
        const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, bytes, take);
        m_pendingSize += take, bytes += take, size -= take;
        // The input is used up here; going on would set m_pendingSize to 0 below and lose the
        // bytes gathered so far.
        if (m_pendingSize < sizeof m_pending) return;
        Block(m_pending);
        m_pendingSize = 0;
    }
    for (; size >= 64; bytes += 64, size -= 64) Block(bytes);
    std::memcpy(m_pending, bytes, size);
    m_pendingSize = size;
}

std::string CMd5::Hex() {
    // Taken before the padding, because Add counts the padding bytes in m_bytes too.
    const std::uint64_t bits = m_bytes * 8;
    const unsigned char one = 0x80, zero = 0;
    // The 0x80 byte and the zeros stop at 56 so that the 8 length bytes fill the block exactly.
    // After 60 bytes of data, 3 zeros end that block and 56 more go into the next.
    Add(&one, 1);
    while (m_pendingSize != 56) Add(&zero, 1);
    unsigned char length[8];
    for (int k = 0; k < 8; ++k) length[k] = static_cast<unsigned char>(bits >> (8 * k));
    Add(length, 8);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint32_t word : m_state)
        for (int k = 0; k < 4; ++k) {
            // Low byte first: a word of 0x67452301 prints as 01234567.
            const auto byte = static_cast<unsigned char>(word >> (8 * k));
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
    return hex;
}

}  // namespace tool
