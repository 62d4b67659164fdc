// What a file is to this module: its finished export of some stream, one
// that an interruption cut short (and how far its frames reach), or not one
// of its files (another writer's, damaged, cut inside its header). The
// module's own layout code is run against the file, never a description of
// the format of its own: the tool's guard of its outputs, the probe's
// verdict, the repair and the join all ask here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/AviFile.h"
#include "io/FileHold.h"
#include "io/ByteSource.h"

namespace examine {

enum class State {
    Complete,      // a finished file of this module: nothing to repair
    CutShort,      // begun by this module and not finished: repair restores it
    HeaderCut,     // ends inside its header: no frame can be kept
    NotOurs,       // not a file that this module began, or not readable
    Damaged,       // begun by this module, but changed where no interruption changes a file
    BeingWritten,  // another holds it (a running export, a program that shares nothing of it): nothing may be
                   // changed yet, nor can it be judged
};

// Why a file is not one to repair or join, as facts; the tool says them.
enum class Cause {
    None,        // a file of this module (Complete, CutShort)
    Unopened,    // it could not be opened: `opened` says why
    Unreadable,  // its first bytes could not be read
    Empty,
    NotAvi,      // not a RIFF of form "AVI "
    HeaderCut,   // it ends inside its header: `headerBytes`, when fewer than the first 224, says where
    NotOurs,     // its header is not the module's
    Damaged,     // `damage` says where and what
    Held,        // another holds it: `holder` says who
};

struct Reason {
    Cause cause = Cause::None;
    io::HoldOutcome opened = io::HoldOutcome::Held;  // Unopened
    std::optional<std::uint64_t> headerBytes;         // HeaderCut
};

// The piece of a module's export that damage lies in.
enum class Piece {
    Header,         // any other header byte
    RiffSize,       // the first RIFF's size field
    TotalFrames,    // avih.dwTotalFrames
    Length,         // strh.dwLength
    MoviSize,       // the size of AVI 1.0's movi list
    SuperIndex,     // OpenDML's super index
    GrandFrames,    // dmlh.dwGrandFrames
    RiffHeads,      // the heads of further RIFF `number`
    ChunkHead,      // frame `number`'s chunk head
    RiffIndexes,    // the indexes of RIFF `number`
    LastIndexes,    // what the close writes after the frames: idx1, or the last RIFF's indexes
    AfterTheExport, // bytes after the end of a finished export: `bytesAfter` of them from `at` on
};

// Where a damaged file stops being its export.
struct Damage {
    std::uint64_t at = 0;
    Piece piece = Piece::Header;
    std::uint32_t number = 0;      // of the frame or the RIFF
    bool odml = false;             // the export is OpenDML
    std::uint64_t bytesAfter = 0;  // AfterTheExport
};

struct Examination {
    State state = State::NotOurs;
    std::uint32_t wholeFrames = 0;  // the frames that the file keeps, repaired
    Reason reason;                  // for the states that are not repaired
    // For a file begun by this module (Complete, CutShort): a stream plan
    // whose export of those frames is, closed, the file's bytes. For a
    // Damaged one, the plan whose header it has, and as wholeFrames the
    // frames that are whole before the damage.
    std::optional<avi::StreamPlan> plan;
    // For CutShort and Damaged: where the data of the whole frames ends, and
    // the length to cut the file to before the close is written again; none
    // when what follows the frames is a part of what the close writes, which
    // stays.
    std::uint64_t tailStart = 0;
    std::optional<std::uint64_t> cut;
    // For BeingWritten: who holds the file.
    io::Holder holder = io::Holder::None;
    // For Damaged: where the damage was found and what lies there.
    std::optional<Damage> damage;
};

// What the bytes are, without changing one of them.
Examination Examine(CByteSource& file);
// The same for a file, which must not be held by a writer (an export, a
// repair, a join): a file being written is not yet what it will be.
Examination Examine(const std::string& path);

}  // namespace examine
