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

#include "examine/AviExamine.h"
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

// How an input's file is no longer the one examined.
enum class Change { None, Replaced, Gone, Rewritten };

// Why a join stopped, as facts about the file that it names, and what
// became of the file it writes; the tool says them.
struct Stop {
    enum class Cause {
        None,
        Held,            // `file` is held by `holder`
        Unopened,        // `file` could not be opened to be read: `opened`
        NotFinished,     // `file` is not a finished export: `examination`
        OtherStream,     // `file` is of another size or rate (`plan`) than FIRST (`firstPlan`)
        TooLarge,        // the joined video of `frames` frames of `firstPlan` is larger than an export can be
        NoRoomInHeader,  // FIRST's header has no room for the `frames` joined frames
        Changed,         // `file` changed while it was joined: `change`
        CannotRead,      // `file` could not be opened again to be read: `opened`, `holder`
        CannotWrite,     // `file` refused a write: `error` (0 when the system did not say)
        Unconfirmed,     // a sync or the close of `file` failed
        CannotHold,      // `file` could not be opened to be written: `opened`, `holder`; `inPlace` for FIRST
        NoRoom,          // the room check refused
    };
    // What became of the file that the join writes.
    enum class Left {
        Untold,          // the cause says all
        NothingChanged,  // nothing was written
        AsItWas,         // FIRST was put back as it was
        RepairIt,        // FIRST keeps every frame it had and those joined before; a repair finishes it
        JoinNotKept,     // FIRST's name was renamed over or away: nothing of the join stays under it
        NothingKept,     // OUT was removed
    };
    Cause cause = Cause::None;
    std::string file;
    std::string first;  // FIRST's name
    io::HoldOutcome opened = io::HoldOutcome::Held;
    io::Holder holder = io::Holder::None;
    examine::Examination examination;
    avi::StreamPlan plan{}, firstPlan{};
    std::uint64_t frames = 0;
    Change change = Change::None;
    int error = 0;
    bool inPlace = false;
    Left left = Left::Untold;
};

// Reads `file` as an input; none, with why in `stop`, for a file that is
// not a finished export of this module.
std::optional<Input> Finished(CByteSource& file, const std::string& name, Stop& stop);

// The joined stream.
struct Joining {
    avi::StreamPlan stream;
    std::uint32_t total = 0;  // frames of all inputs
    bool inPlace = false;     // the first input's frames stay where they are in it
};

// The joined stream of `first` and `parts`, or none, with why in `stop`,
// when they cannot be one stream (another size or rate, too many frames).
std::optional<Joining> Plan(const Input& first, const std::vector<Input>& parts, Stop& stop);

struct Result {
    bool ok = false;
    bool changed = false;  // something was written
    Stop stop;             // when not ok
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
    Stop stop;                        // when not ok
    std::optional<Joining> joining;   // when ok
    // A sync or the close of the file written failed: what it holds on the
    // device is not known (into OUT: it was removed).
    bool unconfirmed = false;
};

// Asked, once the join is planned and before anything is written, whether
// the disk can take the `bytes` that the join adds to it (the whole joined
// video, or what an in-place join appends); false refuses the join.
using RoomCheck = std::function<bool(std::uint64_t bytes)>;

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
