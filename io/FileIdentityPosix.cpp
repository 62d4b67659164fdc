/*
 * Both lookups, by handle and by path, end in one conversion, so their results for one unchanged
 * file compare equal.
 */
#include "io/FileIdentity.h"

#include <sys/stat.h>

namespace io {

namespace {

// Widened first, since a 32-bit tv_sec would overflow in the product; 2 s and 5 ns give
// 2000000005.
std::int64_t Nanoseconds(const timespec& at) { return std::int64_t{at.tv_sec} * 1000000000 + at.tv_nsec; }

FileIdentity From(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(SystemHandle file) {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) != 0) return std::nullopt;
    return From(info);
}

std::optional<FileIdentity> IdentityOf(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return std::nullopt;
    return From(info);
}

}  // namespace io
