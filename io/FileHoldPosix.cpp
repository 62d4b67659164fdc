#include "io/FileHold.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

namespace {

HoldOutcome OutcomeOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return HoldOutcome::Denied;
        case ENOENT:
        case ENOTDIR: return HoldOutcome::Missing;
        default: return HoldOutcome::Failed;
    }
}

// An error that says the object cannot be synced, rather than that a sync failed.
bool CannotSync(int error) { return error == EINVAL || error == EROFS || error == ENOTSUP || error == EBADF; }

// Opens `path` for Create: a new file is made exclusively, so that the caller
// knows it is new; an existing one is opened without emptying it yet.
int OpenForCreate(const char* path, bool& created) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC;
    const int fd = open(path, kFlags | O_EXCL, 0666);
    created = fd >= 0;
    if (fd >= 0 || errno != EEXIST) return fd;
    return open(path, kFlags, 0666);  // O_CREAT again: a link may name a file still to be made
}

}  // namespace

HeldStream OpenHeld(const char* path, HoldMode mode) {
    HeldStream held;
    int fd = -1;
    switch (mode) {
        case HoldMode::Create: fd = OpenForCreate(path, held.created); break;
        case HoldMode::Update: fd = open(path, O_RDWR | O_CLOEXEC); break;
        case HoldMode::Inspect: fd = open(path, O_RDONLY | O_CLOEXEC); break;
    }
    if (fd < 0) return held.outcome = OutcomeOf(errno), held;

    // Taken before a byte changes; never waited for.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held.outcome = errno == EWOULDBLOCK ? HoldOutcome::Busy : HoldOutcome::Failed;
        close(fd);
        return held;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (mode == HoldMode::Create && regular && ftruncate(fd, 0) != 0) {
        close(fd);
        return held.outcome = HoldOutcome::Failed, held;
    }
    static constexpr const char* kModes[] = {"wb", "r+b", "rb"};
    held.file = fdopen(fd, kModes[static_cast<int>(mode)]);
    if (!held.file) {
        close(fd);
        return held.outcome = HoldOutcome::Failed, held;
    }
    held.outcome = HoldOutcome::Held;
    return held;
}

bool TruncateFile(std::FILE* file, std::uint64_t size) {
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool SyncFile(std::FILE* file) {
    return fsync(fileno(file)) == 0 || CannotSync(errno);
}

bool SyncFolderOf(const char* path) {
    std::string folder(path);
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;  // nothing that can be synced
    const bool ok = fsync(fd) == 0 || CannotSync(errno);
    close(fd);
    return ok;
}

}  // namespace io
