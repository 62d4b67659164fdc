// A text file that the tool writes beside a video (a hash list, an MD5
// line): written as it comes, synced before it is answered, and put in the
// place of an existing file only whole, as a video is (Replacement.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/outputs/Replacement.h"

namespace tool {

class CTextOutput {
public:
    // Opens what is written for `path`; none, with one line, when it cannot be.
    static std::unique_ptr<CTextOutput> Begin(const std::string& path, std::string& error);
    ~CTextOutput();
    CTextOutput(const CTextOutput&) = delete;
    CTextOutput& operator=(const CTextOutput&) = delete;

    const std::string& Name() const { return m_name; }
    // Whether an existing file is replaced once this one is finished.
    bool Replacing() const { return m_place->Replacing(); }
    // Appends `text`; false once a write has failed.
    bool Write(const std::string& text);
    // What was written, on the device; false with one line.
    bool Sync(std::string& error);
    // Synced, closed and in its place; false with one line, what was written
    // then gone (or left, when it was written in place, unless the device did
    // not confirm saving it) and an existing file as it was.
    bool Finish(std::string& error);
    // Not to be kept: what was written goes, and an existing file stays as
    // it was (one that was empty or no regular file keeps what was written).
    void Drop();

private:
    CTextOutput() = default;
    bool Close();
    std::string Failure(int cause);

    std::string m_name;
    std::unique_ptr<CReplacement> m_place;
    std::FILE* m_pFile = nullptr;  // owned
    bool m_ok = true;
    int m_cause = 0;         // the system's cause of the first failure
    bool m_created = false;  // no file had the name before
    bool m_unconfirmed = false;  // a sync or the close failed: what was written is not kept
};

}  // namespace tool
