/*
 * Writes a video's hash list and its MD5 line through CTextOutput; without a path for one of them,
 * its steps succeed and write nothing. Begin opens the list with its header, the frame lines then
 * come through Hashes() or from ListFramesOf, and FinishHashes, DropHashes or Settle ends it.
 * Ending it resets m_hashes, so a later call finds nothing to do. Writing steps first tell the
 * current outcome their stage and file, so that a failure is reported there.
 */
#include "tools/outputs/Sidecars.h"

#include "io/File.h"
#include "probe/AviProbe.h"
#include "tools/hashes/Checksums.h"
#include "tools/progress/ExitStatus.h"
#include "tools/progress/Outcome.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

void Reached(Stage stage, const std::string& file) {
    if (COutcome* outcome = COutcome::Current()) outcome->At(stage, file);
}

}  // namespace

CSidecars::CSidecars(SidecarFiles files) : m_files(std::move(files)) {}

OutputRefusal CSidecars::Refusal(const std::vector<std::string>& inputs) const {
    // The names are compared as text too, so equal names are refused whatever SameFile answers for
    // them.
    if (!m_files.hashes.empty() && (m_files.hashes == m_files.md5 || SameFile(m_files.hashes, m_files.md5)))
        return {words::HashesAreMd5(m_files.hashes), kUsage};
    for (const auto& [option, list] : {std::pair{"--hashes", &m_files.hashes}, std::pair{"--md5", &m_files.md5}}) {
        if (list->empty()) continue;
        if (SameFile(*list, m_files.video) || *list == m_files.video)
            return {std::string(option) + " " + *list + " is the video itself", kUsage};
        OutputCheck check;
        check.path = *list;
        check.option = option;
        check.kind = OutputKind::HashList;
        check.reads = inputs;
        check.module = m_files.module;
        check.overwrite = m_files.overwrite;
        if (OutputRefusal refusal = RefuseOutput(check)) return refusal;
    }
    return {};
}

bool CSidecars::Begin(const HashHeader& header, std::string& error) {
    if (m_files.hashes.empty()) return true;
    Reached(Stage::Hashes, m_files.hashes);
    m_hashes = CTextOutput::Begin(m_files.hashes, error);
    if (!m_hashes) return false;
    if (m_hashes->Write(HeaderLines(header))) return true;
    // Called for its reason: after a failed Write, Sync flushes nothing and only fills error from
    // the kept cause, which has to happen before the list is dropped.
    m_hashes->Sync(error);
    m_hashes->Drop();
    m_hashes.reset();
    return false;
}

bool CSidecars::ListFramesOf(const std::string& video, std::string& error) {
    if (!m_hashes) return true;
    Reached(Stage::Hashes, m_files.hashes);
    const probe::AviReport report = probe::ProbeAvi(video);
    // An inconsistent report yields no file, so it ends in the same refusal as a video that cannot
    // be opened.
    const std::unique_ptr<CFile> file =
        report.Consistent() ? CFile::Open(video, io::HoldMode::Shared) : std::unique_ptr<CFile>();
    if (!file) return error = words::CannotRead(video), false;
    const CVideoFrames frames(report);
    CVideoFrames::Reader reader;
    StoredFacts facts;
    std::vector<unsigned char> packed(frames.PackedBytes());
    for (std::size_t k = 0; k < frames.Count(); ++k) {
        if (!frames.Read(*file, k, reader, packed.data(), facts))
            return error = words::CannotReadFrame(k, video), false;
        if (!m_hashes->Write(HashLine(k, HashOf(packed.data(), packed.size())))) return m_hashes->Sync(error), false;
    }
    return true;
}

bool CSidecars::FinishHashes(std::string& error) {
    if (!m_hashes) return true;
    Reached(Stage::Hashes, m_files.hashes);
    const bool finished = m_hashes->Finish(error);
    // Released after a failure as well, so that a following DropHashes does nothing.
    m_hashes.reset();
    return finished;
}

void CSidecars::DropHashes() {
    if (m_hashes) m_hashes->Drop();
    m_hashes.reset();
}

bool CSidecars::Settle(const CReplacement& output, int exported, std::string& error) {
    // With 217 frames in a video written in place, a new list is finished; with 0 frames, or when
    // the list or the video is a replacement, it is dropped.
    if (m_hashes && !m_hashes->Replacing() && !output.Replacing() && exported > 0) return FinishHashes(error);
    DropHashes();
    return true;
}

bool CSidecars::WriteMd5(const std::string& video, std::string& error) {
    if (m_files.md5.empty()) return true;
    Reached(Stage::Md5, m_files.md5);
    std::string md5;
    if (!FileMd5(video, md5, error)) return false;
    const std::unique_ptr<CTextOutput> line = CTextOutput::Begin(m_files.md5, error);
    if (!line) return false;
    // The answer can be passed over: a failed write stays recorded in the output, and Finish then
    // returns false with its cause.
    line->Write(Md5SumLine(md5, video));
    return line->Finish(error);
}

}  // namespace tool
