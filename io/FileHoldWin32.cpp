#include "io/FileHold.h"

#include <utility>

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
};

ModeSpec SpecOf(HoldMode mode) {
    switch (mode) {
        case HoldMode::Create: return {GENERIC_WRITE, OPEN_ALWAYS};
        case HoldMode::CreateAndRead: return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS};
        case HoldMode::Update: return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
        case HoldMode::Read:
        case HoldMode::Shared: break;
    }
    return {GENERIC_READ, OPEN_EXISTING};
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

HeldHandle Refused(HoldOutcome outcome, Holder holder = Holder::None) {
    HeldHandle refused;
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

// Opens `path` sharing everything, as a player reads a file: refused only
// while a program holds it that shares nothing of it.
HeldHandle OpenShared(const char* path) {
    const HANDLE handle = CreateFileW(CWideName(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const HoldOutcome outcome = OutcomeOf(GetLastError());
        return Refused(outcome, outcome == HoldOutcome::Busy ? Holder::Program : Holder::None);
    }
    HeldHandle opened;
    opened.file = CSystemHandle(reinterpret_cast<SystemHandle>(handle));
    opened.outcome = HoldOutcome::Held;
    return opened;
}

}  // namespace

HeldHandle OpenHeld(const char* path, HoldMode mode, Holder as) {
    if (mode == HoldMode::Shared) return OpenShared(path);
    const ModeSpec spec = SpecOf(mode);
    // A read-only file is changed by no writer (Wine lets root open one for writing).
    const DWORD attributes = GetFileAttributesW(CWideName(path).c_str());
    if (mode == HoldMode::Update && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Refused(HoldOutcome::Denied);
    // Others may read; no other handle may write, and none may be opened
    // while another process has the file open for writing.
    const HANDLE handle = CreateFileW(CWideName(path).c_str(), spec.access, FILE_SHARE_READ, nullptr,
                                      spec.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const HoldOutcome outcome = OutcomeOf(error);
        return Refused(outcome, outcome == HoldOutcome::Busy ? WhoHoldsOpen(path) : Holder::None);
    }
    HeldHandle held;
    held.created = Creates(mode) && GetLastError() != ERROR_ALREADY_EXISTS;
    CSystemHandle owned(reinterpret_cast<SystemHandle>(handle));
    // The record locks: a holder that the share mode cannot see (a Linux
    // program through Wine or a share) refuses this one here.
    const bool writer = mode != HoldMode::Read;
    if (GetFileType(handle) == FILE_TYPE_DISK && !TakeLocks(handle, writer, as) &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
        const Holder holder = WriterOf(handle);
        return Refused(HoldOutcome::Busy, holder == Holder::None ? Holder::JoinReading : holder);
    }
    // A file emptied once it is held; one that cannot be leaves nothing
    // where there was nothing.
    if (Creates(mode) && GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        owned.Close();
        if (held.created) DeleteFileW(CWideName(path).c_str());
        return Refused(HoldOutcome::Failed);
    }
    held.file = std::move(owned);
    held.outcome = HoldOutcome::Held;
    return held;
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

}  // namespace io
