/*
 * Turns the enums, error numbers and facts that opening, examining, repairing and joining report
 * into sentences. Failures to open go through one table, UnopenedWords, whose flags let the same
 * words follow a file's name or "cannot read FILE: ". NotRepairable builds on that table and on
 * Damage, and both RepairAnswer and the join's StopText use NotRepairable, so words changed low
 * down change in several answers. JoinStopped then adds what became of the output to StopText's
 * reason.
 */
#include "tools/words/FileCauses.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/words/Words.h"

namespace tool::words {

namespace {

// Why a file could not be opened, and whether the words after "cannot read
// FILE: " take "it" first ("it is a directory") or not ("no such file").
struct OpenedWords {
    std::string text;
    bool colon = false;
    bool takesIt = true;
};

OpenedWords UnopenedWords(io::HoldOutcome outcome, io::Holder holder) {
    switch (outcome) {
        case io::HoldOutcome::LinkLoop: return {"is a loop of links"};
        case io::HoldOutcome::Missing: return {"no such file", true, false};
        case io::HoldOutcome::Directory: return {"is a directory"};
        case io::HoldOutcome::NotRegular: return {"is not a regular file"};
        case io::HoldOutcome::Busy: return {Held(holder)};
        case io::HoldOutcome::Denied: return {"is not readable: permission denied"};
        default: return {"cannot be opened", false, false};
    }
}

// What lies where the damage is.
std::string PieceText(const examine::Damage& d) {
    using examine::Piece;
    switch (d.piece) {
        case Piece::RiffHeads: return "the head of RIFF " + std::to_string(d.number);
        case Piece::ChunkHead: return "frame " + std::to_string(d.number) + "'s chunk head";
        case Piece::RiffIndexes: return "the indexes of RIFF " + std::to_string(d.number);
        case Piece::LastIndexes: return d.odml ? "the last RIFF's indexes" : "the index idx1";
        case Piece::RiffSize: return "the RIFF size";
        case Piece::TotalFrames: return "avih.dwTotalFrames";
        case Piece::Length: return "strh.dwLength";
        case Piece::MoviSize: return "the movi list's size";
        case Piece::SuperIndex: return "the super index";
        case Piece::GrandFrames: return "dmlh.dwGrandFrames";
        case Piece::Header:
        case Piece::AfterTheExport: break;
    }
    // Damage answers AfterTheExport before it calls here, so from there this text serves Header.
    return "the header";
}

// "cannot be written (is the disk full?)", "cannot be written: the disk is full".
std::string CannotBeWritten(int error) {
    // With an error of 0 there is no number to explain, so the full disk is put as a question;
    // ENOSPC states it as a fact.
    return error == 0 ? "cannot be written (is the disk full?)" : "cannot be written: " + ErrorText(error);
}

constexpr const char* kNotConfirmed = "cannot be written: the device did not confirm saving it";

// "6 whole frames kept", with what proved them.
std::string KeptText(const repair::Result& r, const std::string& list) {
    // Grows in steps and stops where the facts stop: the count, the list that proved the frames,
    // then the frame that was not proven. With all three: "6 whole frames kept, each proven by
    // x.md5; frame 6 (at byte 55568) differs from its line".
    std::string text = WholeFrames(r.frames) + " kept";
    if (!r.proven) return text;
    text += ", each proven by " + list;
    if (!r.unproven) return text;
    return text + "; frame " + std::to_string(r.unproven->frame) + " (at byte " + std::to_string(r.unproven->at) +
           ") " + (r.unproven->proof == repair::Proof::NoLine ? "has no line in it" : "differs from its line");
}

// "640x480 at 25 fps"; with the frame's duration too where the rates would
// read the same.
std::string Geometry(const avi::StreamPlan& plan, bool exact = false) {
    char rate[64];
    // The rate is 1e6 divided by the frame's duration, at four significant digits: 40000
    // microseconds read "25 fps", while 33366 and 33367 both read "29.97 fps".
    std::snprintf(rate, sizeof rate, "%.4g fps", 1e6 / plan.microSecPerFrame);
    std::string text = std::to_string(plan.nx) + "x" + std::to_string(plan.ny) + " at " + rate;
    return exact ? text + " (" + std::to_string(plan.microSecPerFrame) + " microseconds a frame)" : text;
}

std::string ChangedText(const std::string& file, join::Change change) {
    switch (change) {
        case join::Change::Replaced: return file + " was replaced while it was joined (another file was put in its place)";
        case join::Change::Gone: return file + " was renamed or removed while it was joined";
        case join::Change::Rewritten:
        case join::Change::None: break;
    }
    return file + " changed while it was joined";
}

// The file that a join could not open to write: FIRST in place, or OUT.
std::string CannotHoldText(const join::Stop& s) {
    switch (s.opened) {
        case io::HoldOutcome::Denied:
            // In place, the advice can offer -o OUT as a way round FIRST; otherwise the file is
            // already that OUT and the plain reason has to do.
            return s.inPlace ? s.file + " is read-only: make it writable, or give -o OUT for a new file"
                             : CannotWrite(s.file, "permission denied");
        case io::HoldOutcome::Missing: return s.inPlace ? s.file + ": no such folder" : CannotWrite(s.file, "no such folder");
        case io::HoldOutcome::NotRegular:
            if (s.inPlace) return s.file + " is not a regular file";
            break;
        default: break;
    }
    return s.inPlace ? s.file + " cannot be opened for writing" : CannotWrite(s.file);
}

// Why a join stopped, without what became of the file it writes.
std::string StopText(const join::Stop& s) {
    using Cause = join::Stop::Cause;
    switch (s.cause) {
        case Cause::Held: return s.file + " " + Held(s.holder) + ": " + OnceEnded(s.holder, "join it once");
        case Cause::Unopened: return Unopened(s.opened).Of(s.file);
        case Cause::NotFinished:
            // CutShort is the state for which the user is sent to repair; other states get
            // NotRepairable's reason instead of that advice.
            if (s.examination.state == examine::State::CutShort)
                return s.file + " is an unfinished export (" + WholeFrames(s.examination.wholeFrames) +
                       "): repair it first";
            return NotRepairable(s.examination).Of(s.file);
        case Cause::OtherStream: {
            // When the two short texts are equal, rounding may have hidden the difference, so both
            // sides get their microseconds: 33366 against 33367 would otherwise read "29.97 fps"
            // twice.
            const bool exact = Geometry(s.plan) == Geometry(s.firstPlan);
            return s.file + " is " + Geometry(s.plan, exact) + ", " + s.first + " is " + Geometry(s.firstPlan, exact) +
                   ": only videos of one size and rate join";
        }
        case Cause::TooLarge:
            return "the joined video of " + std::to_string(s.frames) + " frames of " + Geometry(s.firstPlan) +
                   " is larger than an export can be";
        case Cause::NoRoomInHeader:
            return "the joined video of " + std::to_string(s.frames) + " frames needs a larger header than " + s.file +
                   " has: give -o OUT to write it to a new file";
        case Cause::Changed: return ChangedText(s.file, s.change);
        case Cause::CannotRead: return CannotRead(s.file, "it " + UnopenedWords(s.opened, s.holder).text);
        case Cause::CannotWrite: return s.file + " " + CannotBeWritten(s.error);
        case Cause::Unconfirmed: return s.file + " " + kNotConfirmed;
        case Cause::CannotHold: return CannotHoldText(s);
        case Cause::NoRoom:
        case Cause::None: break;
    }
    return {};
}

}  // namespace

std::string ErrorText(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOSPC: return kDiskFull;
#if defined(EDQUOT)
        case EDQUOT: return "the disk quota is used up";
#endif
        case EROFS: return "the file system is read-only";
        case EISDIR: return "it is a folder";
        case ENOTDIR: return "a part of its path is not a folder";
        case EFBIG: return "the file would be larger than the system allows";
        case EIO: return "the device reported an error";
        case EBUSY:
#if defined(ETXTBSY)
        case ETXTBSY:
#endif
            return "it is used by another program";
        // The text is copied into the returned string at once, so a later strerror call cannot
        // alter it.
        default: return std::strerror(error);
    }
}

AfterName Unopened(io::HoldOutcome outcome, io::Holder holder) {
    const OpenedWords words = UnopenedWords(outcome, holder);
    // takesIt is dropped here because the file's name is the subject: "x.avi is a directory",
    // "x.avi: no such file".
    return {words.text, words.colon};
}

std::string ItIsUnopened(io::HoldOutcome outcome, io::Holder holder) {
    const OpenedWords words = UnopenedWords(outcome, holder);
    // Directory gets "it is a directory", while Missing stays bare, as in "cannot read x.avi: no
    // such file".
    return words.takesIt ? "it " + words.text : words.text;
}

AfterName Unread(const probe::AviReport& report) {
    // Held means that the file did open and the failure came later; the table's default case would
    // wrongly say "cannot be opened".
    if (report.unopened == io::HoldOutcome::Held) return {"cannot be read"};
    return Unopened(report.unopened, report.heldBy);
}

std::string ItIsUnread(const probe::AviReport& report) {
    // The same exception as in Unread; without it the two would tell one failure differently.
    if (report.unopened == io::HoldOutcome::Held) return "cannot be read";
    return ItIsUnopened(report.unopened, report.heldBy);
}

std::string Damage(const examine::Damage& d) {
    // Bytes after the end are told by their number as well as their place, so this case leaves
    // before PieceText, which has no words of its own for it.
    if (d.piece == examine::Piece::AfterTheExport)
        return std::to_string(d.bytesAfter) + " bytes after the end of its export (from byte " + std::to_string(d.at) +
               ")";
    return "damaged at byte " + std::to_string(d.at) + " (" + PieceText(d) + ")";
}

AfterName NotRepairable(const examine::Examination& found) {
    const examine::Reason& r = found.reason;
    switch (r.cause) {
        // No holder is passed: a held file has its own cause below, which reads found.holder.
        case examine::Cause::Unopened: return Unopened(r.opened);
        case examine::Cause::Unreadable: return {"cannot be read"};
        case examine::Cause::Empty: return {"is empty"};
        case examine::Cause::NotAvi: return {"is not an AVI file"};
        case examine::Cause::HeaderCut:
            if (r.headerBytes)
                return {"ends inside its header (" + std::to_string(*r.headerBytes) + " bytes): no frame can be kept"};
            return {"ends inside its header: no frame can be kept"};
        case examine::Cause::NotOurs: return {"was not written by Mireltio_AVI: its header is not the module's"};
        case examine::Cause::Damaged:
            // `damage` may be unset, and then the bare word takes its place: "damaged: not an
            // export cut short".
            return {(found.damage ? Damage(*found.damage) : std::string("damaged")) + ": not an export cut short"};
        case examine::Cause::Held: return {Held(found.holder)};
        case examine::Cause::None: break;
    }
    return {};
}

// Repaired, Salvaged and NothingToRepair set the colon, as in "x.avi: repaired: 6 whole frames
// kept"; Unopened and NotRepairable bring their own flag, and the others run on from the name.
// When r.proven is set, `list` must not be empty, since the sentence names it.
AfterName RepairAnswer(const repair::Result& r, const std::string& list) {
    using repair::Said;
    switch (r.said) {
        case Said::Repaired: return {"repaired: " + KeptText(r, list), true};
        case Said::Salvaged: return {"salvaged: " + KeptText(r, list), true};
        case Said::NothingToRepair: {
            if (!r.proven) return {"nothing to repair", true};
            // The verb follows the count: "its 1 frame matches x.md5", "its 6 frames match x.md5".
            return {"nothing to repair: its " + Frames(r.frames) + (r.frames == 1 ? " matches " : " match ") + list, true};
        }
        case Said::NotRepairable: {
            AfterName why = NotRepairable(r.examination);
            if (r.damaged) why.text += "; nothing changed";
            return why;
        }
        case Said::Held: return {Held(r.holder) + ": " + OnceEnded(r.holder, "repair it after")};
        case Said::Unopened: return Unopened(r.opened, r.holder);
        case Said::ReadOnly: return {"is read-only: make it writable, then repair it"};
        case Said::NotWritable: return {"cannot be opened for writing"};
        case Said::CannotWrite: return {CannotBeWritten(r.error) + "; no frame was lost, repair it again"};
        case Said::Unconfirmed: break;
    }
    return {kNotConfirmed};
}

std::string JoinStopped(const join::Stop& s) {
    const std::string text = StopText(s);
    using Left = join::Stop::Left;
    // StopText may name a PART, while the endings that name a file name `first`, so one line can
    // speak of two files.
    switch (s.left) {
        case Left::NothingChanged: return text + "; nothing changed";
        case Left::AsItWas: return text + ": " + AsItWas(s.first);
        case Left::RepairIt: return text + ": repair " + s.first + "; it keeps every frame it had and those joined before this";
        case Left::JoinNotKept: return text + "; nothing of the join was kept";
        case Left::NothingKept: return text + "; nothing was kept";
        // Untold leaves the reason without an ending.
        case Left::Untold: break;
    }
    return text;
}

}  // namespace tool::words
