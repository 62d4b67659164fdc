// The user's words for what the rooms below the tool find of a file: why it
// could not be opened, what the examination takes it for and where it is
// damaged, what a repair did and why a join stopped. Those rooms return
// causes (an enum, an errno, facts); each is said here once, so that every
// command says the same thing of the same cause.
#pragma once

#include <cstdint>
#include <string>

#include "examine/AviExamine.h"
#include "io/FileHold.h"
#include "join/AviJoin.h"
#include "probe/AviProbe.h"
#include "repair/AviRepair.h"

namespace tool::words {

// Words that follow a file's name: after a space ("is a directory"), or
// after a colon ("no such file").
struct AfterName {
    std::string text;
    bool colon = false;
    // The file's name, then the words.
    std::string Of(const std::string& file) const { return file + (colon ? ": " : " ") + text; }
};

// What a C library error number (errno) of a file's operation means,
// without the file's name: "the disk is full", "permission denied", or the
// system's own text for the others.
std::string ErrorText(int error);

// Why a file could not be opened to be read, `holder` holding it when Busy.
AfterName Unopened(io::HoldOutcome outcome, io::Holder holder = io::Holder::None);
// The same after "cannot read FILE: ": "it is a directory", "no such file".
std::string ItIsUnopened(io::HoldOutcome outcome, io::Holder holder = io::Holder::None);

// Why the probe could not read a file: as Unopened, or, opened, "cannot be
// read"; and the same after "cannot read FILE: ".
AfterName Unread(const probe::AviReport& report);
std::string ItIsUnread(const probe::AviReport& report);

// Where a damaged file stops being its export: "damaged at byte 55568
// (frame 6's chunk head)", "10 bytes after the end of its export (from byte 4700)".
std::string Damage(const examine::Damage& damage);

// Why the examination takes a file for none to repair or join: not one of
// the module's, cut inside its header, damaged, held, not opened.
AfterName NotRepairable(const examine::Examination& found);

// What a repair did, after the file's name; `list` names the list of
// hashes that the frames were proven against.
AfterName RepairAnswer(const repair::Result& result, const std::string& list = {});

// Why a join stopped, and what became of the file it writes: one line that
// names the file.
std::string JoinStopped(const join::Stop& stop);

}  // namespace tool::words
