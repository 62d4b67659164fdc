/*
 * Builds the sentences and parts of sentences that several commands share, by joining text around
 * a few small pieces. Noun feeds the counted forms, Held and HolderNoun supply the words about a
 * hold and the advice to wait for its end, and ShellWord quotes the names in the commands shown to
 * the user.
 */
#include "tools/words/Words.h"

#include "tools/text/Printable.h"

namespace tool::words {

// The plural is a plain added s, so `noun` has to be one that takes it. A count of 0 takes the
// plural: "0 frames".
std::string Noun(std::uint64_t count, const char* noun) { return std::string(noun) + (count == 1 ? "" : "s"); }

std::string Counted(std::uint64_t count, const char* noun) { return std::to_string(count) + " " + Noun(count, noun); }

std::string Frames(std::uint64_t frames) { return Counted(frames, "frame"); }

std::string WholeFrames(std::uint64_t frames) { return Counted(frames, "whole frame"); }

const char* ItOrThem(std::uint64_t count) { return count == 1 ? "it" : "them"; }

namespace {

// What another program's hold means, in words that follow a file's name.
constexpr const char* kHeldElsewhere = "is open in another program, which does not share it";

}  // namespace

std::string Held(io::Holder holder) {
    switch (holder) {
        case io::Holder::Repair: return "is being repaired";
        case io::Holder::Join: return "is being written by a running join";
        case io::Holder::JoinReading: return "is being read by a running join";
        // Outside Windows this case has no words of its own and falls through to the export's.
        case io::Holder::Program:
#if defined(_WIN32)
            // A join's reading shares only reading, as a player does, and
            // names itself by no lock; an earlier version's export took none.
            return std::string(kHeldElsewhere) +
                   " (on Windows a running join that reads it, or an export of an earlier version, cannot be told "
                   "from such a program)";
#endif
        case io::Holder::Export:
        case io::Holder::None: break;
    }
    return "is still being written by a running export";
}

// The qualified call keeps the lookup out of namespace io, which the type of `holder` would
// otherwise bring in.
std::string ItIsHeld(io::Holder holder) { return "it " + words::Held(holder); }

// Leaves out the note in parentheses that Held adds on Windows.
std::string ItIsOpenElsewhere() { return std::string("it ") + kHeldElsewhere; }

std::string HolderNoun(io::Holder holder) {
    switch (holder) {
        case io::Holder::Repair: return "that repair";
        case io::Holder::Join:
        case io::Holder::JoinReading: return "that join";
#if defined(_WIN32)
        // Has to follow the same platform split as Held; otherwise "is still being written by a
        // running export" would be paired with "that program".
        case io::Holder::Program: return "that program";
#endif
        default: return "that export";
    }
}

std::string OnceEnded(io::Holder holder, const char* action) {
    return std::string(action) + " " + words::HolderNoun(holder) + " has ended";
}

std::string CannotRead(const std::string& file, const std::string& why) {
    // An empty `why` drops the colon too, so the line does not end in ": ".
    return "cannot read " + file + (why.empty() ? std::string() : ": " + why);
}

std::string CannotWrite(const std::string& file, const std::string& why) {
    return "cannot write " + file + (why.empty() ? std::string() : ": " + why);
}

std::string CannotReadFrame(std::uint64_t k, const std::string& video) {
    return "cannot read frame " + std::to_string(k) + " of " + video;
}

// A const at namespace scope is local to its file unless it was declared extern; the declarations
// in Words.h give these external linkage, so that include has to stay.
const char* const kDiskFull = "the disk is full";
const char* const kPermissionDenied = "permission denied";
const char* const kSystemRefused = "the system refused it";
const char* const kReadOnlyDisk = "the disk is read-only";
const char* const kReadOnlyFile = "it is read-only: make it writable first (-y does not write over a read-only file)";

std::string OutOfMemoryFor(std::uint64_t width, std::uint64_t height) {
    return "out of memory for frames of " + std::to_string(width) + "x" + std::to_string(height);
}

std::string AsItWas(const std::string& file) { return file + " is as it was"; }

std::string UnconfirmedKept(const std::string& file) {
    return "the device did not confirm saving " + file + ": what " + file + " holds on the device is not known; "
           "export it again, or after the machine restarts verify it against its images or its hash list";
}

std::string UnconfirmedRemoved(const std::string& file, const std::string& asItWas) {
    // `asItWas` is another file than the removed one. For new.avi and old.avi: "the device did not
    // confirm saving new.avi, so it was removed; old.avi is as it was; check the device before
    // writing it again".
    return "the device did not confirm saving " + file + ", so it was removed" +
           (asItWas.empty() ? std::string() : "; " + AsItWas(asItWas)) + "; check the device before writing it again";
}

const char* const kJoinNeedsParts = "join needs FIRST and at least one PART";

std::string HashesAreMd5(const std::string& file) { return "--hashes and --md5 name the same file, " + file; }

// ShellWord keeps a name with spaces one argument when the line is pasted: on Linux, mireltio-avi
// repair 'my film.avi'.
std::string RepairCommand(const std::string& file) { return "mireltio-avi repair " + ShellWord(file); }

std::string SalvageCommand(const std::string& file) { return "mireltio-avi repair --salvage " + ShellWord(file); }

}  // namespace tool::words
