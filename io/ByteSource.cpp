/*
 * Serves reads from borrowed memory; a refused one leaves `out` untouched.
 */
#include "io/ByteSource.h"

#include <cstring>

bool CMemoryReader::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!InRange(m_size, offset, size)) return false;
    // An empty read may come with null pointers, which memcpy does not allow.
    if (size > 0) std::memcpy(out, m_data + offset, size);
    return true;
}
