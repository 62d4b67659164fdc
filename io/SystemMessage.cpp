/*
 * Turns an errno value into a short phrase that can end a message line, and falls back to the C
 * library's own text for the rest.
 */
#include "io/SystemMessage.h"

#include <cerrno>
#include <cstring>

namespace io {

std::string ErrorText(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOSPC: return "the disk is full";
#if defined(EDQUOT)
        // Guarded, as not every system defines this number.
        case EDQUOT: return "the disk quota is used up";
#endif
        case EROFS: return "the file system is read-only";
        case EISDIR: return "it is a folder";
        case ENOTDIR: return "a part of its path is not a folder";
        case EFBIG: return "the file would be larger than the system allows";
        case EIO: return "the device reported an error";
        case EBUSY:
#if defined(ETXTBSY)
        case ETXTBSY:
#endif
            return "it is used by another program";
        // Copied into the returned string, since a later strerror call may overwrite its buffer.
        default: return std::strerror(error);
    }
}

}  // namespace io
