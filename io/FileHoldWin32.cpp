#include "io/FileHold.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "io/HoldLocks.h"
#include "io/WideName.h"

namespace io {

namespace {

HoldOutcome OutcomeOf(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return HoldOutcome::Busy;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return HoldOutcome::Denied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return HoldOutcome::Missing;
        default: return HoldOutcome::Failed;
    }
}

struct ModeSpec {
    DWORD access;
    DWORD disposition;
    int crtFlags;
    const char* crtMode;
};

ModeSpec SpecOf(HoldMode mode) {
    switch (mode) {
        case HoldMode::Create: return {GENERIC_WRITE, OPEN_ALWAYS, _O_WRONLY | _O_BINARY, "wb"};
        case HoldMode::Update: return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR | _O_BINARY, "r+b"};
        case HoldMode::Read: break;
    }
    return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_BINARY, "rb"};
}

HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// An error that says the object cannot be synced, rather than that a sync failed.
bool CannotSync(DWORD error) {
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

OVERLAPPED At(std::uint64_t at) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    return place;
}

// A record lock on the byte at `at`, never waited for; Wine and Samba map it
// to a POSIX record lock, which Linux programs see.
bool LockByte(HANDLE handle, std::uint64_t at, bool exclusive) {
    OVERLAPPED place = At(at);
    return LockFileEx(handle, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place);
}

void UnlockByte(HANDLE handle, std::uint64_t at) {
    OVERLAPPED place = At(at);
    UnlockFileEx(handle, 0, 1, 0, &place);
}

// Whether another holds an exclusive lock on the byte at `at`.
bool LockedByWriter(HANDLE handle, std::uint64_t at) {
    if (!LockByte(handle, at, false)) return true;
    UnlockByte(handle, at);
    return false;
}

// Which writer holds the file that `handle` has open (`handle` holding no
// lock of its own); None when none holds the hold's lock.
Holder WriterOf(HANDLE handle) {
    using namespace hold_locks;
    if (!LockedByWriter(handle, kHoldByte)) return Holder::None;
    for (const Holder kind : kWriters)
        if (LockedByWriter(handle, KindByte(kind))) return kind;
    return Holder::Program;
}

// Who keeps `path` from being opened without sharing: a writer of this
// project names itself by its locks; else a program that has it open for
// writing or without sharing it, a join reading it among them.
Holder WhoHoldsOpen(const char* path) {
    const HANDLE probe = CreateFileW(CWideName(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return Holder::Program;
    const Holder writer = WriterOf(probe);
    CloseHandle(probe);
    return writer == Holder::None ? Holder::Program : writer;
}

HeldStream Refused(HoldOutcome outcome, Holder holder) {
    HeldStream refused;
    refused.outcome = outcome;
    refused.holder = holder;
    return refused;
}

// Takes the hold's record locks on the file that `handle` has open: a
// writer's exclusive ones, or a reader's shared one.
bool TakeLocks(HANDLE handle, bool writer, Holder as) {
    using namespace hold_locks;
    if (!LockByte(handle, kHoldByte, writer)) return false;
    if (writer) LockByte(handle, KindByte(as), true);
    return true;
}

}  // namespace

HeldStream OpenHeld(const char* path, HoldMode mode, Holder as) {
    HeldStream held;
    const ModeSpec spec = SpecOf(mode);
    // Others may read; no other handle may write, and none may be opened
    // while another process has the file open for writing.
    const HANDLE handle = CreateFileW(CWideName(path).c_str(), spec.access, FILE_SHARE_READ, nullptr,
                                      spec.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const HoldOutcome outcome = OutcomeOf(error);
        return Refused(outcome, outcome == HoldOutcome::Busy ? WhoHoldsOpen(path) : Holder::None);
    }
    held.created = mode == HoldMode::Create && GetLastError() != ERROR_ALREADY_EXISTS;
    // The record locks: a holder that the share mode cannot see (a Linux
    // program through Wine or a share) refuses this one here.
    const bool writer = mode != HoldMode::Read;
    if (GetFileType(handle) == FILE_TYPE_DISK && !TakeLocks(handle, writer, as) &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
        const Holder holder = WriterOf(handle);
        CloseHandle(handle);
        return Refused(HoldOutcome::Busy, holder == Holder::None ? Holder::JoinReading : holder);
    }
    if (mode == HoldMode::Create && GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        CloseHandle(handle);
        return held.outcome = HoldOutcome::Failed, held;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), spec.crtFlags);
    if (fd == -1) {
        CloseHandle(handle);
        return held.outcome = HoldOutcome::Failed, held;
    }
    held.file = _fdopen(fd, spec.crtMode);
    if (!held.file) {
        _close(fd);  // closes the handle too
        return held.outcome = HoldOutcome::Failed, held;
    }
    held.outcome = HoldOutcome::Held;
    return held;
}

HeldStream OpenShared(const char* path) {
    const HANDLE handle = CreateFileW(CWideName(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Refused while sharing everything: a program holds it that shares nothing of it.
        const HoldOutcome outcome = OutcomeOf(GetLastError());
        return Refused(outcome, outcome == HoldOutcome::Busy ? Holder::Program : Holder::None);
    }
    HeldStream opened;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return opened.outcome = HoldOutcome::Failed, opened;
    }
    opened.file = _fdopen(fd, "rb");
    if (!opened.file) {
        _close(fd);
        return opened.outcome = HoldOutcome::Failed, opened;
    }
    opened.outcome = HoldOutcome::Held;
    return opened;
}

Holder HolderOf(const char* path) {
    // A handle that shares only reading: refused while any other handle may write.
    const HANDLE handle =
        CreateFileW(CWideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? WhoHoldsOpen(path) : Holder::None;
    const Holder writer = GetFileType(handle) == FILE_TYPE_DISK ? WriterOf(handle) : Holder::None;
    CloseHandle(handle);
    return writer;
}

bool TruncateFile(std::FILE* file, std::uint64_t size) {
    const HANDLE handle = HandleOf(file);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

bool SyncFile(std::FILE* file) {
    return FlushFileBuffers(HandleOf(file)) || CannotSync(GetLastError());
}

// Windows keeps a file's name with its metadata: there is no folder to sync.
bool SyncFolderOf(const char*) { return true; }

}  // namespace io
