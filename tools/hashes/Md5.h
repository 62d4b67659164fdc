// MD5 (RFC 1321), for the frame checksums that ffmpeg's framemd5 prints:
// not for anything that needs a secure hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

class CMd5 {
public:
    CMd5();
    void Add(const void* data, std::size_t size);
    // The digest as 32 lower-case hexadecimal digits; the hash is done then.
    std::string Hex();

private:
    void Block(const unsigned char* block);

    std::uint32_t m_state[4];
    std::uint64_t m_bytes = 0;
    unsigned char m_pending[64];
    std::size_t m_pendingSize = 0;
};

}  // namespace tool
