#include "io/FileIdentity.h"

#include <windows.h>

#include "io/WideName.h"

namespace io {

namespace {

std::int64_t Ticks(const FILETIME& at) {
    return static_cast<std::int64_t>((std::uint64_t{at.dwHighDateTime} << 32) | at.dwLowDateTime);
}

// The identity of the file that `handle` has open: its volume and id, size
// and last write time, and the change time that FileBasicInfo gives.
std::optional<FileIdentity> From(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FILE_BASIC_INFO basic{};
    const bool times = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, Ticks(info.ftLastWriteTime),
                        times ? basic.ChangeTime.QuadPart : 0};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(SystemHandle file) { return From(reinterpret_cast<HANDLE>(file)); }

std::optional<FileIdentity> IdentityOf(const char* path) {
    // Opened for its attributes alone, sharing everything: it keeps no one from the file.
    const HANDLE handle =
        CreateFileW(CWideName(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = From(handle);
    CloseHandle(handle);
    return identity;
}

}  // namespace io
