#include "tools/inputs/FileList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "io/PathText.h"
#include "tools/system/FileSystem.h"
#include "tools/text/Utf8.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

bool ReadFileList(const std::string& list, std::vector<std::string>& files, std::string& error) {
    std::string why;
    std::FILE* file = OpenToRead(list, why);
    if (!file) return error = words::CannotRead("the list " + list, why), false;
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return error = words::CannotRead("the list " + list), false;

    bool utf8 = true;
    const std::string text = ListText(bytes, utf8);
    const fs::path folder = io::NativePath(list).parent_path();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        const fs::path path = utf8 ? io::Utf8Path(line) : SystemCodePagePath(line);
        files.push_back(io::NarrowPath(path.is_relative() && !folder.empty() ? folder / path : path));
    }
    return true;
}

}  // namespace tool
