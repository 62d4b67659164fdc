#include "tools/outputs/Replacement.h"

#include <system_error>

#include "examine/AviExamine.h"
#include "io/File.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/system/FileSystem.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// "keep.avi" -> "keep.partial.avi": a player still takes it for a video.
fs::path Beside(const fs::path& target) {
    fs::path name = target.stem();
    name += ".partial";
    name += target.extension();
    return target.parent_path() / name;
}

// The new file's name as the user writes it: the output's folder as they
// wrote it, when the new file is there (the output is no link to another
// folder's file); else its full name.
std::string ShownName(const std::string& output, const fs::path& created) {
    const std::string shown = SplitFolder(output).first + io::NarrowPath(created.filename());
    std::error_code failure;
    return fs::equivalent(io::NativePath(shown), created, failure) ? shown : io::NarrowPath(created);
}

std::string HoldProblem(const std::string& output, const CFile::Refusal& refusal) {
    switch (refusal.outcome) {
        case io::HoldOutcome::Busy: return words::CannotWrite(output, words::ItIsHeld(refusal.holder));
        case io::HoldOutcome::Denied: return words::CannotWrite(output, words::kPermissionDenied);
        default: return words::CannotWrite(output);
    }
}

// Whether a file found beside an output is one that the tool may write
// over as its own: nothing, or what a replacement of an earlier run left (a
// video begun by the module, or a list of hashes).
bool LeftByAReplacement(const fs::path& partial) {
    std::error_code failure;
    if (fs::file_size(partial, failure) == 0 && !failure) return true;
    const examine::Examination found = examine::Examine(io::NarrowPath(partial));
    return found.state != examine::State::NotOurs || IsHashFile(io::NarrowPath(partial));
}

}  // namespace

std::string PartialOf(const std::string& output) {
    std::error_code failure;
    return io::NarrowPath(Beside(replace::Target(io::NativePath(output), failure)));
}

bool CReplacement::HoldOutput(std::string& error) {
    // Held as its one writer until it is replaced: an export that starts on
    // it meanwhile is refused, as it would be by an export of our own.
    CFile::Refusal refusal;
    m_pHold = CFile::Open(m_output, io::HoldMode::Update, io::Holder::Export, &refusal);
    if (!m_pHold) return error = HoldProblem(m_output, refusal), false;
    return true;
}

bool CReplacement::TakePartial(std::string& error) {
    std::error_code failure;
    m_target = replace::Target(io::NativePath(m_output), failure);
    if (failure) return error = words::CannotWrite(m_output, failure.message()), false;
    m_new = Beside(m_target);
    const std::string where = " (a new video is written there and takes the place of " + m_output + " once finished)";
    bool exists = false;
    std::string why;
    const bool made = replace::CreateNew(m_new, exists, why);
    m_partial = ShownName(m_output, m_new);  // as the user would write it, once it is there
    if (!made) {
        if (!exists) return error = words::CannotWrite(m_partial, why + where), false;
        // What an earlier run left is written over; anything else is the user's.
        if (const io::Holder holder = io::HolderOf(io::NarrowPath(m_new).c_str()); holder != io::Holder::None)
            return error = words::CannotWrite(m_partial, words::ItIsHeld(holder) + where), false;
        if (!LeftByAReplacement(m_new))
            return error = words::CannotWrite(m_partial, "it is not a file of this tool, move it away" + where), false;
    }
    // Its name is on the device before anything is promised in it.
    if (!io::SyncFolderOf(io::NarrowPath(m_new).c_str())) {
        fs::remove(m_new, failure);
        return error = words::UnconfirmedRemoved(m_partial, m_output), false;
    }
    m_path = m_partial;
    m_replacing = true;
    return true;
}

std::unique_ptr<CReplacement> CReplacement::Begin(const std::string& output, std::string& error) {
    std::unique_ptr<CReplacement> r(new CReplacement);
    r->m_output = r->m_path = output;
    std::error_code failure;
    const fs::path named = io::NativePath(output);
    if (output.empty() || !fs::is_regular_file(named, failure) || fs::file_size(named, failure) == 0 || failure) {
        r->m_target = replace::Target(named, failure);
        r->m_new = failure ? fs::path() : Beside(r->m_target);
        return r;
    }
    if (!r->HoldOutput(error) || !r->TakePartial(error)) return nullptr;
    return r;
}

std::unique_ptr<CReplacement> CReplacement::Continue(const std::string& output, std::string& error) {
    std::unique_ptr<CReplacement> r(new CReplacement);
    r->m_output = output;
    std::error_code failure;
    const fs::path named = io::NativePath(output);
    if (fs::is_regular_file(named, failure) && !r->HoldOutput(error)) return nullptr;
    r->m_target = replace::Target(named, failure);
    if (failure) return error = words::CannotWrite(output, failure.message()), nullptr;
    r->m_new = Beside(r->m_target);
    r->m_partial = ShownName(output, r->m_new);
    r->m_path = r->m_partial;
    r->m_replacing = true;
    return r;
}

CReplacement::~CReplacement() = default;

bool CReplacement::Finish(std::string& error) {
    if (!m_replacing) {
        // What an earlier replacement of this output left beside it is done with.
        std::error_code failure;
        if (!m_new.empty() && fs::is_regular_file(m_new, failure) && LeftByAReplacement(m_new) &&
            io::HolderOf(io::NarrowPath(m_new).c_str()) == io::Holder::None)
            fs::remove(m_new, failure);
        return true;
    }
    replace::TakeModeOf(m_new, m_target);
    if (replace::kReleaseBeforeReplace && m_pHold) {
        m_pHold.reset();
    }
    std::string why;
    switch (replace::PutInPlace(m_new, m_target, why)) {
        case replace::Moved::Done: break;
        case replace::Moved::Not:
            error = "cannot put " + m_partial + " in the place of " + m_output + ": " + why + "; " +
                    words::AsItWas(m_output) + ", and " + m_partial + " holds the new video, a whole one: rename it to " +
                    m_output + " to keep it";
            return false;
        case replace::Moved::Unconfirmed: error = words::UnconfirmedKept(m_output); return false;
    }
    m_replacing = false;
    m_path = m_output;
    return true;
}

std::string CReplacement::GoOn(const std::string& how) const {
    if (!m_replacing) return how + " and join";
    return how + " into REST, then mireltio-avi join -y -o " + ShellWord(m_output) + " " + ShellWord(m_partial) +
           " REST; or rename " + m_partial + " to " + m_output + " to keep it";
}

std::string CReplacement::Unfinished() {
    const examine::Examination left = examine::Examine(m_path);
    const std::string shown = m_replacing ? m_partial : m_path;
    const std::string keep = m_replacing ? ": rename it to " + m_output + " to keep them" : std::string();
    std::string holds;
    if (left.state == examine::State::Complete && left.wholeFrames > 0)
        holds = shown + " holds the " + words::Frames(left.wholeFrames) + " exported before, a whole video" + keep;
    if (left.state == examine::State::CutShort)
        holds = shown + " holds " + words::WholeFrames(left.wholeFrames) + ": " + words::RepairCommand(shown) +
                " finishes it" + (m_replacing ? ", then rename it to " + m_output : std::string());
    if (!m_replacing) return holds.empty() ? std::string() : "; " + holds;
    if (holds.empty()) {
        std::error_code ignored;
        fs::remove(m_new, ignored);
    }
    return "; " + words::AsItWas(m_output) + (holds.empty() ? std::string() : ", and " + holds);
}

std::string CReplacement::Unconfirmed() {
    if (!m_replacing) {
        std::error_code failure;
        const bool kept = fs::exists(io::NativePath(m_path), failure);  // a refused open removes its new file
        return kept ? words::UnconfirmedKept(m_path) : words::UnconfirmedRemoved(m_path);
    }
    std::error_code ignored;
    fs::remove(m_new, ignored);
    return words::UnconfirmedRemoved(m_partial, m_output);
}

}  // namespace tool
