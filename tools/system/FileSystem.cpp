/*
 * Answers the questions about paths that take the same code on each platform: splitting off the
 * folder, matching a name against the reserved device names, and putting an errno into words. Only
 * SameFile and Cause ask the file system; the rest works on the text alone. Platforms differ here
 * through kWindowsNames, which adds the backslash as a separator, and through MatchingForm, which
 * decodes a name before IsDeviceName examines it.
 */
#include "tools/system/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "io/PathText.h"
#include "tools/words/FileCauses.h"

namespace tool {

namespace {

// The folder part of `path`: "" for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    // A slash at the start is kept, as it is the root folder: "/a.avi" gives "/", while
    // "out/a.avi" gives "out".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::pair<std::string, std::string> SplitFolder(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    if (slash == std::string::npos) return {{}, path};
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

bool SameFile(const std::string& path, const std::string& other) {
    std::error_code error;
    return std::filesystem::equivalent(io::NativePath(path), io::NativePath(other), error) && !error;
}

std::string Cause(int error, const std::string& path) {
    if (error == ENOENT) {
        std::error_code ignored;
        const std::string folder = FolderOf(path);
        // ENOENT alone does not say whether the file or its folder is missing, so the folder is
        // asked; a bare name has none to ask.
        if (!folder.empty() && !std::filesystem::is_directory(io::NativePath(folder), ignored))
            return "no such folder " + folder;
    }
    if (error == ENAMETOOLONG)
        return "the name is too long for the system (" + std::to_string(path.size()) + " characters)";
    return words::ErrorText(error);
}

const char* const kDeviceNames =
    "CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1, 2 or 3, CONIN$ and CONOUT$";

bool IsDeviceName(const std::string& path) {
    std::u32string name = MatchingForm(path);
    if (name.size() >= 2 && name[1] == U':' && name[0] < 0x80 && std::isalpha(static_cast<int>(name[0])))
        name.erase(0, 2);  // a drive's letter: C:NUL is NUL in C:'s current folder
    if (const auto slash = name.find_last_of(U"/\\"); slash != std::u32string::npos) name.erase(0, slash + 1);
    name = name.substr(0, name.find_first_of(U".:"));  // the extension, or a colon, goes
    while (!name.empty() && name.back() == U' ') name.pop_back();
    // MatchingForm changes the case only on Windows, so ASCII letters are raised here for the
    // other platforms.
    for (char32_t& c : name)
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    for (const char32_t* device : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
        if (name == device) return true;
    // Four characters exactly: COM1 passes, while COM and COM10 leave number at 0, which no test
    // below accepts.
    const bool port = name.size() == 4 && (name.starts_with(U"COM") || name.starts_with(U"LPT"));
    const char32_t number = port ? name[3] : 0;
    return (number >= U'0' && number <= U'9') || number == U'\u00B9' || number == U'\u00B2' || number == U'\u00B3';
}

}  // namespace tool
