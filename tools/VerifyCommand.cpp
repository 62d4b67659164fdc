// verify: whether a video holds exactly its frames. With images, each is
// decoded as encode decodes it and compared with its frame, pixel for
// pixel; with saved hash lists (--against), each frame's hash with the
// list's; with neither, the structure is checked and each frame's line of
// ffmpeg's framemd5 printed. Each frame is read once, on as many threads as
// --jobs gives, and never all at once.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "Commands.h"
#include "FileSequence.h"
#include "FileSystem.h"
#include "FrameHashes.h"
#include "Images.h"
#include "Interrupt.h"
#include "Printable.h"
#include "Replacement.h"
#include "io/FileHold.h"
#include "io/FileReader.h"
#include "io/PathText.h"
#include "probe/AviProbe.h"

namespace tool::command {

namespace {

constexpr std::size_t kShownFailures = 10;

// What was found of frame k.
struct FrameCheck {
    enum Kind { Same, Differs, Missing, Extra } kind = Same;
    std::string detail;  // for Differs: where, or why the image could not be read
    FrameHash hash;      // of the video's frame, when it has one and it was asked for
};

// What is checked against: the images, the lists' hashes, or nothing.
struct Expected {
    std::vector<std::string> images;
    std::vector<FrameHash> hashes;
    bool byImages = false, byHashes = false;
    std::size_t Count(std::size_t frames) const {
        return byImages ? images.size() : byHashes ? hashes.size() : frames;
    }
};

// Frame k of the video (packed, `width` x `height`) against image `file`.
std::string ImageDifference(const std::string& file, const unsigned char* packed, std::uint32_t width,
                            std::uint32_t height) {
    images::Image image;
    std::string reason;
    if (!images::Load(file, image, reason)) return "cannot read " + file + ": " + reason;
    if (static_cast<std::uint32_t>(image.width) != width || static_cast<std::uint32_t>(image.height) != height)
        return file + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", the video " +
               std::to_string(width) + "x" + std::to_string(height);
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* bgr = packed + 3 * p;
        const std::uint8_t* rgb = &image.rgb[3 * p];
        if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0])
            return "differs from " + file + " at pixel " + std::to_string(p % width) + "," + std::to_string(p / width);
    }
    return {};
}

class CVerifier {
public:
    CVerifier(const std::string& video, const CVideoFrames& frames, const Expected& expected, bool hashing)
        : m_video(video), m_frames(frames), m_expected(expected), m_hashing(hashing),
          m_checks(std::max(frames.Count(), expected.Count(frames.Count()))) {}

    enum class End { Checked, Failed, Interrupted };
    // Checks every frame on `jobs` threads, the progress shown as it goes;
    // Failed with the reason when the video cannot be read.
    End Run(int jobs, CProgress& progress, std::string& error) {
        const auto most = static_cast<int>(std::min<std::size_t>(m_checks.size(), 1024));
        const int workers = std::max(1, std::min(jobs, most));
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) threads.emplace_back([this] { Work(); });
        while (m_finishedWorkers.load() < workers) {
            progress.Update(static_cast<long long>(m_done.load()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& t : threads) t.join();
        progress.Update(static_cast<long long>(m_done.load()));
        if (!m_error.empty()) return error = m_error, End::Failed;
        return m_done.load() < m_checks.size() ? End::Interrupted : End::Checked;
    }

    const std::vector<FrameCheck>& Checks() const { return m_checks; }

private:
    void Work() {
        try {
            WorkOn();
        } catch (const std::bad_alloc&) {
            Failed("out of memory for frames of " + std::to_string(m_frames.Width()) + "x" +
                   std::to_string(m_frames.Height()));
        }
        ++m_finishedWorkers;
    }

    // Takes the next frame until none is left, one fails or an interrupt comes.
    void WorkOn() {
        CFileReader file;
        std::string why;
        if (!file.Open(m_video, why)) return Failed("cannot read " + m_video + ": " + Because(why));
        CVideoFrames::Reader reader;
        std::vector<unsigned char> packed(m_frames.PackedBytes());
        for (std::size_t k = m_next++; k < m_checks.size() && !m_failed.load(); k = m_next++) {
            if (CInterruptWatch::Requested()) return;
            if (!Check(file, k, reader, packed.data()))
                return Failed("cannot read frame " + std::to_string(k) + " of " + m_video);
            ++m_done;
        }
    }

    void Failed(const std::string& error) {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        if (m_error.empty()) m_error = error;
        m_failed = true;
    }

    bool Check(CFileReader& file, std::size_t k, CVideoFrames::Reader& reader, unsigned char* packed) {
        FrameCheck& check = m_checks[k];
        const std::size_t expected = m_expected.Count(m_frames.Count());
        if (k >= m_frames.Count()) return check.kind = FrameCheck::Missing, true;
        if (!m_frames.Read(file, k, reader, packed)) return false;
        if (m_hashing) check.hash = HashOf(packed, m_frames.PackedBytes());
        if (k >= expected) {
            check.kind = FrameCheck::Extra;
        } else if (m_expected.byImages) {
            check.detail = ImageDifference(m_expected.images[k], packed, m_frames.Width(), m_frames.Height());
            if (!check.detail.empty()) check.kind = FrameCheck::Differs;
        } else if (m_expected.byHashes && !(check.hash == m_expected.hashes[k])) {
            check.kind = FrameCheck::Differs;
        }
        return true;
    }

    const std::string& m_video;
    const CVideoFrames& m_frames;
    const Expected& m_expected;
    const bool m_hashing;
    std::vector<FrameCheck> m_checks;
    std::atomic<std::size_t> m_next{0}, m_done{0};
    std::atomic<int> m_finishedWorkers{0};
    std::atomic<bool> m_failed{false};
    std::mutex m_errorMutex;
    std::string m_error;  // the first failure; read once the workers have ended
};

// "frame 12 differs from f0012.png at pixel 3,4", "frame 40 is missing (f0040.png)".
std::string Failure(std::size_t k, const FrameCheck& check, const Expected& expected) {
    const std::string frame = "frame " + std::to_string(k);
    switch (check.kind) {
        case FrameCheck::Differs:
            return frame + " " + (check.detail.empty() ? std::string("differs from its list") : check.detail);
        case FrameCheck::Missing:
            return frame + " is missing" + (expected.byImages ? " (" + expected.images[k] + ")" : std::string());
        case FrameCheck::Extra: return frame + " is extra";
        case FrameCheck::Same: break;
    }
    return frame;
}

// The PASS or FAIL line; answers the exit status.
int Verdict(const std::string& video, const std::vector<FrameCheck>& checks, const Expected& expected) {
    std::vector<std::string> failures;
    std::size_t failed = 0;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        if (checks[k].kind == FrameCheck::Same) continue;
        if (++failed <= kShownFailures) failures.push_back(Failure(k, checks[k], expected));
    }
    const std::string against = expected.byImages ? "its images" : "its list";
    if (failed == 0) {
        const std::string line = expected.byImages
                                     ? "PASS: " + video + " holds its " + std::to_string(checks.size()) +
                                           " images, pixel for pixel"
                                     : "PASS: " + video + " holds the " + std::to_string(checks.size()) +
                                           " frames of its list, hash for hash";
        std::printf("%s\n", Printable(line).c_str());
        return 0;
    }
    std::string line = "FAIL: " + video + " differs from " + against + " in " + std::to_string(failed) + " of " +
                       std::to_string(checks.size()) + " frames: ";
    for (std::size_t n = 0; n < failures.size(); ++n) line += (n == 0 ? "" : "; ") + failures[n];
    if (failed > failures.size()) line += "; and " + std::to_string(failed - failures.size()) + " more";
    std::printf("%s\n", Printable(line).c_str());
    return kFailed;
}

// Writes the frames' lines to standard output.
bool PrintHashes(const std::vector<FrameCheck>& checks, std::size_t frames, std::string& error) {
    for (std::size_t k = 0; k < frames; ++k) std::fputs(HashLine(k, checks[k].hash).c_str(), stdout);
    if (std::fflush(stdout) != 0) return error = "cannot write the hashes to standard output", false;
    return true;
}

// Writes the frames' lines to the list `path`, on the device before it is
// answered; an existing list is replaced only by a whole one (a farm checks
// a joined video against it), as a video is.
bool WriteHashes(const std::string& path, const std::vector<FrameCheck>& checks, std::size_t frames,
                 std::string& error) {
    const std::unique_ptr<CReplacement> list = CReplacement::Begin(path, error);
    if (!list) return false;
    errno = 0;
    std::FILE* out = std::fopen(list->Path().c_str(), "wb");
    bool written = out != nullptr;
    for (std::size_t k = 0; written && k < frames; ++k)
        written = std::fputs(HashLine(k, checks[k].hash).c_str(), out) >= 0;
    written = written && std::fflush(out) == 0 && io::SyncFile(out);
    const int cause = errno;
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        error = "cannot write " + list->Path() + (cause ? ": " + Cause(cause, list->Path()) : std::string()) +
                list->Unfinished();
        return false;
    }
    return list->Finish(error);
}

}  // namespace

int Verify(const Common& common, const VerifyRequest& request) {
    CInterruptWatch interrupts;
    BinaryStandardOutput();
    Expected expected;
    expected.byImages = !request.images.empty();
    expected.byHashes = !request.against.empty();
    if (expected.byImages && expected.byHashes) return Fail("give images or --against lists, not both", kUsage);
    if (const std::string device = DeviceNameProblem("--hashes", request.hashes); !device.empty())
        return Fail(device, kUsage);
    if (!expected.byImages && request.sequences.startNumber)
        return Fail("--start-number is the number of a pattern's first image, and verify is given no images", kUsage);
    if (expected.byImages) {
        int status = 0;
        std::optional<std::vector<std::string>> taken =
            TakeFiles(request.images, FileKind::Image, request.sequences, status);
        if (!taken) return status;
        expected.images = std::move(*taken);
    }
    for (const std::string& list : request.against)
        if (std::string problem; !ReadHashList(list, expected.hashes, problem)) return Fail(problem);
    // The list written is never one of the files read.
    const auto isRead = [&request](const std::string& file) { return SameFile(request.hashes, file); };
    if (isRead(request.video) || std::any_of(expected.images.begin(), expected.images.end(), isRead) ||
        std::any_of(request.against.begin(), request.against.end(), isRead))
        return Fail("--hashes " + request.hashes + " is one of the files that verify reads", kUsage);

    // A file that another writes, or holds without sharing it, holds no answer yet.
    if (const io::Holder holder = io::HolderOf(request.video.c_str()); io::Writes(holder))
        return Fail(request.video + " " + io::HeldText(holder) + ": verify it once " + io::HolderNoun(holder) +
                    " has ended");
    const probe::AviReport report = probe::ProbeAvi(request.video);
    if (!report.readable) return Fail("cannot read " + request.video + ": " + Because(report.unreadable));
    if (!report.Consistent()) {
        std::printf("%s\n", Printable("FAIL: " + request.video + " is not a consistent AVI: " +
                                      report.problems.front())
                                .c_str());
        return kFailed;
    }
    if (!report.Uncompressed() || report.bitCount != 24)
        return Fail("verify reads videos of 24-bit uncompressed frames, and " + request.video + " holds " +
                    (report.Uncompressed() ? std::to_string(report.bitCount) + "-bit uncompressed frames"
                                           : "frames coded as " + probe::CompressionName(report.compression)));

    const CVideoFrames frames(report);
    const bool listing = !expected.byImages && !expected.byHashes;
    const bool hashing = listing || expected.byHashes || !request.hashes.empty();
    CVerifier verifier(request.video, frames, expected, hashing);
    std::string error;
    {
        CProgress progress(common.Progress(), static_cast<long long>(verifier.Checks().size()), request.video);
        const CVerifier::End end = verifier.Run(common.jobs, progress, error);
        if (end != CVerifier::End::Checked) progress.Finish();
        if (end == CVerifier::End::Failed) return Fail(error);
        if (end == CVerifier::End::Interrupted)
            return std::fprintf(stderr, "mireltio-avi: interrupted: nothing concluded of %s\n",
                                Printable(request.video).c_str()),
                   kFailed;
    }
    const bool toStandardOutput = request.hashes == "-" || (request.hashes.empty() && listing);
    if (toStandardOutput ? !PrintHashes(verifier.Checks(), frames.Count(), error)
                         : !request.hashes.empty() && !WriteHashes(request.hashes, verifier.Checks(), frames.Count(), error))
        return Fail(error);
    if (listing) {
        if (!common.quiet)
            std::fprintf(stderr, "verified %s: consistent, %zu frames hashed\n", Printable(request.video).c_str(),
                         frames.Count());
        return 0;
    }
    return Verdict(request.video, verifier.Checks(), expected);
}

}  // namespace tool::command
