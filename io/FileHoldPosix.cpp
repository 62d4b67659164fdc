#include "io/FileHold.h"
#include "io/HoldLocks.h"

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

// A record lock of the open file description on the byte at `at`: seen by
// every process on this machine (Wine's server among them) and by a network
// file system's locks; never waited for.
enum class Lock { Taken, Conflict, Unsupported };

Lock LockByte(int fd, std::uint64_t at, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(at);
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Lock::Taken;
    return errno == EAGAIN || errno == EACCES ? Lock::Conflict : Lock::Unsupported;
}

// The kind of record lock that another holds on the byte at `at`.
short LockOn(int fd, std::uint64_t at) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(at);
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 ? lock.l_type : static_cast<short>(F_UNLCK);
}

// Who holds the file that `fd` has open, `fd` itself holding nothing.
Holder WhoHolds(int fd) {
    using namespace hold_locks;
    const short hold = LockOn(fd, kHoldByte);
    if (hold == F_RDLCK) return Holder::JoinReading;
    if (hold == F_WRLCK) {
        for (const Holder kind : kWriters)
            if (LockOn(fd, KindByte(kind)) != F_UNLCK) return kind;
        return Holder::Program;
    }
    // No record lock: an flock alone is a reader's, or a writer's of an
    // earlier version of this project.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return flock(fd, LOCK_UN), Holder::None;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return flock(fd, LOCK_UN), Holder::JoinReading;
    return Holder::Program;
}

HeldStream Busy(int fd) {
    HeldStream busy;
    busy.outcome = HoldOutcome::Busy;
    busy.holder = WhoHolds(fd);
    close(fd);
    return busy;
}

}  // namespace

HeldStream OpenHeld(const char* path, HoldMode mode, Holder as) {
    HeldStream held;
    int fd = -1;
    switch (mode) {
        case HoldMode::Create: fd = OpenForCreate(path, held.created); break;
        case HoldMode::Update: fd = open(path, O_RDWR | O_CLOEXEC); break;
        case HoldMode::Read: fd = open(path, O_RDONLY | O_CLOEXEC); break;
    }
    if (fd < 0) return held.outcome = OutcomeOf(errno), held;
    // Taken before a byte changes; never waited for.
    const bool writer = mode != HoldMode::Read;
    if (flock(fd, (writer ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Busy(fd);
        close(fd);
        return held.outcome = HoldOutcome::Failed, held;
    }
    const Lock lock = LockByte(fd, hold_locks::kHoldByte, writer ? F_WRLCK : F_RDLCK);
    if (lock == Lock::Conflict) {
        flock(fd, LOCK_UN);
        return Busy(fd);
    }
    if (writer && lock == Lock::Taken) LockByte(fd, hold_locks::KindByte(as), F_WRLCK);
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (mode == HoldMode::Create && regular && ftruncate(fd, 0) != 0) {
        close(fd);
        return held.outcome = HoldOutcome::Failed, held;
    }
    static constexpr const char* kModes[] = {"wb", "r+b", "rb"};
    const char* fileMode = kModes[static_cast<int>(mode)];
    held.file = fdopen(fd, fileMode);
    if (!held.file) {
        close(fd);
        return held.outcome = HoldOutcome::Failed, held;
    }
    held.outcome = HoldOutcome::Held;
    return held;
}

HeldStream OpenShared(const char* path) {
    HeldStream opened;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return opened.outcome = OutcomeOf(errno), opened;
    opened.file = fdopen(fd, "rb");
    if (!opened.file) {
        close(fd);
        return opened.outcome = HoldOutcome::Failed, opened;
    }
    opened.outcome = HoldOutcome::Held;
    return opened;
}

Holder HolderOf(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Holder::None;
    const Holder holder = WhoHolds(fd);
    close(fd);
    return holder;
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
