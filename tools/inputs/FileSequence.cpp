#include "tools/inputs/FileSequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "io/PathText.h"
#include "tools/system/FileSystem.h"
#include "tools/text/Utf8.h"
#include "tools/words/Words.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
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
    std::error_code ignored;
    return fs::is_regular_file(io::NativePath(path), ignored);
}

// Whether `name` matches `pattern`, where * is any run of characters and ? one.
bool Matches(const std::u32string& pattern, const std::u32string& name) {
    std::size_t p = 0, n = 0, star = std::u32string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (star != std::u32string::npos) {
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

    std::string Digits(long long number) const {
        std::string digits = std::to_string(number);
        if (digits.size() < static_cast<std::size_t>(width))
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), zeros ? '0' : ' ');
        return digits;
    }
    std::string Name(long long number) const { return before + Digits(number) + after; }
};

std::optional<Pattern> PatternOf(const std::string& text) {
    Pattern pattern;
    bool found = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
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
        if (end >= text.size() || text[end] != 'd' || end - at > 4) return std::nullopt;
        pattern.width = end > at + 1 ? std::stoi(text.substr(at + 1, end - at - 1)) : 0;
        found = true;
        at = end;
    }
    if (!found) return std::nullopt;
    return pattern;
}

// The number that a file's name gives the conversion of `pattern`, the
// name's characters (`name`) and the pattern's around the conversion
// (`head`, `tail`) in their matching form: f0012.png of f%04d.png; none
// for f12.png, which the pattern does not name.
std::optional<long long> NumberIn(const Pattern& pattern, const std::u32string& head, const std::u32string& tail,
                                  const std::u32string& name) {
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
        return std::nullopt;
    const std::u32string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    std::string digits;
    for (const char32_t c : middle) {
        if (c == U' ' && digits.empty()) continue;  // %4d pads with spaces
        if (c < U'0' || c > U'9' || digits.size() == 18) return std::nullopt;
        digits += static_cast<char>(c);
    }
    if (digits.empty()) return std::nullopt;
    const long long number = std::stoll(digits);
    if (MatchingForm(pattern.Digits(number)) != middle) return std::nullopt;
    return number;
}

// The numbers, in order, of the files that `pattern` names: its folder's
// entries that its file part matches (without regard to case on Windows).
// A conversion in a folder's part (shot%d/f.png) is matched there, each
// such folder's file then looked for. False when the folder cannot be read.
bool PatternNumbers(const Pattern& pattern, std::vector<long long>& numbers, std::string& why) {
    const auto [folder, head] = SplitFolder(pattern.before);
    const std::size_t separator = pattern.after.find_first_of(kWindowsNames ? "/\\" : "/");
    const std::string tail = pattern.after.substr(0, separator);
    const bool inFolderPart = separator != std::string::npos;
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries, why)) return false;
    const std::u32string headForm = MatchingForm(head), tailForm = MatchingForm(tail);
    for (const FolderEntry& entry : entries) {
        if (!inFolderPart && !entry.regular) continue;
        const std::optional<long long> number = NumberIn(pattern, headForm, tailForm, MatchingForm(entry.name));
        if (number && (!inFolderPart || IsRegularFile(pattern.Name(*number)))) numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return true;
}

// The lines of a list's text as UTF-8, whatever Windows program wrote it:
// UTF-16 (little or big endian) with its mark, UTF-8 with or without one;
// `utf8` false when the text is none of those (the system's code page).
std::string ListText(const std::string& bytes, bool& utf8) {
    utf8 = true;
    const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) {
        const std::string text = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
        utf8 = utf8::Valid(text);
        return text;
    }
    std::string text;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto unit = [&](std::size_t k) {
            const auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
            return static_cast<char32_t>(little ? a | b << 8 : a << 8 | b);
        };
        char32_t point = unit(at);
        if (point >= 0xD800 && point < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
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
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    return line;
}

// The paths of a list, a relative one taken from the list's folder.
bool ReadList(const std::string& list, FileKind kind, std::vector<std::string>& files, std::string& error) {
    std::string why;
    std::FILE* file = OpenToRead(list, why);
    if (!file) return error = "cannot read the list " + list + ": " + why, false;
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return error = "cannot read the list " + list, false;

    bool utf8 = true;
    const std::string text = ListText(bytes, utf8);
    const fs::path folder = io::NativePath(list).parent_path();
    const std::size_t before = files.size();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        const fs::path path = utf8 ? io::Utf8Path(line) : SystemCodePagePath(line);
        files.push_back(io::NarrowPath(path.is_relative() && !folder.empty() ? folder / path : path));
    }
    if (files.size() == before)
        return error = "the list " + list + (kind == FileKind::Image ? " names no image" : " names no video"), false;
    return true;
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// What to say of an argument that names nothing.
std::string NoSuchFile(const std::string& argument) {
    std::string line = "no such file: " + argument + QuoteHint(argument);
    if (HasWildcard(SplitFolder(argument).first)) line += WildcardFolderHint(argument);
    return line;
}

// What one argument (or a run of files given one by one) names, with what
// its sequences lack once that is known.
struct Group {
    std::string label;  // the argument; empty for files given one by one
    std::vector<std::string> files;
    std::vector<SequenceFaults> faults;
    bool isPattern = false;  // its faults are its pattern's
};

constexpr std::size_t kShownRuns = 5;

// "a", "a and b", "a, b and c"; with `more`, "a, b, c and 4 more runs".
std::string ListOf(const std::vector<std::string>& items, std::size_t more) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k)
        text += (k == 0 ? "" : k + 1 == items.size() && more == 0 ? " and " : ", ") + items[k];
    if (more > 0) text += " and " + std::to_string(more) + " more runs";
    return text;
}

// "frames 3 and 17-20 are missing: f0003.png, f0017.png to f0020.png".
std::string MissingText(const std::vector<MissingRun>& runs, const char* noun) {
    long long count = 0;
    std::vector<std::string> numbers, names;
    for (const MissingRun& run : runs) {
        count += run.last - run.first + 1;
        if (numbers.size() == kShownRuns) continue;
        const bool one = run.first == run.last;
        numbers.push_back(std::to_string(run.first) + (one ? "" : "-" + std::to_string(run.last)));
        names.push_back(one ? run.firstName : run.firstName + " to " + run.lastName);
    }
    const std::size_t more = runs.size() - numbers.size();
    std::string text = words::Noun(static_cast<std::uint64_t>(count), noun) + " " + ListOf(numbers, more) +
                       (count == 1 ? " is missing" : " are missing");
    if (more > 0) text += " (" + std::to_string(count) + " in all)";
    std::string shown;
    for (std::size_t k = 0; k < names.size(); ++k) shown += (k == 0 ? "" : ", ") + names[k];
    return text + ": " + shown + (more > 0 ? ", ..." : "");
}

// "frame 1 is given twice: f1.png and f01.png".
std::string DoublesText(const std::vector<DoubleNumber>& doubles, const char* noun) {
    std::vector<std::string> numbers;
    std::string names;
    for (const DoubleNumber& twice : doubles) {
        if (numbers.size() == kShownRuns) break;
        numbers.push_back(std::to_string(twice.number));
        names += (names.empty() ? "" : ", ") + twice.one + " and " + twice.other;
    }
    const std::size_t more = doubles.size() - numbers.size();
    return words::Noun(doubles.size(), noun) + " " + ListOf(numbers, 0) +
           (more > 0 ? " and " + std::to_string(more) + " more" : std::string()) +
           (doubles.size() == 1 ? " is" : " are") + " given twice: " + names + (more > 0 ? ", ..." : "");
}

// What the groups' sequences lack, in one line; empty when nothing.
std::string FaultsLine(const std::vector<Group>& groups, FileKind kind) {
    const char* const noun = kind == FileKind::Image ? "frame" : "part";
    std::string line;
    for (const Group& group : groups) {
        for (const SequenceFaults& faults : group.faults) {
            std::string said;
            if (!faults.missing.empty()) said = MissingText(faults.missing, noun);
            if (!faults.doubles.empty()) said += (said.empty() ? "" : "; ") + DoublesText(faults.doubles, noun);
            line += (line.empty() ? "" : "; ") + (group.label.empty() ? std::string() : group.label + ": ") + said;
        }
    }
    return line;
}

// The files of a pattern: from the start number (the first of 0 to 4 that
// exists, without one) on, each number once, with what is missing among them.
bool PatternGroup(const Pattern& pattern, const SequenceRequest& request, Group& group, std::string& error) {
    const std::string& argument = group.label;
    std::vector<long long> numbers;
    std::string why;
    if (!PatternNumbers(pattern, numbers, why)) {
        return error = "cannot read the folder of " + argument + " to see which files it names: " + why, false;
    }
    const auto firstFrom = [&numbers](long long least) {
        return std::lower_bound(numbers.begin(), numbers.end(), least);
    };
    const std::optional<long long> start = request.startNumber;
    const auto first = firstFrom(start.value_or(0));
    if (first == numbers.end() || (!start && *first > 4)) {
        if (start) {
            return error = "no file " + pattern.Name(*start) + " (the first of " + argument + " from --start-number " +
                           std::to_string(*start) + ")",
                   false;
        }
        error = "no file matches " + argument + " with a number from 0 to 4";
        if (first != numbers.end())
            error += "; its first is " + pattern.Name(*first) + ": give --start-number " + std::to_string(*first);
        else
            error += " (give --start-number N for another first one)";
        return false;
    }
    const std::vector<long long> taken(first, numbers.end());
    for (const long long number : taken) group.files.push_back(pattern.Name(number));
    SequenceFaults faults;
    faults.missing = MissingRuns(taken, start.value_or(taken.front()),
                                 [&pattern](long long number) { return pattern.Name(number); });
    if (!faults.Empty()) group.faults.push_back(std::move(faults));
    group.isPattern = true;
    return true;
}

// The files that one argument names, as a group of its own, or added to
// `groups`' last when the argument is a file and so was the one before.
bool AddArgument(const std::string& argument, const SequenceRequest& request, std::vector<Group>& groups,
                 std::string& error) {
    std::error_code failure;
    const fs::file_status status = fs::status(io::NativePath(argument), failure);
    const auto [folder, name] = SplitFolder(argument);
    if (fs::is_regular_file(status)) {
        if (groups.empty() || !groups.back().label.empty()) groups.emplace_back();
        groups.back().files.push_back(argument);
        return true;
    }
    Group group{argument, {}, {}, false};
    std::string why;
    const char* const kinds = request.kind == FileKind::Image ? " holds no image" : " holds no video (.avi)";
    if (fs::is_directory(status)) {
        const std::string inside = argument.ends_with("/") || (kWindowsNames && argument.ends_with("\\"))
                                       ? argument
                                       : argument + (kWindowsNames ? "\\" : "/");
        if (!FilesOf(inside, [&](const std::string& n) { return OfKind(request.kind, n); }, group.files, why))
            return error = "cannot read the folder " + argument + ": " + why, false;
        if (group.files.empty()) return error = "the folder " + argument + kinds, false;
    } else if (argument.starts_with("@")) {
        if (!ReadList(argument.substr(1), request.kind, group.files, error)) return false;
    } else if (HasWildcard(folder)) {
        return error = NoSuchFile(argument), false;
    } else if (const std::optional<Pattern> pattern = PatternOf(argument)) {
        if (!PatternGroup(*pattern, request, group, error)) return false;
    } else if (HasWildcard(name)) {
        const std::u32string wanted = MatchingForm(name);
        if (!FilesOf(folder, [&](const std::string& n) { return Matches(wanted, MatchingForm(n)); }, group.files, why))
            return error = "cannot read the folder " + (folder.empty() ? std::string(".") : folder) + " of " +
                           argument + ": " + why,
                   false;
        if (group.files.empty()) return error = "no file matches " + argument, false;
    } else {
        return error = NoSuchFile(argument), false;
    }
    groups.push_back(std::move(group));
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
            std::size_t zerosA = i, zerosB = j;  // leading zeros do not change the number
            while (zerosA + 1 < endA && a[zerosA] == '0') ++zerosA;
            while (zerosB + 1 < endB && b[zerosB] == '0') ++zerosB;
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
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;  // the same but for case and leading zeros
}

Expansion ExpandArguments(const std::vector<std::string>& arguments, const SequenceRequest& request) {
    Expansion expansion;
    std::vector<Group> groups;
    for (const std::string& argument : arguments)
        if (!AddArgument(argument, request, groups, expansion.error)) return expansion;
    const bool anyPattern = std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.isPattern; });
    if (request.startNumber && !anyPattern) {
        expansion.error = "--start-number is the number of a pattern's first file (as in f%04d.png), and no "
                          "argument is a pattern";
        expansion.usage = true;
        return expansion;
    }
    for (Group& group : groups) {
        if (!group.isPattern) group.faults = FaultsOf(group.files, request.framesOf);
        expansion.files.insert(expansion.files.end(), group.files.begin(), group.files.end());
    }
    const std::string faults = FaultsLine(groups, request.kind);
    const char* const kinds = request.kind == FileKind::Image ? " images" : " videos";
    if (faults.empty()) return expansion;
    if (!request.allowGaps) {
        expansion.error = faults + " (--allow-gaps goes on with the" + kinds + " there are)";
        expansion.files.clear();
        return expansion;
    }
    expansion.gapsAllowed = faults + "; going on with the " + std::to_string(expansion.files.size()) + kinds +
                            " there are";
    return expansion;
}

}  // namespace tool
