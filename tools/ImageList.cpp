/*
 * Expands a command's arguments into a flat list of image paths. ExpandImageArguments tries each
 * argument as an existing file, a folder, a list and a wildcard, in that order, and stops at the
 * first that yields nothing. Folders and wildcards both go through FilesOf, which differs only in
 * the filter it is given and sorts with NaturalLess; a list keeps the order of its lines. On
 * failure `images` may already hold the paths of earlier arguments.
 */
#include "ImageList.h"

#include "io/PathText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tool {

namespace fs = std::filesystem;

namespace {

// The extensions of the formats that encode reads.
bool IsImageName(const fs::path& path) {
    static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".ppm",
                                              ".pgm", ".pnm", ".gif", ".psd"};
    // The extension is lowered before the comparison, so "A.PNG" counts as an image like "a.png".
    std::string extension = io::NarrowPath(path.extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find_if(std::begin(kExtensions), std::end(kExtensions),
                        [&](const char* e) { return extension == e; }) != std::end(kExtensions);
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Whether `name` matches `pattern`, where * is any run of characters and ? one.
bool Matches(const std::string& pattern, const std::string& name) {
    // `star` is the place of the last * in the pattern and `resume` the place in the name where
    // the text after that * is being tried. Going back to the last * alone is enough, since an
    // earlier one could gain nothing by taking more.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // A mismatch after a * lets it take one more character and tries the rest again. For
            // "*ab" and "aab" the first try fails at the second "a"; `resume` goes from 0 to 1,
            // and "ab" then matches to the end.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so the pattern matches only if nothing but stars was left of it.
    return p == pattern.size();
}

// Regular files of `folder` that `keep` takes, in natural order of their names.
template <class Keep>
std::vector<std::string> FilesOf(const fs::path& folder, Keep&& keep) {
    std::vector<fs::path> found;
    std::error_code error;
    // With an error code the iterator of a folder that cannot be opened is an empty range instead
    // of an exception, so the caller reports it as holding nothing. An empty `folder` comes from a
    // bare wildcard such as "*.png" and means the current one.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.empty() ? "." : folder, error))
        if (entry.is_regular_file(error) && keep(entry.path().filename())) found.push_back(entry.path());
    // Directory iteration promises no order, so frames would come out shuffled without this sort.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) {
                  return NaturalLess(io::NarrowPath(a.filename()), io::NarrowPath(b.filename()));
              });
    std::vector<std::string> names;
    // A bare wildcard gives bare names back, without the "." that was used for the search.
    for (const fs::path& path : found)
        names.push_back(io::NarrowPath(folder.empty() ? path.filename() : folder / path.filename()));
    return names;
}

// The paths of a list: UTF-8, a byte-order mark or none, LF or CR LF, blank
// lines skipped, a relative path taken from the list's folder.
bool ReadList(const std::string& list, std::vector<std::string>& images, std::string& error) {
    std::ifstream in(io::NativePath(list), std::ios::binary);
    if (!in) return error = "cannot read the list " + list, false;
    const fs::path folder = io::NativePath(list).parent_path();
    std::string line;
    bool first = true;
    // `images` may hold paths of earlier arguments, so an empty list shows only by comparing the
    // size with this one.
    const std::size_t before = images.size();
    while (std::getline(in, line)) {
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        // The file is opened as binary, so the CR of a CR LF line end is still there and would
        // become part of the name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const fs::path path = io::Utf8Path(line);
        images.push_back(io::NarrowPath(path.is_relative() && !folder.empty() ? folder / path : path));
    }
    if (images.size() == before) return error = "the list " + list + " names no image", false;
    return true;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // The last digit is kept even when it is a zero, so "000" compares as "0" and not as
            // an empty number.
            std::size_t zerosA = i, zerosB = j;  // leading zeros do not change the number
            while (zerosA + 1 < endA && a[zerosA] == '0') ++zerosA;
            while (zerosB + 1 < endB && b[zerosB] == '0') ++zerosB;
            // Without leading zeros the longer run is the larger number: f2 comes before f10 as 1
            // digit is less than 2. Runs of equal length compare as text. Nothing is converted to
            // an integer, so long runs cannot overflow.
            if (endA - zerosA != endB - zerosB) return endA - zerosA < endB - zerosB;
            const int order = a.compare(zerosA, endA - zerosA, b, zerosB, endB - zerosB);
            if (order != 0) return order < 0;
            i = endA, j = endB;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i, ++j;
    }
    // One name is the beginning of the other here, and the shorter comes first: "f" before "f1".
    if (i < a.size() || j < b.size()) return j < b.size();
    // This tie-break keeps the order strict for names that differ, as sorting needs for a
    // repeatable result: "f01" comes before "f1".
    return a < b;  // the same but for case and leading zeros
}

bool ExpandImageArguments(const std::vector<std::string>& arguments, std::vector<std::string>& images,
                          std::string& error) {
    for (const std::string& argument : arguments) {
        std::error_code failure;
        const fs::path path = io::NativePath(argument);
        const fs::file_status status = fs::status(path, failure);
        // The exact name is tried first, so a file whose name begins with @ or holds a wildcard
        // character is still taken as itself.
        if (fs::is_regular_file(status)) {
            images.push_back(argument);
        } else if (fs::is_directory(status)) {
            const std::vector<std::string> found = FilesOf(path, IsImageName);
            if (found.empty()) return error = "the folder " + argument + " holds no image", false;
            images.insert(images.end(), found.begin(), found.end());
        } else if (argument.starts_with("@")) {
            if (!ReadList(argument.substr(1), images, error)) return false;
        } else if (HasWildcard(io::NarrowPath(path.filename()))) {
            const std::string pattern = io::NarrowPath(path.filename());
            const std::vector<std::string> found = FilesOf(
                path.parent_path(), [&](const fs::path& name) { return Matches(pattern, io::NarrowPath(name)); });
            if (found.empty()) return error = "no file matches " + argument, false;
            images.insert(images.end(), found.begin(), found.end());
        } else {
            return error = "no such file: " + argument, false;
        }
    }
    return true;
}

}  // namespace tool
