// The tool's questions to the file system, answered in words a user reads
// after "cannot read NAME: " or "cannot write NAME: ": a folder's files, a
// file opened to read, the room left on a device, why a file cannot be
// written; and the rules of Windows' names, which the tool follows there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool {

struct FolderEntry {
    std::string name;   // the file's name alone, in the narrow encoding
    bool regular;       // a regular file (a link followed), not a folder or a device
};

// The entries of `folder` (empty: the current folder); false with the
// system's reason in `error`, for a folder that cannot be read whole.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error);

// `path` opened to read, other programs' writers allowed; null with the
// reason in `why`.
std::FILE* OpenToRead(const std::string& path, std::string& why);

// The bytes this user may still write on the device of the folder that
// holds `path`, which need not exist (the folder is asked, never the file:
// Windows answers only for a folder); none when the system does not say.
std::optional<std::uint64_t> FreeBytes(const std::string& path);

// What keeps `path` from being written whatever -y says, in words after
// "cannot write PATH: ": a disk mounted read-only (POSIX; Windows says so
// when a file is made on it), or an existing file that is read-only
// (Windows' read-only attribute; on POSIX a file that this user may not
// write, or that has no write bit for anyone, which root could write all
// the same). Empty when neither.
std::string ReadOnlyProblem(const std::string& path);

// Why `path` cannot be written, found by opening it as the module would,
// without emptying it (a file that it creates is removed again); empty when
// it can be.
std::string WhyNotWritable(const std::string& path);

// Standard output written as its bytes: lines end in LF on every platform,
// as ffmpeg's framemd5 and the tool's own lists end them (Windows' text
// mode would make each CR LF).
void BinaryStandardOutput();

// A path written in the system's own code page rather than in UTF-8 (a list
// that Notepad saved as "ANSI", say): on Windows the system locale's ANSI
// code page, whatever the process's is; elsewhere the bytes as they are.
std::filesystem::path SystemCodePagePath(const std::string& text);

// Whether `path` names the same file as `other` (a link to it included);
// false when either does not exist.
bool SameFile(const std::string& path, const std::string& other);

// The words for a failure of the C library's file functions (an errno) on `path`.
std::string Cause(int error, const std::string& path);

// Windows' names: compared without regard to case, and some taken by
// devices (kDeviceNames), whatever the case, with any extension, with a
// colon or spaces after them, in any folder: "COM1:", "nul.avi", "Aux .txt"
// and "C:\\out\\con" all open a device, not a file.
constexpr bool kWindowsNames =
#if defined(_WIN32)
    true;
#else
    false;
#endif
extern const char* const kDeviceNames;
bool IsDeviceName(const std::string& path);

// The folder part of a path as written, with its separator ("" for a bare
// name), and the name after it.
std::pair<std::string, std::string> SplitFolder(const std::string& path);

// The hint for a name that holds a quote, which cmd leaves in it when a
// backslash comes before the closing one ("my frames\" arrives as
// my frames"); empty for another name. It follows the line that names it.
std::string QuoteHint(const std::string& name);
// The hint for a path whose folder part holds * or ?, which stand only in
// the last part; it follows the line that names it.
std::string WildcardFolderHint(const std::string& path);

// A name as the characters that a wildcard matches: decoded (a byte that
// is not UTF-8 stands for itself), and in upper case on Windows.
std::u32string MatchingForm(const std::string& name);

}  // namespace tool
