// What verify concludes of the frames it checked: each frame's finding, the
// form of each saved list (ffmpeg's decoded framemd5, or its -c copy list
// of stored rows), and the answer, as a line, notes and JSON, the frames
// named as runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/FrameSpans.h"
#include "tools/hashes/FrameHashes.h"

namespace tool::command {

// What was found of frame k.
struct FrameCheck {
    enum Kind { Same, Differs, Missing, Extra, Unreadable } kind = Same;
    std::string detail;        // Differs from an image of another size; Unreadable: why its image cannot be read
    bool atPixel = false;      // Differs from an image at pixel x, y (the first, along the rows from the top)
    std::uint32_t x = 0, y = 0;
    FrameHash hash;            // of the video's frame as pixels, when it has one and hashes are asked for
    bool storedMatch = false;  // its stored bytes match its list's line
    StoredFacts facts;         // of the video's frame, when it has one
};

// What is checked against: the images, the lists' hashes, or nothing.
struct Expected {
    std::vector<std::string> images;
    std::vector<HashList> lists;
    std::vector<FrameHash> hashes;    // the lists' frames, in order
    std::vector<std::size_t> listOf;  // the list of each of them
    bool byImages = false, byHashes = false;
    std::size_t Count(std::size_t frames) const {
        return byImages ? images.size() : byHashes ? hashes.size() : frames;
    }
};

// The video's facts that the answer needs.
struct VideoFacts {
    std::string name;
    std::size_t frames = 0;
    std::size_t packedBytes = 0, storedBytes = 0;
};

struct VerifyAnswer {
    bool pass = false;
    std::string line;                // PASS or FAIL
    std::vector<std::string> notes;  // what the pixels do not show
    std::string json;                // the same as one object
    std::string tasks;               // the tasks to render again, with --rerender
};

// The answer for `checks` against `expected`; a list's frames that match
// only as stored rows are counted as matching when that is the list's form.
// `perTask` > 0: the tasks of that many frames each to render again.
VerifyAnswer Conclude(const VideoFacts& video, std::vector<FrameCheck>& checks, const Expected& expected,
                      std::size_t perTask);
// The answer for a video whose structure is not consistent.
VerifyAnswer Inconsistent(const std::string& video, const std::string& problem);
// The answer of a structure check whose frames were hashed.
VerifyAnswer Listed(const VideoFacts& video);

}  // namespace tool::command
