// The user's words that more than one room of the tool says: counts and
// their plurals, who holds a file, why a file cannot be read or written,
// what became of an output, the commands that go on from a file. Each is
// written once here, so that every command says the same thing the same
// way; the rooms that find a cause pass it here (a count, a holder, an
// errno's words) and never build, compare or patch the sentence themselves.
// A line that one room alone says stays beside the decision that makes it.
#pragma once

#include <cstdint>
#include <string>

#include "io/FileHold.h"

namespace tool::words {

// --- Counts ---
// "1 frame", "2 frames", "3 RIFFs": `noun` in the plural unless the count is one.
std::string Counted(std::uint64_t count, const char* noun);
// `noun` as `count` takes it, without the number: "frame 6", "frames 6 to 9".
std::string Noun(std::uint64_t count, const char* noun);
// "1 frame", "12 frames".
std::string Frames(std::uint64_t frames);
// "1 whole frame", "12 whole frames": the frames that a file keeps.
std::string WholeFrames(std::uint64_t frames);
// What a command keeps of `count` things: "it" or "them".
const char* ItOrThem(std::uint64_t count);

// --- Who holds a file ---
// What a hold means, in words that follow the file's name: "x.avi is still
// being written by a running export".
std::string Held(io::Holder holder);
// The same after "cannot read FILE: " or "cannot write FILE: ": "it is
// still being written by a running export".
std::string ItIsHeld(io::Holder holder);
// Another program's hold as Windows reports it for an open that it refuses,
// after "cannot read FILE: ": "it is open in another program, which does
// not share it".
std::string ItIsOpenElsewhere();
// What holds it, for the advice that follows: "that export".
std::string HolderNoun(io::Holder holder);
// The advice to wait: `action` ("verify it once") and the holder's end:
// "verify it once that export has ended".
std::string OnceEnded(io::Holder holder, const char* action);

// --- Reads and writes ---
// "cannot read x.avi: WHY"; without a reason, "cannot read x.avi".
std::string CannotRead(const std::string& file, const std::string& why = {});
// "cannot write x.avi: WHY"; without a reason, "cannot write x.avi".
std::string CannotWrite(const std::string& file, const std::string& why = {});
// "cannot read frame 7 of x.avi".
std::string CannotReadFrame(std::uint64_t k, const std::string& video);
extern const char* const kDiskFull;           // "the disk is full"
extern const char* const kPermissionDenied;   // "permission denied"
extern const char* const kSystemRefused;      // "the system refused it": a failure whose cause it did not say
extern const char* const kReadOnlyDisk;       // a disk mounted read-only
extern const char* const kReadOnlyFile;       // a file that -y does not write over
// "out of memory for frames of 640x480".
std::string OutOfMemoryFor(std::uint64_t width, std::uint64_t height);

// --- What became of an output ---
// "x.avi is as it was".
std::string AsItWas(const std::string& file);
// What follows a failure when the device did not confirm saving `file`
// (its sync or its close failed): what `file` holds there is not known,
// and what to do; `file` is kept, for a check once the machine restarts.
std::string UnconfirmedKept(const std::string& file);
// The same when `file` was removed for it; `asItWas`, when not empty, is
// the output that stays as it was (a replacement's old file).
std::string UnconfirmedRemoved(const std::string& file, const std::string& asItWas = {});

// --- What a command needs ---
extern const char* const kJoinNeedsParts;  // "join needs FIRST and at least one PART"
// "--hashes and --md5 name the same file, x.md5".
std::string HashesAreMd5(const std::string& file);

// --- The commands that go on from a file ---
// "mireltio-avi repair x.avi": finishes an unfinished export.
std::string RepairCommand(const std::string& file);
// "mireltio-avi repair --salvage x.avi": keeps the whole frames of a damaged
// file before its damage.
std::string SalvageCommand(const std::string& file);

}  // namespace tool::words
