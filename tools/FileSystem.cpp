#include "FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "io/PathText.h"

namespace tool {

namespace {

// The folder part of `path`: "" for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string Cause(int error, const std::string& path) {
    switch (error) {
        case ENOENT: {
            std::error_code ignored;
            const std::string folder = FolderOf(path);
            if (!folder.empty() && !std::filesystem::is_directory(io::NativePath(folder), ignored))
                return "no such folder " + folder;
            return "no such file";
        }
        case EACCES:
        case EPERM: return "permission denied";
        case ENAMETOOLONG: return "the name is too long for the system (" + std::to_string(path.size()) +
                                  " characters)";
        case ENOSPC: return "the disk is full";
#if defined(EDQUOT)
        case EDQUOT: return "the disk quota is used up";
#endif
        case EROFS: return "the file system is read-only";
        case EISDIR: return "it is a folder";
        case ENOTDIR: return "a part of its path is not a folder";
        case EFBIG: return "the file would be larger than the system allows";
        case EBUSY:
        case ETXTBSY: return "it is used by another program";
        default: return std::strerror(error);
    }
}

bool IsDeviceName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\:") == std::string::npos ? 0
                                                                               : path.find_last_of("/\\:") + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), name) != std::end(kDevices)) return true;
    // COM1 to COM9 and LPT1 to LPT9, the digits ¹ ² ³ (in UTF-8) among them.
    const bool port = name.starts_with("COM") || name.starts_with("LPT");
    const std::string number = port ? name.substr(3) : std::string();
    return port && ((number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
                    number == "\xC2\xB2" || number == "\xC2\xB3");
}

}  // namespace tool
