// An existing file is replaced only by a finished one, as git's lock files
// do it: the new file is written beside it, under a name that says what it
// is and collides with nothing; once that file is finished and on the
// device it is renamed over the old one, and the folder is synced. A
// failure, a kill or a power cut before then leaves the old file byte for
// byte as it was, and what was written stays under the new name.
//
// A name that no file has yet, an empty file and anything that is not a
// regular file (a terminal, /dev/stdout) are written in place: nothing is
// there to lose, or nothing can be renamed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tool {

class CReplacement {
public:
    // What to write for `output`, holding an existing one meanwhile so that
    // no other writer starts on it; none, with a one-line reason (without
    // "error:"), when it cannot be written.
    static std::unique_ptr<CReplacement> Begin(const std::string& output, std::string& error);

    ~CReplacement();
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;

    // The file to write, in the narrow encoding the module takes.
    const std::string& Path() const { return m_path; }
    // Whether that is a new file beside the output, which Finish puts in its place.
    bool Replacing() const { return m_replacing; }
    // Puts the finished file in the output's place, for good; false with a reason.
    bool Finish(std::string& error);
    // For an interrupted export's line, before " holds ...": the file that
    // holds the frames, and what became of the output.
    std::string Holder() const { return m_replacing ? m_output + " is as it was, and " + m_path : m_path; }
    // For a failure's line, after what failed: what became of the output
    // and of what was written (a whole video, or an export for `repair`).
    // A new file beside the output goes when it holds no frame.
    std::string Unfinished();

private:
    CReplacement() = default;

    std::string m_output;          // as the user named it
    std::string m_path;            // what is written
    std::filesystem::path m_target, m_new;  // the file replaced, and its replacement
    bool m_replacing = false;
    std::FILE* m_pHold = nullptr;  // owned: the old file held as its one writer
};

// The platform's part.
namespace replace {
// The file that `named` is, by a name that does not change with the
// current folder: on POSIX with its links followed (the file they name is
// replaced, the link stays); on Windows its full name.
std::filesystem::path Target(const std::filesystem::path& named, std::error_code& failure);
// Creates `path` if no file has that name; false when one has, or with the reason.
bool CreateNew(const std::filesystem::path& path, bool& exists, std::string& error);
// Gives `from` the file mode of `like` (who may read and write it).
void TakeModeOf(const std::filesystem::path& from, const std::filesystem::path& like);
// Renames `from` over `to` and makes the rename durable: on POSIX the
// folder is synced; on Windows the move is made write-through.
bool PutInPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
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
