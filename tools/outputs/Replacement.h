// An existing file is replaced only by a finished one, as git's lock files
// do it: the new file is written beside it, under the one name that says
// what it is (keep.avi: keep.partial.avi), created and its name synced
// before anything is written into it; once that file is finished and on the
// device it is renamed over the old one, and the folder is synced. A
// failure, a kill or a power cut before then leaves the old file byte for
// byte as it was, and what was written stays under that name, which the
// next run over the same output reuses, and which a run that ends well
// leaves no more.
//
// A name that no file has yet, an empty file and anything that is not a
// regular file (a terminal, /dev/stdout) are written in place: nothing is
// there to lose, or nothing can be renamed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

class CFile;

namespace tool {

class CReplacement {
public:
    // What to write for `output`, holding an existing one meanwhile so that
    // no other writer starts on it; none, with a one-line reason (without
    // "error:"), when it cannot be written.
    static std::unique_ptr<CReplacement> Begin(const std::string& output, std::string& error);
    // The same, continuing in the file that an earlier replacement of
    // `output` left beside it (see PartialOf), which the caller finishes in
    // place: its frames are kept, and Finish puts it in the output's place.
    static std::unique_ptr<CReplacement> Continue(const std::string& output, std::string& error);

    ~CReplacement();
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;

    // The file to write, in the narrow encoding the module takes.
    const std::string& Path() const { return m_path; }
    // Whether that is the file beside the output, which Finish puts in its place.
    bool Replacing() const { return m_replacing; }
    // Puts the finished file in the output's place, for good, or, written in
    // place, removes what an earlier replacement left beside it; false with
    // a reason.
    bool Finish(std::string& error);
    // For an interrupted export's line, before " holds ...": the file that
    // holds the frames, and what became of the output.
    std::string Holder() const { return m_replacing ? m_output + " is as it was, and " + m_partial : m_path; }
    // For an interrupted export's line, after what the file holds: how to go
    // on, `how` being the command that renders the rest ("continue with
    // --first 66"), and, beside an output, how to keep what is there.
    std::string GoOn(const std::string& how) const;
    // For a failure's line, after what failed: what became of the output
    // and of what was written (a whole video, or an export for `repair`).
    // A file beside the output goes when it holds no frame.
    std::string Unfinished();
    // For a failure whose file the device did not confirm saving: the file
    // beside the output goes, the output as it was; a file written in place
    // stays, for a check once the machine restarts. The words, without "; ".
    std::string Unconfirmed();

private:
    CReplacement() = default;
    // Holds the existing output as its one writer; false with the reason.
    bool HoldOutput(std::string& error);
    // Takes the file beside the output, made new or reused, with its name
    // on the device; false with the reason.
    bool TakePartial(std::string& error);

    std::string m_output;          // as the user named it
    std::string m_path;            // what is written
    std::string m_partial;         // the file beside the output, as it is shown
    std::filesystem::path m_target, m_new;  // the file replaced, and the file beside it
    bool m_replacing = false;
    std::unique_ptr<CFile> m_pHold;  // the old file held as its one writer
};

// The file beside `output` in which a replacement of it is written: for
// "keep.avi", "keep.partial.avi" in the folder of the file it names.
std::string PartialOf(const std::string& output);

// The platform's part.
namespace replace {
// The file that `named` is, by a name that does not change with the
// current folder: on POSIX with its links followed (the file they name is
// replaced, the link stays); on Windows its full name. A name that no file
// has yet is made absolute.
std::filesystem::path Target(const std::filesystem::path& named, std::error_code& failure);
// Creates `path` if no file has that name; false when one has, or with the reason.
bool CreateNew(const std::filesystem::path& path, bool& exists, std::string& error);
// Gives `from` the file mode of `like` (who may read and write it).
void TakeModeOf(const std::filesystem::path& from, const std::filesystem::path& like);
// Renames `from` over `to` and makes the rename durable: on POSIX the
// folder is synced; on Windows the move is made write-through.
enum class Moved { Done, Not, Unconfirmed };  // Unconfirmed: renamed, the folder's sync failed
Moved PutInPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// Whether the old file must be let go before it can be replaced (Windows
// refuses to replace a file held open without delete sharing).
constexpr bool kReleaseBeforeReplace =
#if defined(_WIN32)
    true;
#else
    false;
#endif
}  // namespace replace

}  // namespace tool
