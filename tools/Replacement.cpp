/*
 * Settles where an output is written and, when that is a new file beside an existing one, renames
 * it over the old one at the end. Begin picks the path and takes the hold; the caller writes to
 * Path(), closes it, then calls Finish, or Unfinished after a failure. m_replacing tells the two
 * ways apart and is cleared once the rename is done.
 */
#include "Replacement.h"

#include <system_error>

#include "FileSystem.h"
#include "Printable.h"
#include "examine/AviExamine.h"
#include "io/FileHold.h"
#include "io/PathText.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// "keep.avi" -> "keep.unfinished.avi", then "keep.unfinished-2.avi", ...:
// a player still takes it for a video.
fs::path Beside(const fs::path& target, int attempt) {
    fs::path name = target.stem();
    name += attempt == 1 ? ".unfinished" : ".unfinished-" + std::to_string(attempt);
    name += target.extension();
    return target.parent_path() / name;
}

// The new file's name as the user writes it: the output's folder as they
// wrote it, when the new file is there (the output is no link to another
// folder's file); else its full name.
std::string ShownName(const std::string& output, const fs::path& created) {
    const std::string shown = SplitFolder(output).first + io::NarrowPath(created.filename());
    std::error_code failure;
    // With out/link.avi linking to /data/keep.avi, the guess out/keep.unfinished.avi does not
    // exist; the failed comparison answers false and the full name is shown.
    return fs::equivalent(io::NativePath(shown), created, failure) ? shown : io::NarrowPath(created);
}

std::string HoldProblem(const std::string& output, const io::HeldStream& refusal) {
    switch (refusal.outcome) {
        case io::HoldOutcome::Busy: return "cannot write " + output + ": it " + io::HeldText(refusal.holder);
        case io::HoldOutcome::Denied: return "cannot write " + output + ": permission denied";
        default: return "cannot write " + output;
    }
}

}  // namespace

std::unique_ptr<CReplacement> CReplacement::Begin(const std::string& output, std::string& error) {
    std::unique_ptr<CReplacement> r(new CReplacement);
    r->m_output = r->m_path = output;
    std::error_code failure;
    const fs::path named = io::NativePath(output);
    // On an error file_size answers the largest value, not zero, so failure is tested after it.
    // Returning here leaves m_replacing false, and Finish has nothing to do.
    if (output.empty() || !fs::is_regular_file(named, failure) || fs::file_size(named, failure) == 0 || failure)
        return r;

    // Held as its one writer until it is replaced: an export that starts on
    // it meanwhile is refused, as it would be by an export of our own.
    const io::HeldStream held = io::OpenHeld(output.c_str(), io::HoldMode::Update);
    if (!held.file) return error = HoldProblem(output, held), nullptr;
    // Handed over before the next step that can fail, so that the destructor closes it on each
    // later return.
    r->m_pHold = held.file;

    r->m_target = replace::Target(named, failure);
    if (failure) return error = "cannot write " + output + ": " + failure.message(), nullptr;
    for (int attempt = 1;; ++attempt) {
        const fs::path candidate = Beside(r->m_target, attempt);
        bool exists = false;
        std::string why;
        if (replace::CreateNew(candidate, exists, why)) {
            r->m_new = candidate;
            break;
        }
        // Only a name already taken leads to the next attempt; any other refusal ends the search
        // at once, and so does the thousandth taken name.
        if (!exists || attempt == 1000) {
            error = "cannot write " + io::NarrowPath(candidate) + ": " + why + " (a new video is written beside " +
                    output + " and takes its place once finished)";
            return nullptr;
        }
    }
    r->m_path = ShownName(output, r->m_new);
    r->m_replacing = true;
    return r;
}

CReplacement::~CReplacement() {
    if (m_pHold) std::fclose(m_pHold);
}

bool CReplacement::Finish(std::string& error) {
    if (!m_replacing) return true;
    // Done before the rename, so that the output's name does not show a file with another mode in
    // between.
    replace::TakeModeOf(m_new, m_target);
    if (replace::kReleaseBeforeReplace && m_pHold) {
        std::fclose(m_pHold);
        // Cleared so that the destructor does not close it a second time.
        m_pHold = nullptr;
    }
    std::string why;
    if (!replace::PutInPlace(m_new, m_target, why)) {
        error = "cannot put " + m_path + " in the place of " + m_output + ": " + why + "; " + m_output +
                " is as it was";
        return false;
    }
    m_replacing = false;
    m_path = m_output;
    return true;
}

std::string CReplacement::Unfinished() {
    const examine::Examination left = examine::Examine(m_path);
    std::string holds;
    if (left.state == examine::State::Complete && left.wholeFrames > 0)
        holds = m_path + " holds the " + std::to_string(left.wholeFrames) +
                (left.wholeFrames == 1 ? " frame" : " frames") + " exported before, a whole video";
    if (left.state == examine::State::CutShort)
        holds = m_path + " holds " + examine::WholeFrames(left.wholeFrames) + ": mireltio-avi repair " +
                ShellWord(m_path) + " finishes it";
    if (!m_replacing) return holds.empty() ? std::string() : "; " + holds;
    // Reached only for a new file beside the output: it goes unless it was found complete with
    // frames or cut short. An output written in place has returned above and is not removed.
    if (holds.empty()) {
        std::error_code ignored;
        fs::remove(m_new, ignored);
    }
    return "; " + m_output + " is as it was" + (holds.empty() ? std::string() : ", and " + holds);
}

}  // namespace tool
