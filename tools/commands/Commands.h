// The tool's commands, each run from its parsed command line; what they
// share: the options common to them, the one line of a failure, and the
// guard of an output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/export/FramePipeline.h"
#include "tools/inputs/FileSequence.h"
#include "tools/outputs/Sidecars.h"
#include "tools/progress/ExitStatus.h"
#include "tools/progress/Progress.h"

namespace tool::command {

struct Common {
    std::string module;
    bool quiet = false;
    std::string output;
    std::string fps = "25";
    int jobs = ProcessorsAvailable();
    bool overwrite = false;  // -y: an existing output may be written over, unless it never may (OutputGuard.h)
    bool noSpaceCheck = false;  // write without comparing the output's size with the free space
    std::string hashes;      // the frames' framemd5 list to write beside the video; empty: none
    std::string md5;         // the video's md5sum line to write; empty: none

    std::string progress;    // its style's name; empty: none when quiet, else auto

    std::string ModulePath() const;
    ProgressStyle Progress() const;
    // What is written beside the video, `output`.
    SidecarFiles Sidecars() const;
};

// The one line of a failure, on standard error, and the running command's
// outcome told of it (Outcome.h); answers `status`.
int Fail(const std::string& message, int status = kFailed);

// The size of `file`; 0 for what is not a regular file or cannot be asked.
std::uint64_t FileBytes(const std::string& file);

// How encode, join and verify take numbered files (FileSequence.h).
struct SequenceOptions {
    std::optional<long long> startNumber;  // a pattern's first number
    bool allowGaps = false;                // go on with the files there are
};

// The files that `arguments` name, as `kind`; none, after the one line of
// why, with the status in `status`. What allowed gaps went without is said
// in a line of its own.
std::optional<std::vector<std::string>> TakeFiles(const std::vector<std::string>& arguments, FileKind kind,
                                                  const SequenceOptions& options, int& status,
                                                  const FramesOf& framesOf = {});

// "25", "29.97" or "30000/1001" -> frames per second, as the module's 32-bit
// rate takes it; empty, or what is wrong with the text.
std::string ParseRate(const std::string& text, float& rate);

// The guard of `common.output` as a video of the command (see
// OutputGuard.h), which reads `reads`: the refusal's line, on standard
// error, answering its status; 0 when the output may be written.
int RefuseVideoOutput(const Common& common, const std::vector<std::string>& reads, const char* readKind = "input image",
                      bool rewritten = false);

// The bytes of a finished video of `frames` frames of `width` x `height`:
// what its disk must hold; none when no layout holds it (the module refuses
// such a stream and says why).
std::optional<std::uint64_t> VideoBytes(int width, int height, long long frames, float fps);
// Why the disk that holds (or will hold) `file` cannot take `bytes` more:
// "out.avi needs 4.35 GB; the disk holding it has 1.20 GB free"; `more`
// follows the size ("needs 2 MB more"); a disk that cannot be written at
// all is named as such instead. Empty when it can, with --no-space-check,
// for what is no regular file (a terminal, a pipe), and where the system
// does not say what is free.
std::string RoomProblem(const Common& common, const std::string& file, std::uint64_t bytes, const char* more = "");

// The frames of the fly-over that one run renders: all of them, or a range,
// so that a killed run can be continued and a fly-over rendered in parts.
struct FrameRange {
    int frames = 250;  // of the whole fly-over
    int first = 0;
    int count = kToTheEnd;
    static constexpr int kToTheEnd = -1;  // no --count given
};

int Demo(const Common& common, const std::string& size, FrameRange range);
int Encode(const Common& common, const std::vector<std::string>& arguments, const SequenceOptions& sequences);
// Each file described, as lines or, `asJson`, one object a line; 0 when all are consistent.
int Probe(const std::vector<std::string>& files, bool asJson);
struct RepairRequest {
    std::string file;
    bool salvage = false;  // a damaged file keeps the whole frames before its damage
    std::string against;   // a hash list: only the frames that match it, from the first on, are kept
};
int Repair(const Common& common, const RepairRequest& request);
int Join(Common common, const std::vector<std::string>& arguments, const std::string& output,
         const SequenceOptions& sequences);

struct VerifyRequest {
    std::string video;
    std::vector<std::string> images;  // as encode takes them; none: hashes, or the lists'
    SequenceOptions sequences;
    std::string hashes;               // where to write the frames' lines; empty: standard output, when listing
    std::vector<std::string> against; // hash lists, in order, that the frames must match
    std::string md5;                  // where to write the video's md5sum line; empty: none
    bool json = false;                // the answer as one JSON object
    std::size_t perTask = 0;          // > 0: only the tasks of this many frames to render again
};
int Verify(const Common& common, const VerifyRequest& request);

}  // namespace tool::command
