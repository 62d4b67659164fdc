// A printf-style pattern of file names (f%04d.png), as ffmpeg's image
// sequences take it: which numbers it names, among the files there are.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tool {

// A printf-style pattern: the text before and after its one conversion
// (%d, %0Nd or %Nd, with %% a literal %), and the conversion's width.
struct FilePattern {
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

// The pattern that `text` is; none when it holds no conversion, or more than one.
std::optional<FilePattern> PatternOf(const std::string& text);

// The numbers, in order, of the files that `pattern` names: its folder's
// entries that its file part matches (without regard to case on Windows).
// A conversion in a folder's part (shot%d/f.png) is matched there, each
// such folder's file then looked for. False when the folder cannot be read.
bool PatternNumbers(const FilePattern& pattern, std::vector<long long>& numbers, std::string& why);

}  // namespace tool
