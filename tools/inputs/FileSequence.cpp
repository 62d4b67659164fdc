/*
 * Turns a command's arguments into one ordered list of files, or one line saying why they are
 * refused. ExpandArguments gives each argument in turn to AddArgument, which works out what it
 * names and records the files in a Group; the first argument that fails ends the work. Checking
 * waits until the last argument is resolved: a pattern's group arrives with its gaps already found
 * by PatternGroup, while the other groups go through FaultsOf. FaultsLine then joins what was
 * found, and the request decides whether that refuses the files or is merely reported beside them.
 */
#include "tools/inputs/FileSequence.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

#include "io/PathText.h"
#include "tools/inputs/FileList.h"
#include "tools/inputs/FilePattern.h"
#include "tools/system/FileSystem.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of non-ASCII names can be where char is signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find_if(extensions.begin(), extensions.end(), [&](const char* e) { return extension == e; }) !=
           extensions.end();
}

// The files of a kind that a folder stands for, by extension.
bool OfKind(FileKind kind, const std::string& name) {
    if (kind == FileKind::Video) return HasExtension(name, {".avi"});
    return HasExtension(name, {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".ppm", ".pgm", ".pnm", ".gif", ".psd"});
}

// Whether `name` matches `pattern`, where * is any run of characters and ? one.
bool Matches(const std::u32string& pattern, const std::u32string& name) {
    // `star` is the place of the last * met and `resume` the first character of the name after
    // what that * has taken so far. For *ab against aab, the first try fits "a" and fails on the
    // second "a"; the * then takes one character and "ab" fits the rest.
    std::size_t p = 0, n = 0, star = std::u32string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (star != std::u32string::npos) {
            // Only the last * is ever retried: whatever an earlier one could take in addition, the
            // later one can take instead, so no recursion is needed.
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
    // `files` is touched only once the listing has succeeded, so a failure leaves it as it was.
    if (!ListFolder(folder, entries, error)) return false;
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries)
        if (entry.regular && keep(entry.name)) names.push_back(entry.name);
    std::sort(names.begin(), names.end(), NaturalLess);
    // Plain joining, so `folder` must be empty or end in its separator; AddArgument sees to that
    // for a folder argument.
    for (const std::string& name : names) files.push_back(folder + name);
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
    // The empty label is also the mark by which AddArgument knows a run that the next single file
    // may join.
    std::string label;  // the argument; empty for files given one by one
    std::vector<std::string> files;
    std::vector<SequenceFaults> faults;
    bool isPattern = false;  // its faults are its pattern's
};

// What the groups' sequences lack, in one line; empty when nothing.
std::string FaultsLine(const std::vector<Group>& groups, FileKind kind) {
    const char* const noun = kind == FileKind::Image ? "frame" : "part";
    std::string line;
    for (const Group& group : groups) {
        for (const SequenceFaults& faults : group.faults) {
            const std::string said = FaultsText(faults, noun);
            line += (line.empty() ? "" : "; ") + (group.label.empty() ? std::string() : group.label + ": ") + said;
        }
    }
    return line;
}

// The files of a pattern: from the start number (the first of 0 to 4 that
// exists, without one) on, each number once, with what is missing among them.
bool PatternGroup(const FilePattern& pattern, const SequenceRequest& request, Group& group, std::string& error) {
    const std::string& argument = group.label;
    std::vector<long long> numbers;
    std::string why;
    if (!PatternNumbers(pattern, numbers, why)) {
        // The assignment binds tighter than the comma, so this sets the message and returns false;
        // the same form is used for the refusals below.
        return error = "cannot read the folder of " + argument + " to see which files it names: " + why, false;
    }
    // The binary search relies on PatternNumbers giving the numbers in ascending order.
    const auto firstFrom = [&numbers](long long least) {
        return std::lower_bound(numbers.begin(), numbers.end(), least);
    };
    const std::optional<long long> start = request.startNumber;
    const auto first = firstFrom(start.value_or(0));
    // The limit of 4 holds only without a start number: files 3, 4 and 7 begin at 3, but 5 and 6
    // are refused with a hint to give 5. With a start number, any file at or after it will do
    // here, and the distance to it becomes a gap below.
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
    // Counting begins at the requested start, so a start of 10 with files 8, 12 and 13 takes 12
    // and 13 and reports 10 to 11 as missing. Without one it begins at the first file taken, and
    // nothing before that counts as a gap.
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
    // With an error code this does not throw for a path that does not exist; the status is then
    // neither a regular file nor a directory, and the argument falls through to the other forms.
    const fs::file_status status = fs::status(io::NativePath(argument), failure);
    const auto [folder, name] = SplitFolder(argument);
    if (fs::is_regular_file(status)) {
        // A labelled group ends a run: a.png b.png shots c.png, with shots a folder, gives three
        // groups, and c.png is not checked together with a.png and b.png.
        if (groups.empty() || !groups.back().label.empty()) groups.emplace_back();
        groups.back().files.push_back(argument);
        return true;
    }
    // Built apart and added only at the end, so a refused argument leaves no half-filled group in
    // `groups`.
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
        const std::string list = argument.substr(1);
        if (!ReadFileList(list, group.files, error)) return false;
        if (group.files.empty())
            return error = "the list " + list + (request.kind == FileKind::Image ? " names no image" : " names no video"),
                   false;
    } else if (HasWildcard(folder)) {
        return error = NoSuchFile(argument), false;
    } else if (const std::optional<FilePattern> pattern = PatternOf(argument)) {
        if (!PatternGroup(*pattern, request, group, error)) return false;
    } else if (HasWildcard(name)) {
        // Pattern and names must both go through MatchingForm to be comparable.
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

// Walks both names together, comparing a run of digits as one number wherever both have one and
// single characters without case elsewhere. The first difference decides; if one name ends first,
// the shorter comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // The last digit is always kept, so 000 is compared as 0 and not as an empty run.
            std::size_t zerosA = i, zerosB = j;  // leading zeros do not change the number
            while (zerosA + 1 < endA && a[zerosA] == '0') ++zerosA;
            while (zerosB + 1 < endB && b[zerosB] == '0') ++zerosB;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare as text. So 2 comes before 10, and no run is too long, since nothing is
            // converted to an integer.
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
    // This keeps names such as f1 and f01 from counting as equal, so a sorted folder does not
    // depend on the order in which its entries were listed.
    return a < b;  // the same but for case and leading zeros
}

Expansion ExpandArguments(const std::vector<std::string>& arguments, const SequenceRequest& request) {
    Expansion expansion;
    std::vector<Group> groups;
    for (const std::string& argument : arguments)
        if (!AddArgument(argument, request, groups, expansion.error)) return expansion;
    const bool anyPattern = std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.isPattern; });
    // Can be judged only after the whole loop, as a pattern may be the last argument.
    if (request.startNumber && !anyPattern) {
        expansion.error = "--start-number is the number of a pattern's first file (as in f%04d.png), and no "
                          "argument is a pattern";
        expansion.usage = true;
        return expansion;
    }
    for (Group& group : groups) {
        // FaultsOf is given only file names and knows nothing of a start number, so a pattern
        // keeps the faults that PatternGroup found.
        if (!group.isPattern) group.faults = FaultsOf(group.files, request.framesOf);
        expansion.files.insert(expansion.files.end(), group.files.begin(), group.files.end());
    }
    const std::string faults = FaultsLine(groups, request.kind);
    const char* const kinds = request.kind == FileKind::Image ? " images" : " videos";
    if (faults.empty()) return expansion;
    if (!request.allowGaps) {
        expansion.error = faults + " (--allow-gaps goes on with the" + kinds + " there are)";
        // The files were already gathered above; a refusal must not hand them out.
        expansion.files.clear();
        return expansion;
    }
    expansion.gapsAllowed = faults + "; going on with the " + std::to_string(expansion.files.size()) + kinds +
                            " there are";
    return expansion;
}

}  // namespace tool
