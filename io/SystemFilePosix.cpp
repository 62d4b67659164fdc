/*
 * Wraps POSIX descriptor calls so that a caller sees one result: 0 or an errno value, or a bool
 * for the calls that take a stream or a path. Transfers loop until all bytes are through, since
 * the system may move fewer than asked. Both positioned calls leave the descriptor's own offset
 * alone, while WriteOn and MoveTo work on it. The syncs share one rule for objects that cannot be
 * synced.
 */
#include "io/SystemFile.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace io {

namespace {

int Fd(SystemHandle file) { return static_cast<int>(file); }

// An error that says the object cannot be synced, rather than that a sync failed.
bool CannotSync(int error) { return error == EINVAL || error == EROFS || error == ENOTSUP || error == EBADF; }

// Reads errno, so no other call may come between the fsync and this.
int Synced(int result) { return result == 0 || CannotSync(errno) ? 0 : errno; }

}  // namespace

int ReadAt(SystemHandle file, std::uint64_t offset, void* out, std::size_t size, std::size_t& got) {
    auto* bytes = static_cast<unsigned char*>(out);
    got = 0;
    while (got < size) {
        const ssize_t n = pread(Fd(file), bytes + got, size - got, static_cast<off_t>(offset + got));
        // A signal came before any byte was read: the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;  // the file's end
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteAt(SystemHandle file, std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t wrote = pwrite(Fd(file), bytes, size, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno; reported as a full disk, it also ends a loop
        // that would otherwise never advance.
        if (wrote <= 0) return wrote < 0 ? errno : ENOSPC;
        bytes += wrote;
        offset += static_cast<std::uint64_t>(wrote);
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

int WriteOn(SystemHandle file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(Fd(file), bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : ENOSPC;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

int MoveTo(SystemHandle file, std::uint64_t offset) {
    return lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int TruncateTo(SystemHandle file, std::uint64_t size) {
    return ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int SyncToDevice(SystemHandle file) { return Synced(fsync(Fd(file))); }

int CloseFile(SystemHandle file) { return close(Fd(file)) == 0 ? 0 : errno; }

// Syncs only what the system already has: bytes still in the stream's own buffer need an fflush
// first.
bool SyncFile(std::FILE* file) { return Synced(fsync(fileno(file))) == 0; }

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool SyncFolderOf(const char* path) {
    std::string folder(path);
    const auto slash = folder.find_last_of('/');
    // "a.avi" gives ".", "/a.avi" gives "/", and "/v/a.avi" gives "/v".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;  // nothing that can be synced
    const bool ok = Synced(fsync(fd)) == 0;
    close(fd);
    return ok;
}

}  // namespace io
