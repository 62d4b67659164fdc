// The files that a command is given, without a shell's help: encode's
// images, join's videos. An argument is
//   - a file (any name that a file has, first of all);
//   - a folder, for its files of the kind (images by extension; videos: .avi);
//   - "@LIST", a text file of paths, one a line, as Windows programs write
//     it (UTF-16 with its mark, UTF-8 with or without one, else the system's
//     code page), a line's quotes and the spaces around it dropped;
//   - a printf-style pattern such as f%04d.png: the files of the numbers
//     from the start number (without one, the first of 0 to 4 that exists,
//     as ffmpeg's image sequences take it) on, in the pattern's folder;
//   - a wildcard (* and ? in its file part), matched without regard to case
//     on Windows, as dir matches.
// Folders and wildcards are taken in natural order (f2 before f10).
//
// Each pattern, wildcard, folder and list, and each run of files given one
// after another, is checked as a numbered sequence (SequenceCheck.h): a
// number missing between its first and its last, a number that two files
// claim, and a pattern's files past its first missing number refuse the
// arguments, unless gaps are allowed, which goes on with the files there
// are and says what it went on without.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/inputs/SequenceCheck.h"

namespace tool {

enum class FileKind { Image, Video };

struct SequenceRequest {
    FileKind kind = FileKind::Image;
    std::optional<long long> startNumber;  // of a pattern
    bool allowGaps = false;                // go on with the files there are
    FramesOf framesOf;                     // of a video: parts may be numbered by their frames
};

struct Expansion {
    std::vector<std::string> files;  // in order
    std::string error;               // the one line of a refusal; empty when the files are taken
    bool usage = false;              // the refusal is of the command line, not of the files
    std::string gapsAllowed;         // what allowed gaps went on without, one line; empty when nothing
    bool Taken() const { return error.empty(); }
};

// The files that `arguments` name, in order, checked as sequences.
Expansion ExpandArguments(const std::vector<std::string>& arguments, const SequenceRequest& request);

// Whether `a` comes before `b` when runs of digits are compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace tool
