/*
 * Turns command arguments into a flat list of file paths. ExpandArguments tries each argument as
 * an existing file, a folder, an @list, a numbered pattern and a wildcard, in that order, and
 * appends what it finds to one shared list. Folders and wildcards come out in natural order,
 * patterns by number, and lists as written. The helpers report failure by returning false with a
 * text in `error`, and an argument that yields nothing is a failure too.
 */
#include "FileSequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "FileSystem.h"
#include "Utf8.h"
#include "io/PathText.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    // The extension keeps its dot and is lowered, so ".PNG" matches; the extensions passed in must
    // be lower case.
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find_if(extensions.begin(), extensions.end(), [&](const char* e) { return extension == e; }) !=
           extensions.end();
}

// The files of a kind that a folder stands for, by extension.
bool OfKind(FileKind kind, const std::string& name) {
    if (kind == FileKind::Video) return HasExtension(name, {".avi"});
    return HasExtension(name, {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".ppm", ".pgm", ".pnm", ".gif", ".psd"});
}

bool IsRegularFile(const std::string& path) {
    // The overload with an error code does not throw, so a path that cannot be examined simply
    // counts as no file.
    std::error_code ignored;
    return fs::is_regular_file(io::NativePath(path), ignored);
}

// The folder part of a path as written ("" for a bare name), and the rest.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
    const auto slash = path.find_last_of(kWindowsNames ? "/\\" : "/");
    if (slash == std::string::npos) return {{}, path};
    // The slash stays with the folder, so that folder + name gives back the path as written.
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Whether `name` matches `pattern`, where * is any run of characters and ? one.
bool Matches(const std::u32string& pattern, const std::u32string& name) {
    // `star` is the last * met and `resume` the place in the name where its run began. For a*b and
    // aXbb the * first takes X, then Xb, until the b that remains is the last one.
    std::size_t p = 0, n = 0, star = std::u32string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (star != std::u32string::npos) {
            // On a mismatch the last * takes one character more and matching restarts behind it.
            // Earlier stars need no second try, which keeps this free of recursion.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

// The regular files of `folder` (as written) that `keep` takes, in natural
// order, each named as `folder` + its name.
template <class Keep>
bool FilesOf(const std::string& folder, Keep&& keep, std::vector<std::string>& files, std::string& error) {
    // Listed completely before anything is added, so a folder that cannot be read leaves `files`
    // unchanged.
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries, error)) return false;
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries)
        if (entry.regular && keep(entry.name)) names.push_back(entry.name);
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const std::string& name : names) files.push_back(folder + name);
    return true;
}

// A printf-style pattern: the text before and after its one conversion
// (%d, %0Nd or %Nd, with %% a literal %), and the conversion's width.
struct Pattern {
    std::string before, after;
    int width = 0;
    bool zeros = false;

    std::string Name(long long number) const {
        std::string digits = std::to_string(number);
        // The width is a minimum: with %04d, 7 becomes 0007 and 12345 stays whole.
        if (digits.size() < static_cast<std::size_t>(width))
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), zeros ? '0' : ' ');
        return before + digits + after;
    }
};

// Gives nothing for text without a conversion, with two of them, or with one of another kind; the
// caller then goes on to treat the argument as something else.
std::optional<Pattern> PatternOf(const std::string& text) {
    Pattern pattern;
    bool found = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Literal text goes before the number until the conversion is found, and after it from
        // then on.
        std::string& out = found ? pattern.after : pattern.before;
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '%') {
            out += '%';
            ++at;
            continue;
        }
        if (found) return std::nullopt;  // one number only
        std::size_t end = at + 1;
        pattern.zeros = end < text.size() && text[end] == '0';
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // `end - at` counts the % and the digits, so at most three digits pass. This also keeps
        // the number small enough for stoi.
        if (end >= text.size() || text[end] != 'd' || end - at > 4) return std::nullopt;
        // For %04d the digits are "04", which gives width 4; the zero was noted above as the fill.
        pattern.width = end > at + 1 ? std::stoi(text.substr(at + 1, end - at - 1)) : 0;
        found = true;
        // Leaves `at` on the d, and the loop's own step moves past it.
        at = end;
    }
    if (!found) return std::nullopt;
    return pattern;
}

// The files of a pattern: consecutive numbers from the start up to the first missing.
bool PatternFiles(const std::string& argument, const Pattern& pattern, std::optional<long long> start,
                  std::vector<std::string>& files, std::string& error) {
    // The search stops at 4 without testing it; the check after it does that and reports when no
    // file was found.
    long long first = start.value_or(0);
    if (!start)  // as ffmpeg's image sequences: the first of 0 to 4 that exists
        while (first < 4 && !IsRegularFile(pattern.Name(first))) ++first;
    if (!IsRegularFile(pattern.Name(first))) {
        error = start ? "no file " + pattern.Name(first) + " (the first of " + argument + " from --start-number " +
                            std::to_string(first) + ")"
                      : "no file matches " + argument + " with a number from 0 to 4 (give --start-number N for "
                                                        "another first one)";
        return false;
    }
    // A gap ends the sequence: with files 0, 1 and 3, only 0 and 1 are taken.
    for (long long number = first; IsRegularFile(pattern.Name(number)); ++number) files.push_back(pattern.Name(number));
    return true;
}

// The lines of a list's text as UTF-8, whatever Windows program wrote it:
// UTF-16 (little or big endian) with its mark, UTF-8 with or without one;
// `utf8` false when the text is none of those (the system's code page).
std::string ListText(const std::string& bytes, bool& utf8) {
    utf8 = true;
    const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) {
        // Without a mark the bytes have to prove valid as UTF-8, and plain ASCII does.
        const std::string text = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
        utf8 = utf8::Valid(text);
        return text;
    }
    std::string text;
    // Starts behind the two bytes of the mark; an odd byte at the end is ignored.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto unit = [&](std::size_t k) {
            const auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
            return static_cast<char32_t>(little ? a | b << 8 : a << 8 | b);
        };
        char32_t point = unit(at);
        if (point >= 0xD800 && point < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra step below skips the second half.
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        utf8::Append(text, point);
    }
    return text;
}

// A line of a list as a path: the spaces around it and its quotes dropped.
std::string Trimmed(std::string line) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && isSpace(line.back())) line.pop_back();
    line.erase(0, std::find_if_not(line.begin(), line.end(), isSpace) - line.begin());
    // Quotes go last, so spaces inside them stay part of the name.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    return line;
}

// The paths of a list, a relative one taken from the list's folder.
bool ReadList(const std::string& list, FileKind kind, std::vector<std::string>& files, std::string& error) {
    std::string why;
    std::FILE* file = OpenToRead(list, why);
    // The comma sets `error` and returns false in one statement, a form used throughout the rest
    // of the file.
    if (!file) return error = "cannot read the list " + list + ": " + why, false;
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    // Asked before the file is closed; a read error ends the loop above just as the end of the
    // file does.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return error = "cannot read the list " + list, false;

    bool utf8 = true;
    const std::string text = ListText(bytes, utf8);
    const fs::path folder = io::NativePath(list).parent_path();
    const std::size_t before = files.size();
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a newline ends at the text's end, since find then gives the largest
        // value.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        const fs::path path = utf8 ? io::Utf8Path(line) : SystemCodePagePath(line);
        // A list given by its bare name has no folder part, and its lines stay as written. Whether
        // the files exist is not asked here.
        files.push_back(io::NarrowPath(path.is_relative() && !folder.empty() ? folder / path : path));
    }
    // `files` may already hold those of earlier arguments, so only the growth tells whether this
    // list named any.
    if (files.size() == before)
        return error = "the list " + list + (kind == FileKind::Image ? " names no image" : " names no video"), false;
    return true;
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// What to say of an argument that names nothing.
std::string NoSuchFile(const std::string& argument) {
    std::string line = "no such file: " + argument;
    // cmd takes \" as a quote inside the argument: "my frames\" arrives as my frames".
    if (argument.ends_with("\""))
        line += " (a backslash before a closing quote keeps the quote in the name: leave the backslash off, "
                "as in \"my frames\")";
    return line;
}

}  // namespace

// Orders names as a person would, with runs of digits compared as numbers: frame2 comes before
// frame10. Case and leading zeros count only when all else is equal.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // One digit is always kept, so 000 compares as 0.
            std::size_t zerosA = i, zerosB = j;  // leading zeros do not change the number
            while (zerosA + 1 < endA && a[zerosA] == '0') ++zerosA;
            while (zerosB + 1 < endB && b[zerosB] == '0') ++zerosB;
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // digit by digit. Nothing is converted, so a number of any length works.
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
    // The name that runs out first comes first.
    if (i < a.size() || j < b.size()) return j < b.size();
    // Gives names such as a1 and a01 a fixed order, so that sorting does not depend on how the
    // folder was listed.
    return a < b;  // the same but for case and leading zeros
}

// Appends in the order of the arguments and stops at the first that fails; `files` may by then
// hold those of the earlier ones.
bool ExpandArguments(const std::vector<std::string>& arguments, const SequenceRequest& request,
                     std::vector<std::string>& files, std::string& error) {
    const char* const kinds = request.kind == FileKind::Image ? " holds no image" : " holds no video (.avi)";
    for (const std::string& argument : arguments) {
        std::error_code failure;
        const fs::file_status status = fs::status(io::NativePath(argument), failure);
        const auto [folder, name] = SplitFolder(argument);
        std::string why;
        // Tried first, so an existing file whose name contains %d or starts with @ is taken
        // literally.
        if (fs::is_regular_file(status)) {
            files.push_back(argument);
        } else if (fs::is_directory(status)) {
            const std::string inside = argument.ends_with("/") || (kWindowsNames && argument.ends_with("\\"))
                                           ? argument
                                           : argument + (kWindowsNames ? "\\" : "/");
            const std::size_t before = files.size();
            // A folder is narrowed to the extensions of the kind wanted, while a wildcard below
            // takes whatever regular files match.
            if (!FilesOf(inside, [&](const std::string& n) { return OfKind(request.kind, n); }, files, why))
                return error = "cannot read the folder " + argument + ": " + why, false;
            if (files.size() == before) return error = "the folder " + argument + kinds, false;
        } else if (argument.starts_with("@")) {
            // Checked before the pattern, so a list's own name may contain a %.
            if (!ReadList(argument.substr(1), request.kind, files, error)) return false;
        } else if (const std::optional<Pattern> pattern = PatternOf(argument)) {
            if (!PatternFiles(argument, *pattern, request.startNumber, files, error)) return false;
        } else if (HasWildcard(name)) {
            // Both the pattern and the names pass through MatchingForm, so they are compared in
            // the same form. Only the last part of the path may hold wildcards; the folder is used
            // as written.
            const std::u32string wanted = MatchingForm(name);
            const std::size_t before = files.size();
            if (!FilesOf(folder, [&](const std::string& n) { return Matches(wanted, MatchingForm(n)); }, files, why))
                return error = "cannot read the folder " + (folder.empty() ? std::string(".") : folder) + " of " +
                               argument + ": " + why,
                       false;
            if (files.size() == before) return error = "no file matches " + argument, false;
        } else {
            return error = NoSuchFile(argument), false;
        }
    }
    return true;
}

}  // namespace tool
