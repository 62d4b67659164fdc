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

// Opens `path` for Create: a new file is made exclusively, so that the caller
// knows it is new; an existing one is opened without emptying it yet.
int OpenForCreate(const char* path, int access, bool& created) {
    const int flags = access | O_CREAT | O_CLOEXEC;
    const int fd = open(path, flags | O_EXCL, 0666);
    created = fd >= 0;
    if (fd >= 0 || errno != EEXIST) return fd;
    return open(path, flags, 0666);  // O_CREAT again: a link may name a file still to be made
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

HeldHandle Busy(int fd) {
    HeldHandle busy;
    busy.outcome = HoldOutcome::Busy;
    busy.holder = WhoHolds(fd);
    close(fd);
    return busy;
}

HeldHandle Refused(HoldOutcome outcome) {
    HeldHandle refused;
    refused.outcome = outcome;
    return refused;
}

int OpenFor(const char* path, HoldMode mode, bool& created) {
    switch (mode) {
        case HoldMode::Create: return OpenForCreate(path, O_WRONLY, created);
        case HoldMode::CreateAndRead: return OpenForCreate(path, O_RDWR, created);
        case HoldMode::Update: return open(path, O_RDWR | O_CLOEXEC);
        case HoldMode::Read:
        case HoldMode::Shared: break;
    }
    return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace

HeldHandle OpenHeld(const char* path, HoldMode mode, Holder as) {
    bool created = false;
    const int fd = OpenFor(path, mode, created);
    if (fd < 0) return Refused(OutcomeOf(errno));
    HeldHandle held;
    held.created = created;
    // What fails from here on leaves nothing where there was nothing.
    const auto failed = [&](HoldOutcome outcome) {
        close(fd);
        if (held.created) unlink(path);
        return Refused(outcome);
    };
    if (mode != HoldMode::Shared) {
        // Taken before a byte changes; never waited for.
        const bool writer = mode != HoldMode::Read;
        if (flock(fd, (writer ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return Busy(fd);
            return failed(HoldOutcome::Failed);
        }
        const Lock lock = LockByte(fd, hold_locks::kHoldByte, writer ? F_WRLCK : F_RDLCK);
        if (lock == Lock::Conflict) {
            flock(fd, LOCK_UN);
            return Busy(fd);
        }
        if (writer && lock == Lock::Taken) LockByte(fd, hold_locks::KindByte(as), F_WRLCK);
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file that nobody may write is changed by no writer, root included.
    if (mode == HoldMode::Update && regular && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return failed(HoldOutcome::Denied);
    if (Creates(mode) && regular && ftruncate(fd, 0) != 0) return failed(HoldOutcome::Failed);
    held.file = CSystemHandle(fd);
    held.outcome = HoldOutcome::Held;
    return held;
}

Holder HolderOf(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Holder::None;
    const Holder holder = WhoHolds(fd);
    close(fd);
    return holder;
}

}  // namespace io
