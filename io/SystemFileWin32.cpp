#include "io/SystemFile.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <windows.h>

#include "io/WideName.h"

namespace io {

namespace {

HANDLE Handle(SystemHandle file) { return reinterpret_cast<HANDLE>(file); }

// The C library's number for Windows' cause of a failed change, which the
// C library itself mislabels for a full disk.
int ErrorNumber(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        default: return EIO;
    }
}

// An error that says the object cannot be synced, rather than that a sync failed.
bool CannotSync(DWORD error) {
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

DWORD Part(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30)); }

// Writes all `size` bytes, at `offset` or, without one, at the handle's
// position; a full disk takes what it can, then refuses the rest.
int WriteAll(SystemHandle file, const std::uint64_t* offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t at = offset ? *offset : 0;
    while (size > 0) {
        OVERLAPPED place = At(at);
        DWORD wrote = 0;
        if (!WriteFile(Handle(file), bytes, Part(size), &wrote, offset ? &place : nullptr))
            return ErrorNumber(GetLastError());
        if (wrote == 0) return ENOSPC;
        bytes += wrote;
        at += wrote;
        size -= wrote;
    }
    return 0;
}

}  // namespace

int ReadAt(SystemHandle file, std::uint64_t offset, void* out, std::size_t size, std::size_t& got) {
    auto* bytes = static_cast<unsigned char*>(out);
    got = 0;
    while (got < size) {
        OVERLAPPED place = At(offset + got);
        DWORD read = 0;
        if (!ReadFile(Handle(file), bytes + got, Part(size - got), &read, &place)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return ErrorNumber(error);
        }
        if (read == 0) break;  // the file's end
        got += read;
    }
    return 0;
}

int WriteAt(SystemHandle file, std::uint64_t offset, const void* data, std::size_t size) {
    return WriteAll(file, &offset, data, size);
}

int WriteOn(SystemHandle file, const void* data, std::size_t size) { return WriteAll(file, nullptr, data, size); }

int MoveTo(SystemHandle file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN) ? 0 : ErrorNumber(GetLastError());
}

int TruncateTo(SystemHandle file, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(file)))
        return ErrorNumber(GetLastError());
    return 0;
}

int SyncToDevice(SystemHandle file) {
    return FlushFileBuffers(Handle(file)) || CannotSync(GetLastError()) ? 0 : ErrorNumber(GetLastError());
}

int CloseFile(SystemHandle file) { return CloseHandle(Handle(file)) ? 0 : ErrorNumber(GetLastError()); }

bool SyncFile(std::FILE* file) {
    return SyncToDevice(static_cast<SystemHandle>(_get_osfhandle(_fileno(file)))) == 0;
}

bool RemoveFile(const char* path) { return DeleteFileW(CWideName(path).c_str()) != 0; }

// Windows keeps a file's name with its metadata: there is no folder to sync.
bool SyncFolderOf(const char*) { return true; }

}  // namespace io
