// Finishing an export that the module began but could not close (a host
// killed, a machine switched off): every whole frame is kept, a cut-short
// last frame and whatever follows it are dropped, and the file gets what the
// close would have written. The result is byte for byte the file the module
// writes when the same frames are added and the stream is then closed.
//
// What the file should hold is never described here: the module's own
// layout code writes it, into sinks that compare it with the file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace repair {

enum class State {
    Complete,   // a finished file of this module: nothing to repair
    CutShort,   // begun by this module and not finished: repair restores it
    HeaderCut,  // ends inside its header: no frame can be kept
    NotOurs,    // not a file that this module began, or not readable
};

struct Examination {
    State state = State::NotOurs;
    std::uint32_t wholeFrames = 0;  // the frames that the file keeps, repaired
    std::string reason;             // for HeaderCut and NotOurs
};

// What the file is, without changing a byte of it.
Examination Examine(const std::string& path);

struct Result {
    bool ok = false;       // repaired, or nothing to repair
    bool changed = false;  // the file was written to
    std::uint32_t frames = 0;
    std::string message;   // one line, without the file's name
};

// For tests: the repair stops as if its process died after `writes` of its
// writes, with half of the next one done when `halfOfNext`.
struct Interruption {
    std::size_t writes = 0;
    bool halfOfNext = false;
};

// Repairs the file in place. Its writes come in an order that a second
// repair can always finish: a stopped repair loses no frame.
Result Repair(const std::string& path, std::optional<Interruption> stop = std::nullopt);

}  // namespace repair
