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

namespace tool::command {

struct Common;

class CSidecars {
public:
    explicit CSidecars(const Common& common);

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
    const Common& m_common;
    std::unique_ptr<CTextOutput> m_hashes;
};

}  // namespace tool::command
