// The files that a command is given, without a shell's help: encode's
// images, join's videos. An argument is
//   - a file (any name that a file has, first of all);
//   - a folder, for its files of the kind (images by extension; videos: .avi);
//   - "@LIST", a text file of paths, one a line, as Windows programs write
//     it (UTF-16 with its mark, UTF-8 with or without one, else the system's
//     code page), a line's quotes and the spaces around it dropped;
//   - a printf-style pattern such as f%04d.png: the files of consecutive
//     numbers from the start number (without one, the first of 0 to 4 that
//     exists, as ffmpeg's image sequences take it) up to the first missing;
//   - a wildcard (* and ? in its file part), matched without regard to case
//     on Windows, as dir matches.
// Folders and wildcards are taken in natural order (f2 before f10).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class FileKind { Image, Video };

struct SequenceRequest {
    FileKind kind = FileKind::Image;
    std::optional<long long> startNumber;  // of a pattern
};

// The files that `arguments` name, in order; false with one line that
// names the argument and the reason.
bool ExpandArguments(const std::vector<std::string>& arguments, const SequenceRequest& request,
                     std::vector<std::string>& files, std::string& error);

// Whether `a` comes before `b` when runs of digits are compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace tool
