// Joining finished exports of the module into one: the frames of the first,
// then those of each part, in order. Every frame of these files has the same
// size and the layout is planned from the declared count, so the result is
// byte for byte the module's own export of all those frames: a stream opened
// with the first file's size and rate, declared for as many frames as the
// first was or for the total if that is more, and closed after the last.
//
// The writer's layout code writes everything around the frames, and the
// module's close, made in place, finishes the joined file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/AviFile.h"
#include "io/FileIdentity.h"
#include "io/PatchTarget.h"

namespace join {

// One finished export: its bytes, its name for reports, and the stream plan
// and frame count under which its bytes are the module's export. Without
// bytes, it is a file that the join opens again, held against writers, when
// it comes to copy it, and takes only if it is still the file examined: the
// same identity when it is opened again, after its frames are copied, and
// by its name until the close.
struct Input {
    CByteSource* file = nullptr;  // borrowed; none: the file `name`
    std::string name;
    avi::StreamPlan plan;
    std::uint32_t frames = 0;
    std::optional<io::FileIdentity> identity;  // the file examined; none: bytes with no file to compare
    bool written = false;  // the join writes it (FIRST, in place): only that it is the same file counts
};

// Reads `file` as an input; none, with one line naming it, for a file that
// is not a finished export of this module.
std::optional<Input> Finished(CByteSource& file, const std::string& name, std::string& why);

// The joined stream.
struct Joining {
    avi::StreamPlan stream;
    std::uint32_t total = 0;  // frames of all inputs
    bool inPlace = false;     // the first input's frames stay where they are in it
};

// The joined stream of `first` and `parts`, or none, with one line, when
// they cannot be one stream (another size or rate, too many frames).
std::optional<Joining> Plan(const Input& first, const std::vector<Input>& parts, std::string& why);

struct Result {
    bool ok = false;
    bool changed = false;  // something was written
    std::string message;   // when not ok: one line
    bool unconfirmed = false;  // a sync failed: what the file holds on the device is not known
};

// Appends the parts' frames to `first`, open in `file`, and finishes it;
// `joining.inPlace` must hold. Stopped at any write, it leaves a file that
// the repair finishes with every frame `first` had and none broken; a write
// that fails (a full disk) puts `first` back as it was where it can.
// How far the copy of frames has got: `done` of `total`, after each frame.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

Result AppendInPlace(const Input& first, CPatchTarget& file, const std::vector<Input>& parts,
                     const Joining& joining, const Progress& progress = {});

// Writes the joined video into `out`, an empty file, reading back what it
// wrote for the close. Stopped anywhere, it is an export cut short.
Result WriteJoined(const std::vector<Input>& inputs, CPatchTarget& out, const Joining& joining,
                   const std::string& outName, const Progress& progress = {});

// What a join of files did.
struct Outcome {
    bool ok = false;
    std::string message;              // one line naming the file, when not ok
    std::optional<Joining> joining;   // when ok
    // A sync or the close of the file written failed: what it holds on the
    // device is not known (into OUT: it was removed).
    bool unconfirmed = false;
};

// Asked, once the join is planned and before anything is written, whether
// the disk can take the `bytes` that the join adds to it (the whole joined
// video, or what an in-place join appends); a line refuses the join.
using RoomCheck = std::function<std::string(std::uint64_t bytes)>;

// Joins files: the parts appended to `first` in place, or, with `output`,
// the joined video written there (created, or emptied). The file written is
// held as its one writer meanwhile, as an export holds its file, and every
// file read is held against writers while it is examined and while it is
// copied: one at a time, so that any number of parts can be joined. Between
// the two, and until the close, each must stay the file examined; one that
// was replaced, renamed away or changed meanwhile is refused with its name,
// and nothing of the join is kept (FIRST in place is put back as it was; the
// output goes).
Outcome JoinFiles(const std::string& first, const std::vector<std::string>& parts,
                  const std::optional<std::string>& output, const Progress& progress = {},
                  const RoomCheck& room = {});

}  // namespace join
