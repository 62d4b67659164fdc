// What an export writes beside its video when asked: the frames' framemd5
// list (--hashes), written frame by frame as the module answers them and on
// the device before the stream's close, and the whole file's MD5 line
// (--md5), once the video is finished. Each replaces an existing file only
// whole, and is put in its place before the video takes its own, so that a
// video in its place always has its list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/hashes/FrameHashes.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/outputs/Replacement.h"
#include "tools/outputs/TextOutput.h"

namespace tool {

// The files of an export: its video, and what to write beside it.
struct SidecarFiles {
    std::string video;   // as the user named it
    std::string hashes;  // the frames' framemd5 list; empty: none
    std::string md5;     // the video's md5sum line; empty: none
    std::string module;  // the module's file: never written over
    bool overwrite = false;  // -y: an existing file may be written over, unless it never may
};

class CSidecars {
public:
    explicit CSidecars(SidecarFiles files);

    // Why the lists cannot be written: one of them names the video or the
    // other, or the guard of every output refuses it (OutputGuard.h: an
    // input, the module, a file that is no list without -y, ...); nothing
    // when they can.
    OutputRefusal Refusal(const std::vector<std::string>& inputs) const;
    // Opens the hash list, its header for a video of `header`; false with one line.
    bool Begin(const HashHeader& header, std::string& error);
    // Where the export writes its frames' lines; none without --hashes.
    CTextOutput* Hashes() const { return m_hashes.get(); }
    // The frames' lines of the finished video `video`, read from it (a
    // join's, whose frames are copied as bytes), written to the list.
    bool ListFramesOf(const std::string& video, std::string& error);
    // The list in its place: the video is finished; false with one line.
    bool FinishHashes(std::string& error);
    // The list is not kept: the video is not in its place.
    void DropHashes();
    // After an export that stopped at `exported` frames, into `output`: a
    // new list stays, on the device, beside a video in its place that holds
    // frames, and goes otherwise; an existing list is replaced only by the
    // list of an export that ended well. False with one line when it cannot stay.
    bool Settle(const CReplacement& output, int exported, std::string& error);
    // The MD5 line of the finished video at `video` (named so in the line).
    bool WriteMd5(const std::string& video, std::string& error);

private:
    const SidecarFiles m_files;
    std::unique_ptr<CTextOutput> m_hashes;
};

}  // namespace tool
