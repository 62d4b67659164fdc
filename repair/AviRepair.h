// Finishing an export that the module began but could not close (a host
// killed, a machine switched off): every whole frame is kept, a cut-short
// last frame and whatever follows it are dropped, and the file gets what the
// close would have written. The result is byte for byte the file the module
// writes when the same frames are added and the stream is then closed.
//
// Asked to, it also keeps what a damaged file still holds (a salvage: the
// whole frames before the first damage), and keeps only the frames that a
// list of frame hashes proves, in order (a frame of zeros that a power cut
// left inside a file looks like black pixels to everything but its hash).
//
// What the file is, the examination says (examine/); what the close writes,
// the module's own layout code writes, into a sink that changes the file
// only where it differs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "examine/AviExamine.h"
#include "format/AviFile.h"
#include "io/PatchTarget.h"

namespace repair {

// How frame k of a file stands against its line in a list of frame hashes.
enum class Proof { Matches, Differs, NoLine };

// Frame k's pixels, stored in `file` at `data` as `plan`'s layout stores
// them, against its line.
using FrameProof =
    std::function<Proof(const avi::StreamPlan& plan, std::uint32_t k, CByteSource& file, std::uint64_t data)>;

// The first frame that a list did not prove, and why.
struct Unproven {
    std::uint32_t frame = 0;
    std::uint64_t at = 0;  // its chunk head
    Proof proof = Proof::Differs;
};

// What a salvage or a repair against a list removes of a file, told before
// it is removed.
struct Removal {
    std::uint64_t from = 0;  // the file is cut here
    std::uint64_t bytes = 0;
    std::uint32_t firstFrame = 0;  // the places of the frames among them, which the file reaches
    std::uint32_t frames = 0;
    std::optional<examine::Damage> damage;  // the damage that ends the frames kept, or
    std::optional<Unproven> unproven;       // the frame not proven that ends them
};

struct Options {
    bool salvage = false;   // a damaged file keeps the whole frames before its damage
    FrameProof proof;       // set: only the frames proven, from the first on, are kept (of a damaged file too)
    std::function<void(const Removal&)> removing;  // told before a salvage or a proof cuts a file
};

// What a repair did, as facts; the tool says them.
enum class Said {
    Repaired,         // `frames` kept; against a list, `unproven` (when set) ends them
    Salvaged,         // the same of a damaged file
    NothingToRepair,  // a finished file; against a list, its `frames` all proven
    NotRepairable,    // `examination` says why; a Damaged one was refused, `salvageable` frames before its damage
    Held,             // `holder` holds the file
    Unopened,         // the file could not be opened: `opened`, and `holder` when Busy
    ReadOnly,         // the file may only be read
    NotWritable,      // the file cannot be opened for writing
    CannotWrite,      // a write failed: `error` (0: the system did not say); no frame was lost
    Unconfirmed,      // a sync or the close failed (see `unconfirmed`)
};

struct Result {
    bool ok = false;       // repaired, or nothing to repair
    bool changed = false;  // the file was written to
    std::uint32_t frames = 0;
    Said said = Said::NotRepairable;
    examine::Examination examination;  // NotRepairable
    io::Holder holder = io::Holder::None;
    io::HoldOutcome opened = io::HoldOutcome::Held;  // Unopened
    int error = 0;                                   // CannotWrite: the C library's error number
    bool proven = false;                             // the frames kept were proven against a list
    std::optional<Unproven> unproven;
    // A sync or the close failed: what the file holds on the device is not
    // known, and no later repair's answer can say.
    bool unconfirmed = false;
    // Refused as damaged: the whole frames before the damage, which a
    // salvage keeps.
    std::uint32_t salvageable = 0;
    bool damaged = false;
};

// Repairs `file` in place, then syncs it. The writes come in an order that
// a second repair (with the same options) can always finish: a repair
// stopped after any of them, or by a power cut, loses no frame that it keeps.
Result Repair(CPatchTarget& file, const Options& options = {});
// Repairs the file in place, holding it as its one writer meanwhile.
Result Repair(const std::string& path, const Options& options = {});

}  // namespace repair
