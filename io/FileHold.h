// One writer per file, and no writer while a join reads it. A file is
// opened with a hold that lets other processes read it but not write it,
// truncate it or take a hold of their own, until it is closed or its
// process ends; a reader's hold (a join's part) lets others read and hold
// it for reading, and keeps writers away.
//
// The hold is an advisory lock that every program of this project takes and
// tests for, of two kinds side by side, so that each system sees it:
//   - on Linux, flock on the whole file (exclusive for a writer, shared for
//     a reader), as earlier versions took it;
//   - everywhere, a record lock on a byte far past any file's data (an open
//     file description's lock on Linux, LockFileEx on Windows), which Wine
//     and Samba map to POSIX record locks: a Windows export under Wine, or
//     on a share, and a Linux tool see each other's holds. A writer locks a
//     second byte that names what it is (an export, a repair, a join), so
//     that a refusal can say who holds the file.
// On Windows the share mode of the handle holds the file too, which the
// system enforces on every process.
#pragma once

#include "io/SystemFile.h"

namespace io {

enum class HoldMode {
    Create,   // created if missing, emptied once the hold is taken ("wb")
    CreateAndRead,  // the same, and read back too ("w+b"): a join's new file
    Update,   // an existing file, read and written in place ("r+b")
    Read,     // an existing file, read ("rb") and held against writers
    Shared,   // an existing file, read without a hold, every other process's
              // access allowed: the reader of a probe or an examination
};

// Whether `mode` makes a file that is not there.
inline bool Creates(HoldMode mode) { return mode == HoldMode::Create || mode == HoldMode::CreateAndRead; }

// Who holds a file.
enum class Holder {
    None,
    Export,       // a running export: the module, for a script or the tool
    Repair,       // a running repair
    Join,         // a running join that writes it
    JoinReading,  // a running join that reads it
    Program,      // another program that has it open without sharing it (Windows), or an earlier version's writer
};

// How an open went.
enum class HoldOutcome {
    Held,         // the file is open (and held, but Shared)
    Busy,         // another holds it (`holder` says who): nothing was changed; Shared: only where another
                  // program has it open without sharing it (Windows)
    Denied,       // no right to open it so (a read-only file or folder)
    Missing,      // no such file, or no such folder for it
    LinkLoop,     // an existing file's name is a loop of links
    Directory,    // an existing file's name is a folder's
    NotRegular,   // an existing file's name is neither a file's nor a folder's (a device, a pipe)
    Unconfirmed,  // made, but the device did not confirm its name: it was removed again
    Failed,       // any other reason
};

// An open's handle, how the open went, and who holds the file when it is Busy.
struct HeldHandle {
    CSystemHandle file;          // none unless Held; closing it ends the hold
    HoldOutcome outcome = HoldOutcome::Failed;
    bool created = false;        // a mode that creates made a new file
    Holder holder = Holder::None;
};

// Opens `path` (the platform's narrow encoding) and takes the hold as `as`:
// a writer (Export, Repair, Join) for Create and Update, JoinReading for
// Read, none for Shared. Programs open files through CFile (File.h), which
// checks first what an existing file's name names.
HeldHandle OpenHeld(const char* path, HoldMode mode, Holder as = Holder::Export);

// Who holds `path` now; None also for a file that is not there. On Windows
// a reader's hold is a share mode that keeps writers away without naming
// itself: writers meet it as another program, and this answers None.
Holder HolderOf(const char* path);

// Whether `holder` keeps a writer away: anyone; a reader away: a writer.
inline bool Writes(Holder holder) { return holder != Holder::None && holder != Holder::JoinReading; }

}  // namespace io
