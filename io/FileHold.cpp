/*
 * Words the outcome of an open for messages. ReadRefusalText chooses by outcome and leaves Busy to
 * HeldText, which chooses by holder. Both give a predicate starting with a verb, to follow a
 * file's name, while HolderNoun gives a noun for the same holder.
 */
#include "io/FileHold.h"

namespace io {

const char* const kOpenElsewhere = "is open in another program, which does not share it";

std::string HeldText(Holder holder) {
    switch (holder) {
        case Holder::Repair: return "is being repaired";
        case Holder::Join: return "is being written by a running join";
        case Holder::JoinReading: return "is being read by a running join";
        // Only Windows has a text of its own here; elsewhere Program falls through to the export's
        // text below.
        case Holder::Program:
#if defined(_WIN32)
            // A join's reading shares only reading, as a player does, and
            // names itself by no lock; an earlier version's export took none.
            return std::string(kOpenElsewhere) +
                   " (on Windows a running join that reads it, or an export of an earlier version, cannot be told "
                   "from such a program)";
#endif
        case Holder::Export:
        case Holder::None: break;
    }
    // None ends here too, so a caller that knows no holder still gets a full phrase.
    return "is still being written by a running export";
}

std::string HolderNoun(Holder holder) {
    switch (holder) {
        case Holder::Repair: return "that repair";
        case Holder::Join:
        case Holder::JoinReading: return "that join";
#if defined(_WIN32)
        case Holder::Program: return "that program";
#endif
        // Takes Export, None and, off Windows, Program: the same holders that HeldText words as an
        // export, so the two texts agree.
        default: return "that export";
    }
}

std::string ReadRefusalText(HoldOutcome outcome, Holder holder) {
    switch (outcome) {
        case HoldOutcome::LinkLoop: return "is a loop of links";
        case HoldOutcome::Missing: return kNoSuchFile;
        case HoldOutcome::Directory: return "is a directory";
        case HoldOutcome::NotRegular: return "is not a regular file";
        case HoldOutcome::Busy: return HeldText(holder);
        case HoldOutcome::Denied: return "is not readable: permission denied";
        // Failed and Unconfirmed end here, and so would Held, which is no refusal.
        default: return "cannot be opened";
    }
}

}  // namespace io
