/*
 * Answers the same questions with Windows calls on wide names, converted from the narrow paths on
 * the way in and back with NarrowPath for a folder's entries. A failure's code goes through
 * WindowsCause, which passes missing folders and overlong names on to Cause and leaves codes it
 * does not list to SystemMessage. Since a later call may replace the last error, it is read before
 * a handle is closed. The two text functions at the end choose different code pages: the system
 * locale's for a list's contents, the process's for names to match.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "io/FileHold.h"
#include "io/PathText.h"
#include "io/SystemMessage.h"
#include "io/WideName.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

// The folder that holds `path`, with its closing separator, as
// GetDiskFreeSpaceExW takes it: "." for a bare name, "S:" for "S:name".
std::wstring FolderHolding(const std::string& path) {
    // Copied into a string of its own, as the pointer belongs to a temporary that ends with this
    // statement.
    const std::wstring wide = io::CWideName(path.c_str()).c_str();
    const auto end = wide.find_last_of(L"/\\:");
    return end == std::wstring::npos ? std::wstring(L".") : wide.substr(0, end + 1);
}

// Windows' words for a failure on `path`, as the C library's would be.
std::string WindowsCause(DWORD code, const std::string& path) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND: return "no such file";
        // Here a folder on the way is missing, not just the file, and Cause names it when given
        // ENOENT.
        case ERROR_PATH_NOT_FOUND: return Cause(ENOENT, path);
        case ERROR_ACCESS_DENIED: return words::kPermissionDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return words::ItIsOpenElsewhere();
        case ERROR_FILENAME_EXCED_RANGE: return Cause(ENAMETOOLONG, path);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return words::kDiskFull;
        case ERROR_WRITE_PROTECT: return "the disk is write-protected";
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return "the name is not one that Windows takes";
        default: return io::SystemMessage(code);
    }
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
    const std::string at = folder.empty() ? "." : folder;
    const std::wstring folderName = io::CWideName(at.c_str()).c_str();
    const bool separated = folderName.ends_with(L"\\") || folderName.ends_with(L"/");
    const std::wstring pattern = io::LongForm(folderName + (separated ? L"*" : L"\\*"));
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // nothing in it, not even . and ..
        return error = WindowsCause(code, at), false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool device = (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
        entries.push_back({io::NarrowPath(std::filesystem::path(name)), !folderEntry && !device});
    } while (FindNextFileW(search, &found));
    // The loop ends only when FindNextFileW fails, so the code tells the end of the folder from a
    // real failure; it is read before FindClose can change it.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return error = WindowsCause(code, at), false;
    return true;
}

std::FILE* OpenToRead(const std::string& path, std::string& why) {
    const HANDLE handle = CreateFileW(io::CWideName(path.c_str()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return why = WindowsCause(GetLastError(), path), nullptr;
    // On success the descriptor owns the handle, and after _fdopen the stream owns the descriptor.
    // Each failure below therefore closes just the outermost owner: first the handle, then the
    // descriptor, which takes the handle with it.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return why = "cannot be opened", nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);
        why = "cannot be opened";
    }
    return file;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    ULARGE_INTEGER available{};
    // The first figure is what this user may use, with a quota counted in, so it may be less than
    // the disk's free total.
    if (!GetDiskFreeSpaceExW(FolderHolding(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

// A read-only disk is met when a file is made on it (write-protected, or
// access denied); its volume's flags are not asked, which Wine answers for
// its root drive only with a warning of its own on standard error.
std::string ReadOnlyProblem(const std::string& path) {
    const std::wstring wide = io::CWideName(path.c_str()).c_str();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder's read-only attribute does not stop files from being made in it, so only a file
    // counts.
    const bool file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return file && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? words::kReadOnlyFile : std::string();
}

std::string WhyNotWritable(const std::string& path) {
    if (path.empty()) return "no file name";
    const std::wstring wide = io::CWideName(path.c_str()).c_str();
    const bool existed = GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (existed) {
        const io::HeldHandle held = io::OpenHeld(path.c_str(), io::HoldMode::Update);
        if (held.outcome == io::HoldOutcome::Busy) return words::ItIsHeld(held.holder);
    }
    // OPEN_ALWAYS makes a missing file but does not empty one that exists, as CREATE_ALWAYS would.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsCause(GetLastError(), path);
    // A successful OPEN_ALWAYS sets ERROR_ALREADY_EXISTS for a file that was there. This is asked
    // rather than existed, so that a file another program made in between is not deleted.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(handle);
    if (created) DeleteFileW(wide.c_str());
    return {};
}

void BinaryStandardOutput() {
    // What is already buffered goes out under the old mode before the mode changes.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::filesystem::path SystemCodePagePath(const std::string& text) {
    // The process's code page may be UTF-8 (the manifest asks for it); the
    // system locale's says what its "ANSI" files hold.
    DWORD page = CP_ACP;
    // The number is written as a DWORD into a buffer counted in wchar_t, hence 4 / 2 = 2. If the
    // call fails, page stays CP_ACP.
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(wchar_t));
    const int length = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(io::LongForm(wide));
}

std::u32string MatchingForm(const std::string& name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    std::u32string characters;
    for (std::size_t at = 0; at < wide.size(); ++at) {
        const char32_t unit = wide[at];
        // A high and a low surrogate make one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and ++at skips the low half. An unpaired one is kept as it is.
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
                          wide[at + 1] < 0xE000;
        characters.push_back(pair ? 0x10000 + ((unit - 0xD800) << 10) + (wide[++at] - 0xDC00) : unit);
    }
    return characters;
}

}  // namespace tool
