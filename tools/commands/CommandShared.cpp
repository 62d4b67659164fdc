/*
 * Holds what several commands need around their real work: reporting a failure, expanding file
 * arguments, reading a frame rate, and checking an output before it is written. Failures go
 * through Fail, which prints one line on standard error and returns the exit status, or come back
 * as text for the caller to report. VideoBytes works out how large a video will be, and
 * RoomProblem compares such a size with the free space of the disk.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "examine/AviExamine.h"
#include "format/AviFile.h"
#include "io/FileHold.h"
#include "io/PathText.h"
#include "tools/commands/Commands.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/progress/Outcome.h"
#include "tools/system/ExecutablePath.h"
#include "tools/system/FileSystem.h"
#include "tools/text/Printable.h"
#include "tools/words/Words.h"

namespace tool::command {

std::string Common::ModulePath() const { return module.empty() ? ModuleBesideExecutable() : module; }

SidecarFiles Common::Sidecars() const { return {output, hashes, md5, ModulePath(), overwrite}; }

ProgressStyle Common::Progress() const {
    // An explicit --progress wins over --quiet: "-q --progress bar" still shows the bar.
    if (progress.empty()) return quiet ? ProgressStyle::None : ProgressStyle::Auto;
    return ProgressStyleNamed(progress).value_or(ProgressStyle::Auto);
}

// Returns `status`, so a caller can report and leave in one statement. The terminal gets the
// message through Printable, while the outcome, when there is one, gets it unchanged.
int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "mireltio-avi: error: %s\n", Printable(message).c_str());
    if (COutcome* outcome = COutcome::Current()) outcome->Failed(message, status);
    return status;
}

std::uint64_t FileBytes(const std::string& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(io::NativePath(file), error);
    // On an error file_size returns the largest value of its type, which must not pass for a size.
    // A result of 0 therefore means an empty file or one whose size cannot be read.
    return error ? 0 : bytes;
}

std::optional<std::vector<std::string>> TakeFiles(const std::vector<std::string>& arguments, FileKind kind,
                                                  const SequenceOptions& options, int& status,
                                                  const FramesOf& framesOf) {
    const Expansion taken = ExpandArguments(arguments, {kind, options.startNumber, options.allowGaps, framesOf});
    if (!taken.Taken()) {
        // `status` is written only together with an empty result; after a success it keeps its old
        // value.
        status = Fail(taken.error, taken.usage ? kUsage : kFailed);
        return std::nullopt;
    }
    if (!taken.gapsAllowed.empty())
        std::fprintf(stderr, "mireltio-avi: gaps allowed: %s\n", Printable(taken.gapsAllowed).c_str());
    return taken.files;
}


// Wrong forms are thrown inside the try block, so they share one line with the exceptions of
// std::stod for text without a number or out of range.
std::string ParseRate(const std::string& text, float& rate) {
    try {
        std::size_t used = 0;
        const auto slash = text.find('/');
        double value = std::stod(text.substr(0, slash), &used);
        // stod stops at the first character it cannot use, so "25fps" gives 25 with 2 of 5
        // characters used and is refused here.
        if (used != (slash == std::string::npos ? text.size() : slash)) throw std::invalid_argument(text);
        if (slash != std::string::npos) {
            const double divisor = std::stod(text.substr(slash + 1), &used);
            // For "30000/1001" the slash is at 5 and the size is 10, so 10 - 5 - 1 = 4 characters
            // must have been used. The result is about 29.97.
            if (used != text.size() - slash - 1 || divisor == 0.0) throw std::invalid_argument(text);
            value /= divisor;
        }
        // stod also reads "inf" and "nan", which are no rates.
        if (!std::isfinite(value)) throw std::invalid_argument(text);
        rate = static_cast<float>(value);
    } catch (const std::exception&) {
        return "expected a number or a ratio, for example 25, 29.97 or 30000/1001";
    }
    // Tested on the float, after the rounding: 1e-60 is more than 0 as a double but becomes 0
    // here. `rate` has been written by then, even when it is refused.
    if (!(rate > 0.0f)) return "the rate must be more than 0";
    return {};
}

// Returns 0 when the output may be written, else the exit status of a refusal that has already
// been printed.
int RefuseVideoOutput(const Common& common, const std::vector<std::string>& reads, const char* readKind,
                      bool rewritten) {
    OutputCheck check;
    check.path = common.output;
    check.reads = reads;
    check.readKind = readKind;
    check.module = common.ModulePath();
    check.overwrite = common.overwrite;
    check.rewritten = rewritten;
    const OutputRefusal refusal = RefuseOutput(check);
    return refusal ? Fail(refusal.line, refusal.status) : 0;
}

namespace {

// "4.35 GB", "512.00 kB", "900 bytes": in the units that disks are sold in.
std::string SizeText(std::uint64_t bytes) {
    // Ordered from the largest down, since the first unit that fits is taken: 4350000000 is below
    // 1e12 but not below 1e9 and gives "4.35 GB".
    constexpr struct {
        double scale;
        const char* unit;
    } kUnits[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    char text[48];
    for (const auto& [scale, unit] : kUnits) {
        if (static_cast<double>(bytes) < scale) continue;
        std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(bytes) / scale, unit);
        return text;
    }
    return words::Counted(bytes, "byte");
}

}  // namespace

std::optional<std::uint64_t> VideoBytes(int width, int height, long long frames, float fps) {
    // Must come before the cast below, which would turn 4294967297 frames into 1.
    if (frames < 0 || frames > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    const std::optional<avi::StreamPlan> plan =
        avi::PlanStream(width, height, static_cast<std::uint32_t>(frames), avi::MicroSecPerFrame(fps));
    if (!plan) return std::nullopt;
    return avi::FileBytes(*plan, plan->frames);
}

std::string RoomProblem(const Common& common, const std::string& file, std::uint64_t bytes, const char* more) {
    if (common.noSpaceCheck) return {};
    std::error_code error;
    const auto status = std::filesystem::status(io::NativePath(file), error);
    // A device or a pipe has no size to reserve. A file that does not exist yet goes on to the
    // check.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return {};
    const std::optional<std::uint64_t> free = FreeBytes(file);
    // Free space that cannot be found out is no reason to refuse.
    if (!free || *free >= bytes) return {};
    // A disk that takes no new file is named for that, not for its size.
    if (const std::string why = std::filesystem::exists(status) ? std::string() : WhyNotWritable(file); !why.empty())
        return words::CannotWrite(file, why);
    std::string needs = SizeText(bytes), has = SizeText(*free);
    if (needs == has) {  // rounded alike: the bytes tell them apart
        needs = std::to_string(bytes) + " bytes";
        has = std::to_string(*free) + " bytes";
    }
    // `more` follows the size directly, so it has to bring its own leading space or punctuation.
    return file + " needs " + needs + more + "; the disk holding it has " + has + " free";
}

}  // namespace tool::command
