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

// Why a file is not one to repair or join, in words that follow its name:
// "x.avi is a directory", "x.avi was not written by Mireltio_AVI: ...", or
// after a colon, "x.avi: no such file".
struct Reason {
    std::string text;
    bool afterColon = false;
    std::string Of(const std::string& name) const { return name + (afterColon ? ": " : " ") + text; }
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
    // For Damaged: the byte where the damage was found, and what it is in
    // words that follow the file's name ("damaged at byte 224 (frame 0's
    // chunk head)"), which the reason goes on from.
    std::optional<std::uint64_t> damagedAt;
    std::string damage;
};

// What the bytes are, without changing one of them.
Examination Examine(CByteSource& file);
// The same for a file, which must not be held by a writer (an export, a
// repair, a join): a file being written is not yet what it will be.
Examination Examine(const std::string& path);

// "1 whole frame", "12 whole frames".
std::string WholeFrames(std::uint64_t frames);

}  // namespace examine
