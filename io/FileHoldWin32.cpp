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

// Narrow text of the code page `page` as a path.
std::filesystem::path WidePath(UINT page, const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(wide);
}

// `wide` in the process's code page; false when a character is not in it.
bool InCodePage(const std::wstring& wide, std::string& narrow) {
    const UINT page = GetACP();
    // UTF-8 holds every character; the other pages say when one was replaced.
    const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL replaced = FALSE;
    BOOL* replacedOut = page == CP_UTF8 ? nullptr : &replaced;
    const int length =
        WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    narrow.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr,
                        replacedOut);
    return !replaced;
}

}  // namespace

std::filesystem::path NativePath(const std::string& path) { return WidePath(CP_ACP, path); }

std::filesystem::path Utf8Path(const std::string& text) { return WidePath(CP_UTF8, text); }

std::string NarrowPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    std::string narrow;
    if (InCodePage(wide, narrow)) return narrow;
    // Where the code page is not UTF-8 (Windows before 10 1903, or a system
    // that ignores the program's manifest), a name outside it is reached by
    // the short name that the file system gives it, which is plain ASCII.
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return narrow;
    std::wstring shortName(length, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), shortName.data(), length);
    if (written == 0 || written >= length) return narrow;
    shortName.resize(written);
    std::string shortNarrow;
    return InCodePage(shortName, shortNarrow) ? shortNarrow : narrow;
}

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
