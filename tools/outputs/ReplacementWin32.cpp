#include <windows.h>

#include "io/PathText.h"
#include "io/SystemMessage.h"
#include "tools/outputs/Replacement.h"

namespace tool::replace {

std::filesystem::path Target(const std::filesystem::path& named, std::error_code& failure) {
    // The long form is absolute already (and std::filesystem mistakes its prefix for a relative name).
    if (named.native().starts_with(L"\\\\?\\")) return failure.clear(), named;
    const std::filesystem::path full = std::filesystem::absolute(named, failure);
    return failure ? full : std::filesystem::path(io::LongForm(full.native()));
}

bool CreateNew(const std::filesystem::path& path, bool& exists, std::string& error) {
    const HANDLE made = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = GetLastError();
    exists = made == INVALID_HANDLE_VALUE && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
    if (made == INVALID_HANDLE_VALUE) return error = io::SystemMessage(code), false;
    CloseHandle(made);
    return true;
}

// The rights of a Windows file come with its folder; nothing to take.
void TakeModeOf(const std::filesystem::path&, const std::filesystem::path&) {}

Moved PutInPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Moved::Done;
    error = io::SystemMessage(GetLastError());
    return Moved::Not;
}

}  // namespace tool::replace
