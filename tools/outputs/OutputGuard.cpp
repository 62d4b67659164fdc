#include "tools/outputs/OutputGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "examine/AviExamine.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/progress/ExitStatus.h"
#include "tools/system/FileSystem.h"
#include "tools/words/FileCauses.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

OutputRefusal Usage(std::string line) { return {std::move(line), kUsage}; }
OutputRefusal Failure(std::string line) { return {std::move(line), kFailed}; }

// Whether `path` begins as a RIFF AVI file does: a video of any writer.
bool IsAvi(const std::string& path) {
    std::string why;
    std::FILE* file = OpenToRead(path, why);
    if (!file) return false;
    char head[12] = {};
    const bool avi = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
                     std::memcmp(head + 8, "AVI ", 4) == 0;
    std::fclose(file);
    return avi;
}

}  // namespace

bool IsHashFile(const std::string& path) {
    HashList list;
    if (std::string ignored; ReadHashList(path, list, ignored)) return true;
    std::string why;
    std::FILE* file = OpenToRead(path, why);
    if (!file) return false;
    char line[64] = {};
    char md5[33] = {};
    char rest[2] = {};
    const bool md5Line = std::fgets(line, sizeof line, file) &&
                         std::sscanf(line, "MD5=%32[0-9a-f]%1s", md5, rest) == 1 && std::strlen(md5) == 32 &&
                         std::fgetc(file) == EOF;
    std::fclose(file);
    return md5Line;
}

namespace {

// Who keeps `path` from being written now: a writer of this project, a
// join reading it, or (on Windows) a program that has it open without
// sharing it, which a writer's open meets; None for a file that is not there.
io::Holder HeldBy(const std::string& path) {
    const io::HeldHandle probe = io::OpenHeld(path.c_str(), io::HoldMode::Update);
    return probe.outcome == io::HoldOutcome::Busy ? probe.holder : io::Holder::None;
}

// Why an existing video output that holds something is kept without -y: what it holds.
std::string VideoKept(const std::string& path) {
    const examine::Examination found = examine::Examine(path);
    switch (found.state) {
        case examine::State::Complete: {
            const avi::StreamPlan& plan = *found.plan;
            return path + " is a finished video of " + words::Frames(found.wholeFrames) + " of " +
                   std::to_string(plan.nx) + "x" + std::to_string(plan.ny) + ": give -y to replace it";
        }
        // The file that the resume recipe keeps: its frames are not thrown away by a re-run.
        case examine::State::CutShort:
            if (found.wholeFrames == 0)
                return path + " is an unfinished export that holds no whole frame yet: give -y to write over it";
            return path + " is an unfinished export of " + words::WholeFrames(found.wholeFrames) + ": " +
                   words::RepairCommand(path) + " keeps " + words::ItOrThem(found.wholeFrames) +
                   " (then render the rest and join it), or give -y to write over it";
        case examine::State::Damaged: return words::NotRepairable(found).Of(path) + ": give -y to write over it";
        default: return path + " exists and is not a video of Mireltio_AVI: give -y to write over it";
    }
}

// Why an existing output that holds something is kept without -y, or
// always; empty when it may be written.
OutputRefusal KeptByWhatItHolds(const OutputCheck& check) {
    if (check.kind == OutputKind::Video) return check.overwrite ? OutputRefusal{} : Usage(VideoKept(check.path));
    if (IsAvi(check.path))
        return Usage(std::string(check.option) + " " + check.path + " is a video: a list of hashes is never written "
                     "over one");
    if (check.overwrite || IsHashFile(check.path)) return {};
    return Usage(check.path + " exists and is not a list of frames' hashes: give -y to write over it");
}

// On Windows, the line that refuses `path`, given as `option` ("-o",
// "--hashes"), when its name is a device's; empty otherwise.
std::string DeviceNameProblem(const char* option, const std::string& path) {
    if (!kWindowsNames || !IsDeviceName(path)) return {};
    return std::string("the name ") + path + " of " + option + " is one that Windows keeps for a device (" +
           kDeviceNames + "; in any case, with any extension or a colon after it, in any folder): choose another name";
}

}  // namespace

OutputRefusal RefuseOutput(const OutputCheck& check) {
    const std::string& path = check.path;
    if (path.empty()) return Usage(std::string(check.option) + " names no file: give the file's name");
    if (const std::string device = DeviceNameProblem(check.option, path); !device.empty())
        return Usage(device);
    if (kWindowsNames && !QuoteHint(path).empty())  // a quote is in no Windows name
        return Usage(std::string(check.option) + " " + path + " is not a name that Windows takes" + QuoteHint(path));
    for (const std::string& input : check.reads)
        if (SameFile(path, input)) return Usage("the output " + path + " is the " + check.readKind + " " + input);
    if (!check.module.empty() && SameFile(path, check.module))
        return Usage("the output " + path + " is the module itself");

    // A pipe or a terminal is written as it is; it is not opened here, which would wait for its other end.
    std::error_code error;
    const fs::file_status status = fs::status(io::NativePath(path), error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (!check.rewritten) return {};
        return Usage(words::CannotWrite(path, "it is not a regular file (join writes its output at places and "
                                              "reads it back)"));
    }
    if (const io::Holder holder = HeldBy(path); holder != io::Holder::None)
        return Failure(words::CannotWrite(path, words::ItIsHeld(holder)));
    if (const std::string readOnly = ReadOnlyProblem(path); !readOnly.empty())
        return Failure(words::CannotWrite(path, readOnly));
    if (!fs::exists(status) || fs::file_size(io::NativePath(path), error) == 0 || error) return {};
    return KeptByWhatItHolds(check);
}

std::string WriteCause(int error, const std::string& path) {
    // Some C libraries (Wine's among them) give a full disk another number.
    constexpr std::uint64_t kNoRoom = std::uint64_t{1} << 20;
    const std::optional<std::uint64_t> free = error == ENOSPC ? std::nullopt : FreeBytes(path);
    if (error == ENOSPC || (free && *free < kNoRoom)) return Cause(ENOSPC, path);
    return error != 0 ? Cause(error, path) : words::kSystemRefused;
}

}  // namespace tool
