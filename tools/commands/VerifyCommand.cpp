// verify: whether a video holds exactly its frames. With images, each is
// decoded as encode decodes it and compared with its frame, pixel for
// pixel; with saved hash lists (--against), each frame's hash with the
// list's (ffmpeg's decoded framemd5, or its -c copy list of stored rows,
// told apart by what the list's frames match); with neither, the structure
// is checked and the frames' framemd5 list printed. Each frame is read
// once, on as many threads as --jobs gives, and never all at once. The
// answer names the frames as runs, and is given as a line or as JSON.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "io/File.h"
#include "io/PathText.h"
#include "probe/AviProbe.h"
#include "tools/commands/Commands.h"
#include "tools/commands/FrameSpans.h"
#include "tools/hashes/Checksums.h"
#include "tools/hashes/FrameHashes.h"
#include "tools/inputs/FileSequence.h"
#include "tools/inputs/Images.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/outputs/TextOutput.h"
#include "tools/progress/Outcome.h"
#include "tools/system/FileSystem.h"
#include "tools/system/Interrupt.h"
#include "tools/text/Json.h"
#include "tools/text/Printable.h"
#include "tools/words/FileCauses.h"
#include "tools/words/Words.h"

#include "tools/commands/VerifyVerdict.h"

namespace tool::command {

namespace {

// Frame k of the video (packed, `width` x `height`) against image `file`.
void CompareImage(const std::string& file, const unsigned char* packed, std::uint32_t width, std::uint32_t height,
                  FrameCheck& check) {
    images::Image image;
    std::string reason;
    if (!images::Load(file, image, reason)) {
        check.kind = FrameCheck::Unreadable;
        check.detail = words::CannotRead(file, reason);
        return;
    }
    if (static_cast<std::uint32_t>(image.width) != width || static_cast<std::uint32_t>(image.height) != height) {
        check.kind = FrameCheck::Differs;
        check.detail = file + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                       ", the video " + std::to_string(width) + "x" + std::to_string(height);
        return;
    }
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* bgr = packed + 3 * p;
        const std::uint8_t* rgb = &image.rgb[3 * p];
        if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) {
            check.kind = FrameCheck::Differs;
            check.atPixel = true;
            check.x = static_cast<std::uint32_t>(p % width);
            check.y = static_cast<std::uint32_t>(p / width);
            return;
        }
    }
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

    std::vector<FrameCheck>& Checks() { return m_checks; }
    bool Hashing() const { return m_hashing; }

private:
    void Work() {
        try {
            WorkOn();
        } catch (const std::bad_alloc&) {
            Failed(words::OutOfMemoryFor(m_frames.Width(), m_frames.Height()));
        }
        ++m_finishedWorkers;
    }

    // Takes the next frame until none is left, one fails or an interrupt comes.
    void WorkOn() {
        CFile::Refusal refusal;
        const std::unique_ptr<CFile> file = CFile::Open(m_video, io::HoldMode::Shared, io::Holder::None, &refusal);
        if (!file) return Failed(words::CannotRead(m_video, words::ItIsUnopened(refusal.outcome, refusal.holder)));
        CVideoFrames::Reader reader;
        std::vector<unsigned char> packed(m_frames.PackedBytes());
        for (std::size_t k = m_next++; k < m_checks.size() && !m_failed.load(); k = m_next++) {
            if (CInterruptWatch::Requested()) return;
            if (!Check(*file, k, reader, packed.data()))
                return Failed(words::CannotReadFrame(k, m_video));
            ++m_done;
        }
    }

    void Failed(const std::string& error) {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        if (m_error.empty()) m_error = error;
        m_failed = true;
    }

    bool Check(CFile& file, std::size_t k, CVideoFrames::Reader& reader, unsigned char* packed) {
        FrameCheck& check = m_checks[k];
        const std::size_t expected = m_expected.Count(m_frames.Count());
        if (k >= m_frames.Count()) return check.kind = FrameCheck::Missing, true;
        if (!m_frames.Read(file, k, reader, packed, check.facts)) return false;
        if (m_hashing) check.hash = HashOf(packed, m_frames.PackedBytes());
        if (k >= expected) {
            check.kind = FrameCheck::Extra;
        } else if (m_expected.byImages) {
            CompareImage(m_expected.images[k], packed, m_frames.Width(), m_frames.Height(), check);
        } else if (m_expected.byHashes && !(check.hash == m_expected.hashes[k])) {
            // A list of ffmpeg's -c copy hashes the stored bytes.
            check.kind = FrameCheck::Differs;
            FrameHash stored;
            if (!m_frames.StoredHash(file, k, reader, stored)) return false;
            check.storedMatch = stored == m_expected.hashes[k];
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

// The frames' framemd5 list, its header first.
std::string ListOf(const std::vector<FrameCheck>& checks, std::size_t frames, const HashHeader& header) {
    std::string list = HeaderLines(header);
    for (std::size_t k = 0; k < frames; ++k) list += HashLine(k, checks[k].hash);
    return list;
}

// Writes `text` to standard output.
bool Print(const std::string& text, std::string& error) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0) return error = "cannot write to standard output", false;
    return true;
}

// Writes `text` to `path`, on the device before it is answered; an existing
// file is replaced only by a whole one (a farm checks a joined video
// against its list), as a video is.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::unique_ptr<CTextOutput> out = CTextOutput::Begin(path, error);
    if (!out) return false;
    out->Write(text);
    return out->Finish(error);
}

// Why the request cannot be carried out as it stands; empty when it can.
std::string RequestProblem(const VerifyRequest& request, const Expected& expected) {
    if (expected.byImages && expected.byHashes) return "give images or --against lists, not both";
    if (!expected.byImages && request.sequences.startNumber)
        return "--start-number is the number of a pattern's first image, and verify is given no images";
    const bool listing = !expected.byImages && !expected.byHashes;
    if (listing && request.perTask > 0) return "--rerender needs images or --against lists to compare with";
    if (listing && request.json && (request.hashes.empty() || request.hashes == "-"))
        return "--json without images or --against lists needs --hashes FILE for the frames' list";
    return {};
}

// Why an output of verify may not be written (the guard of every output,
// OutputGuard.h: a file that it reads, a video, ...); nothing when it may.
OutputRefusal WrittenOverRead(const Common& common, const VerifyRequest& request, const Expected& expected) {
    for (const auto& [option, written] : {std::pair{"--hashes", &request.hashes}, std::pair{"--md5", &request.md5}}) {
        if (written->empty() || *written == "-") continue;
        OutputCheck list;
        list.path = *written;
        list.option = option;
        list.kind = OutputKind::HashList;
        list.reads = expected.images;
        list.reads.push_back(request.video);
        list.reads.insert(list.reads.end(), request.against.begin(), request.against.end());
        list.module = common.ModulePath();
        list.overwrite = common.overwrite;
        if (OutputRefusal refusal = RefuseOutput(list)) return refusal;
    }
    if (!request.md5.empty() && (request.md5 == request.hashes || SameFile(request.md5, request.hashes)))
        return {words::HashesAreMd5(request.md5), kUsage};
    return {};
}

// Prints the answer where it was asked for; its exit status.
int Answer(const VerifyRequest& request, const VerifyAnswer& answer) {
    std::string text = Printable(answer.line) + "\n";
    for (const std::string& note : answer.notes) text += Printable("  note: " + note) + "\n";
    if (request.json) {
        std::printf("%s\n", answer.json.c_str());
    } else if (request.perTask > 0) {
        std::fputs(text.c_str(), stderr);
        if (!answer.tasks.empty()) std::printf("%s\n", answer.tasks.c_str());
    } else {
        std::fputs(text.c_str(), stdout);
    }
    std::fflush(stdout);
    return answer.pass ? 0 : kFailed;
}

// What the frames are checked against, read before the video is: the
// images' names, the lists' frames; 0, or the status of the failure said.
int ReadExpected(const Common& common, const VerifyRequest& request, Expected& expected, COutcome& outcome) {
    expected.byImages = !request.images.empty();
    expected.byHashes = !request.against.empty();
    if (const std::string problem = RequestProblem(request, expected); !problem.empty()) return Fail(problem, kUsage);
    if (expected.byImages) {
        int status = 0;
        std::optional<std::vector<std::string>> taken =
            TakeFiles(request.images, FileKind::Image, request.sequences, status);
        if (!taken) return status;
        expected.images = std::move(*taken);
    }
    for (const std::string& path : request.against) {
        HashList list;
        outcome.At(Stage::Checks, path);
        if (std::string problem; !ReadHashList(path, list, problem)) return Fail(problem);
        for (const FrameHash& hash : list.hashes) {
            expected.hashes.push_back(hash);
            expected.listOf.push_back(expected.lists.size());
        }
        expected.lists.push_back(std::move(list));
    }
    outcome.At(Stage::Checks);
    if (const OutputRefusal refusal = WrittenOverRead(common, request, expected))
        return Fail(refusal.line, refusal.status);
    return 0;
}

// A file's MD5, taken on a thread of its own while the frames are checked.
class CMd5Beside {
public:
    // Of the file `path`; none for an empty one.
    explicit CMd5Beside(const std::string& path) {
        if (!path.empty()) m_thread = std::thread([this, path] { m_taken = FileMd5(path, m_md5, m_error); });
    }
    ~CMd5Beside() {
        if (m_thread.joinable()) m_thread.join();
    }
    CMd5Beside(const CMd5Beside&) = delete;
    CMd5Beside& operator=(const CMd5Beside&) = delete;

    // The MD5, once taken; false with one line.
    bool Take(std::string& md5, std::string& error) {
        if (m_thread.joinable()) m_thread.join();
        md5 = m_md5;
        if (!m_taken) error = m_error;
        return m_taken;
    }

private:
    std::string m_md5, m_error;
    bool m_taken = false;
    std::thread m_thread;
};

// Writes what verify writes besides its answer: the frames' list and the
// file's MD5 line; 0, or the status of the failure said.
int WriteLists(const VerifyRequest& request, const probe::AviReport& report, CVerifier& verifier, std::size_t frames,
               CMd5Beside& md5, COutcome& outcome) {
    std::string error;
    if (verifier.Hashing()) {
        HashHeader header = HeaderOf(report.width, report.height, report.scale, report.rate);
        header.sarNumerator = report.pixelAspect.numerator;
        header.sarDenominator = report.pixelAspect.denominator;
        const std::string list = ListOf(verifier.Checks(), frames, header);
        const bool listing = request.images.empty() && request.against.empty();
        outcome.At(Stage::Hashes, request.hashes);
        if (request.hashes == "-" || (request.hashes.empty() && listing) ? !Print(list, error)
            : !request.hashes.empty() && !WriteWhole(request.hashes, list, error))
            return Fail(error);
    }
    if (request.md5.empty()) return 0;
    outcome.At(Stage::Md5, request.md5);
    std::string sum;
    if (!md5.Take(sum, error) || !WriteWhole(request.md5, Md5SumLine(sum, request.video), error)) return Fail(error);
    return 0;
}

}  // namespace

int Verify(const Common& common, const VerifyRequest& request) {
    CInterruptWatch interrupts;
    BinaryStandardOutput();
    COutcome outcome(common.Progress(), request.video);
    Expected expected;
    if (const int status = ReadExpected(common, request, expected, outcome); status != 0) return status;
    // A file that another writes, or holds without sharing it, holds no answer yet.
    if (const io::Holder holder = io::HolderOf(request.video.c_str()); io::Writes(holder))
        return Fail(request.video + " " + words::Held(holder) + ": " + words::OnceEnded(holder, "verify it once"));
    const probe::AviReport report = probe::ProbeAvi(request.video);
    if (!report.readable) return Fail(words::CannotRead(request.video, words::ItIsUnread(report)));
    if (!report.Consistent()) {
        const int status = Answer(request, Inconsistent(request.video, report.problems.front()));
        outcome.Done(0, report.fileSize, "fail");
        return status;
    }
    if (!report.Uncompressed() || report.bitCount != 24)
        return Fail("verify reads videos of 24-bit uncompressed frames, and " + request.video + " holds " +
                    (report.Uncompressed() ? std::to_string(report.bitCount) + "-bit uncompressed frames"
                                           : "frames coded as " + probe::CompressionName(report.compression)));

    CMd5Beside md5(request.md5.empty() ? std::string() : request.video);
    const CVideoFrames frames(report);
    const bool listing = !expected.byImages && !expected.byHashes;
    CVerifier verifier(request.video, frames, expected, listing || expected.byHashes || !request.hashes.empty());
    {
        outcome.At(Stage::Read);
        std::string error;
        CProgress progress(common.Progress(), static_cast<long long>(verifier.Checks().size()), request.video);
        const CVerifier::End end = verifier.Run(common.jobs, progress, error);
        if (end != CVerifier::End::Checked) progress.Finish();
        if (end == CVerifier::End::Failed) return Fail(error);
        if (end == CVerifier::End::Interrupted) {
            const std::string line = "nothing concluded of " + request.video;
            std::fprintf(stderr, "mireltio-avi: interrupted: %s\n", Printable(line).c_str());
            outcome.Interrupted(line, -1, "verify it again");
            return kFailed;
        }
    }
    if (const int status = WriteLists(request, report, verifier, frames.Count(), md5, outcome); status != 0)
        return status;
    const VideoFacts video{request.video, frames.Count(), frames.PackedBytes(), frames.StoredBytes()};
    const VerifyAnswer answer = listing ? Listed(video) : Conclude(video, verifier.Checks(), expected, request.perTask);
    if (listing && !request.json) {
        if (!common.quiet) std::fprintf(stderr, "%s\n", Printable(answer.line).c_str());
    }
    const int status = listing && !request.json ? 0 : Answer(request, answer);
    outcome.Done(static_cast<long long>(verifier.Checks().size()), report.fileSize, answer.pass ? "pass" : "fail");
    return status;
}

}  // namespace tool::command
