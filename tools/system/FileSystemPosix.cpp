/*
 * Answers the file questions with POSIX calls, turning a failed call's errno into words through
 * Cause. Questions about a device go to statvfs on the folder that holds the path, so they work
 * before the file exists. ReadOnlyProblem looks at flags and permissions without opening anything,
 * whereas WhyNotWritable really opens the file and removes one that it made itself.
 */
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "io/FileHold.h"
#include "io/PathText.h"
#include "tools/system/FileSystem.h"
#include "tools/text/Utf8.h"
#include "tools/words/Words.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

// The folder that holds `path`: "." for a bare name.
std::string FolderHolding(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
    const std::string at = folder.empty() ? "." : folder;
    std::error_code failure;
    fs::directory_iterator entry(io::NativePath(at), failure);
    // An increment that fails sets failure and ends the loop, with the entries read so far left in
    // the list; the test after it returns false.
    for (; !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
        std::error_code ignored;  // a link to nothing is no regular file
        entries.push_back({io::NarrowPath(entry->path().filename()), entry->is_regular_file(ignored)});
    }
    if (failure) return error = Cause(failure.value(), at), false;
    return true;
}

std::FILE* OpenToRead(const std::string& path, std::string& why) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) why = Cause(errno != 0 ? errno : ENOENT, path);
    return file;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    struct statvfs device {};
    if (statvfs(FolderHolding(path).c_str(), &device) != 0) return std::nullopt;
    // f_bavail leaves out the blocks kept for root, and counts units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return std::uint64_t{device.f_bavail} * device.f_frsize;
}

std::string ReadOnlyProblem(const std::string& path) {
    struct statvfs device {};
    if (statvfs(FolderHolding(path).c_str(), &device) == 0 && (device.f_flag & ST_RDONLY) != 0)
        return words::kReadOnlyDisk;
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return {};
    const bool nobodyWrites = (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // The mode bits are tested first, since access lets root write even with none set. Only EACCES
    // counts, so another failure is not reported as a read-only file.
    if (nobodyWrites || (access(path.c_str(), W_OK) != 0 && errno == EACCES))
        return words::kReadOnlyFile;
    return {};
}

std::string WhyNotWritable(const std::string& path) {
    if (path.empty()) return "no file name";
    std::error_code ignored;
    const fs::path native = io::NativePath(path);
    const bool existed = fs::exists(native, ignored);
    if (existed) {
        const io::HeldHandle held = io::OpenHeld(path.c_str(), io::HoldMode::Update);
        if (held.outcome == io::HoldOutcome::Busy) return words::ItIsHeld(held.holder);
    }
    errno = 0;
    // Neither mode empties a file: r+b needs one that exists, and ab makes a missing one but would
    // append if another program made it meanwhile.
    std::FILE* file = std::fopen(path.c_str(), existed ? "r+b" : "ab");
    if (file) {
        std::fclose(file);
        if (!existed) fs::remove(native, ignored);
        return {};
    }
    return Cause(errno != 0 ? errno : ENOENT, path);
}

void BinaryStandardOutput() {}

std::filesystem::path SystemCodePagePath(const std::string& text) { return io::NativePath(text); }

std::u32string MatchingForm(const std::string& name) {
    std::u32string characters;
    for (std::size_t at = 0; at < name.size();) {
        char32_t point = 0;
        // A length of 0 marks a byte that cannot be decoded. It is moved past the last code point,
        // 0x10FFFF, so byte 0xFF becomes 0x1100FF.
        const std::size_t length = utf8::Decode(name, at, point);
        // A byte that is not UTF-8 stands for itself, apart from every character.
        characters.push_back(length > 0 ? point : 0x110000 + static_cast<unsigned char>(name[at]));
        at += length > 0 ? length : 1;
    }
    return characters;
}

}  // namespace tool
