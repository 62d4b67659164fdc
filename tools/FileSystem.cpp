/*
 * Splits paths into folder and name, words the causes and hints for error messages, and recognises
 * Windows device names. The functions share no state and work on the path's text; only Cause asks
 * the disk, to tell a missing folder from a missing file. A hint is empty or begins with a space,
 * so that it can be appended to a message as it is.
 */
#include "FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "io/PathText.h"
#include "io/SystemMessage.h"

namespace tool {

namespace {

// The folder part of `path`: "" for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    // A slash at position 0 is the root and is kept: "/a.png" gives "/", not the "" of a bare
    // name.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::pair<std::string, std::string> SplitFolder(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    if (slash == std::string::npos) return {{}, path};
    // The slash stays with the folder, so the two parts joined give the path back: "in/a.png"
    // becomes "in/" and "a.png".
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string QuoteHint(const std::string& name) {
    if (name.find('"') == std::string::npos) return {};
    return " (a backslash before a closing quote keeps the quote in the name: leave the backslash off, as in "
           "\"my frames\")";
}

std::string WildcardFolderHint(const std::string& path) {
    return " (* and ? stand only in the last part of a path: " + SplitFolder(path).first +
           " is taken as it is written; name the folder itself)";
}

std::string Cause(int error, const std::string& path) {
    // ENOENT is reported for a missing file and for a missing folder on the way to it alike, so
    // the folder is looked up.
    if (error == ENOENT) {
        std::error_code ignored;
        const std::string folder = FolderOf(path);
        if (!folder.empty() && !std::filesystem::is_directory(io::NativePath(folder), ignored))
            return "no such folder " + folder;
    }
    if (error == ENAMETOOLONG)
        return "the name is too long for the system (" + std::to_string(path.size()) + " characters)";
    return io::ErrorText(error);
}

bool IsDeviceName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\:") == std::string::npos ? 0
                                                                               : path.find_last_of("/\\:") + 1);
    // The name counts up to its first dot: "C:\out\nul.txt" is cut to "nul" and compared as "NUL".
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
