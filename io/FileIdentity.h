// What tells a file from another, and one version of it from the next: the
// device and the file's number on it (an inode; a volume's serial number and
// a file id on Windows), its size, and the times of its last change of data
// and of its last change of any kind. A file put in another's place (renamed
// over it) has another number; one written in place, cut or appended to
// keeps its number, not its size or times. What a writer does within one
// tick of the system's clock, without changing the size, is the one change
// that may leave them all as they were.
#pragma once

#include <cstdint>
#include <optional>

#include "io/SystemFile.h"

namespace io {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's units (nanoseconds, or 100 ns on Windows)
    std::int64_t changed = 0;

    // The same version of the same file.
    bool operator==(const FileIdentity&) const = default;
    // The same file, whatever was written to it since.
    bool SameFile(const FileIdentity& other) const { return device == other.device && number == other.number; }
};

// Of the file that `file` has open; none when the system does not say.
std::optional<FileIdentity> IdentityOf(SystemHandle file);
// Of the file that `path` (the platform's narrow encoding) names now, links
// followed; none when it names none.
std::optional<FileIdentity> IdentityOf(const char* path);

}  // namespace io
