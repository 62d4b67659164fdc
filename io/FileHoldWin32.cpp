#include "io/FileHold.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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
        case HoldMode::Inspect: break;
    }
    return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_BINARY, "rb"};
}

HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// An error that says the object cannot be synced, rather than that a sync failed.
bool CannotSync(DWORD error) {
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

}  // namespace

HeldStream OpenHeld(const char* path, HoldMode mode) {
    HeldStream held;
    const ModeSpec spec = SpecOf(mode);
    // Others may read; no other handle may write, and none may be opened
    // while another process has the file open for writing.
    const HANDLE handle = CreateFileA(path, spec.access, FILE_SHARE_READ, nullptr, spec.disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return held.outcome = OutcomeOf(GetLastError()), held;
    held.created = mode == HoldMode::Create && GetLastError() != ERROR_ALREADY_EXISTS;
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
