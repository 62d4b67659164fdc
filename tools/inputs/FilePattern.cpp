/*
 * Splits a file name pattern with one %d conversion into its parts and finds the numbers for which
 * files exist. PatternOf fills a FilePattern with the text before and after the conversion, its
 * width and its zero flag. PatternNumbers lists the folder where the conversion stands, and
 * NumberIn reads a number from each name that fits.
 */
#include "tools/inputs/FilePattern.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "io/PathText.h"
#include "tools/system/FileSystem.h"

namespace tool {

namespace {

// With the error_code overload a failed query does not throw; it counts as no regular file.
bool IsRegularFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(io::NativePath(path), ignored);
}

// The number that a file's name gives the conversion of `pattern`, the
// name's characters (`name`) and the pattern's around the conversion
// (`head`, `tail`) in their matching form: f0012.png of f%04d.png; none
// for f12.png, which the pattern does not name.
std::optional<long long> NumberIn(const FilePattern& pattern, const std::u32string& head, const std::u32string& tail,
                                  const std::u32string& name) {
    // The name must be longer than both parts together, so that they cannot overlap and at least
    // one character is left between them.
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
        return std::nullopt;
    const std::u32string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    std::string digits;
    for (const char32_t c : middle) {
        if (c == U' ' && digits.empty()) continue;  // %4d pads with spaces
        // At most 18 digits are taken, which fit a long long, so stoll cannot overflow.
        if (c < U'0' || c > U'9' || digits.size() == 18) return std::nullopt;
        digits += static_cast<char>(c);
    }
    if (digits.empty()) return std::nullopt;
    const long long number = std::stoll(digits);
    // Writing the number out again and comparing refuses names whose padding is not the pattern's
    // own.
    if (MatchingForm(pattern.Digits(number)) != middle) return std::nullopt;
    return number;
}

}  // namespace

std::optional<FilePattern> PatternOf(const std::string& text) {
    FilePattern pattern;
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
        // %04d gives zeros and width 4, %4d only the width, %d neither.
        pattern.zeros = end < text.size() && text[end] == '0';
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // `end` must be at the d, at most 4 characters past the percent sign: %123d passes, %1234d
        // does not.
        if (end >= text.size() || text[end] != 'd' || end - at > 4) return std::nullopt;
        pattern.width = end > at + 1 ? std::stoi(text.substr(at + 1, end - at - 1)) : 0;
        found = true;
        at = end;
    }
    if (!found) return std::nullopt;
    return pattern;
}

bool PatternNumbers(const FilePattern& pattern, std::vector<long long>& numbers, std::string& why) {
    const auto [folder, head] = SplitFolder(pattern.before);
    // The conversion may stand in a folder's name: for shots/%03d/a.png the tail is empty, and the
    // entries compared are those of shots.
    const std::size_t separator = pattern.after.find_first_of(kWindowsNames ? "/\\" : "/");
    const std::string tail = pattern.after.substr(0, separator);
    const bool inFolderPart = separator != std::string::npos;
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries, why)) return false;
    const std::u32string headForm = MatchingForm(head), tailForm = MatchingForm(tail);
    for (const FolderEntry& entry : entries) {
        if (!inFolderPart && !entry.regular) continue;
        const std::optional<long long> number = NumberIn(pattern, headForm, tailForm, MatchingForm(entry.name));
        // A matching folder is not enough; the whole path made from the number must name a regular
        // file.
        if (number && (!inFolderPart || IsRegularFile(pattern.Name(*number)))) numbers.push_back(*number);
    }
    // unique drops only neighbours, hence the sort first. Numbers already in the vector are sorted
    // and merged as well.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return true;
}

}  // namespace tool
