#include "io/OutputFile.h"

#include <cerrno>

#include <new>
#include <utility>

#include "io/FileSeek.h"

namespace {

// Opens `path` held in `mode` as `as`; null with the reason in `refusal`,
// and for a name that is none.
std::FILE* OpenHeldFile(const char* path, io::HoldMode mode, io::Holder as, io::HeldStream* refusal, bool& created) {
    io::HeldStream ignored;
    io::HeldStream& why = refusal ? *refusal : ignored;
    why = {};
    why.outcome = io::HoldOutcome::Missing;
    if (path == nullptr || *path == '\0') return nullptr;
    why = io::OpenHeld(path, mode, as);
    created = why.created;
    std::FILE* file = why.file;
    why.file = nullptr;  // the caller's
    return file;
}

}  // namespace

// --- The export's file ------------------------------------------------------------------

std::unique_ptr<COutputFile> COutputFile::Open(const char* path, io::HoldOutcome* outcome) {
    bool created = false;
    io::HeldStream refusal;
    std::FILE* file = OpenHeldFile(path, io::HoldMode::Create, io::Holder::Export, &refusal, created);
    if (outcome) *outcome = refusal.outcome;
    if (!file) return nullptr;
    // Without memory for the large buffer the file keeps stdio's own.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (buffer) std::setvbuf(file, buffer.get(), _IOFBF, kBufferSize);
    auto* output = new (std::nothrow) COutputFile(file, std::move(buffer));
    if (!output) {
        std::fclose(file);
        if (created) io::RemoveFile(path);
        return nullptr;
    }
    if (created) output->m_createdPath = path;
    // The name of a new file is on the device before a frame goes into it.
    if (created && !io::SyncFolderOf(path)) output->m_bFailed = true;
    return std::unique_ptr<COutputFile>(output);
}

COutputFile::COutputFile(std::FILE* file, std::unique_ptr<char[]> buffer)
    : m_pFile(file), m_pBuffer(std::move(buffer)) {}

COutputFile::~COutputFile() {
    if (m_pFile) std::fclose(m_pFile);
}

void COutputFile::Take(const void* data, std::size_t size) {
    // After a failure nothing more is tried: the operation reports it at its
    // end, and the fields still to come (a long index, a super index of many
    // RIFFs) do not each retry a device that refuses.
    if (m_bFailed) return;
    if (size != 0 && std::fwrite(data, 1, size, m_pFile) != size) m_bFailed = true;
}

void COutputFile::MoveTo(std::uint64_t offset) {
    if (m_bFailed) return;
    if (!SeekFile(m_pFile, offset)) m_bFailed = true;
}

void COutputFile::Flush() {
    if (m_bFailed) return;
    if (std::fflush(m_pFile) != 0) m_bFailed = true;
}

void COutputFile::Barrier() {
    Flush();
    if (!m_bFailed && !io::SyncFile(m_pFile)) m_bFailed = true;
}

bool COutputFile::Failed() const {
    return m_bFailed || (m_pFile != nullptr && std::ferror(m_pFile) != 0);
}

bool COutputFile::Close() {
    bool ok = !Failed();
    if (std::fclose(std::exchange(m_pFile, nullptr)) != 0) ok = false;
    return ok;
}

void COutputFile::Discard() {
    if (m_pFile) Close();
    if (!m_createdPath.empty()) io::RemoveFile(m_createdPath.c_str());
}

// --- A file changed in place ------------------------------------------------------------

std::unique_ptr<CPatchFile> CPatchFile::OpenExisting(const char* path, io::Holder as, io::HeldStream* refusal) {
    return OpenHeld(path, io::HoldMode::Update, as, refusal);
}

std::unique_ptr<CPatchFile> CPatchFile::Create(const char* path, io::Holder as, io::HeldStream* refusal) {
    return OpenHeld(path, io::HoldMode::Create, as, refusal);
}

std::unique_ptr<CPatchFile> CPatchFile::OpenHeld(const char* path, io::HoldMode mode, io::Holder as,
                                                 io::HeldStream* refusal) {
    bool created = false;
    std::FILE* file = OpenHeldFile(path, mode, as, refusal, created);
    if (!file) return nullptr;
    // Large writes of its own and no buffer: a buffered stream open for
    // reading too may fill its buffer from the file at each seek.
    std::setvbuf(file, nullptr, _IONBF, 0);
    auto* patch = new (std::nothrow) CPatchFile(file);
    if (!patch) {
        std::fclose(file);
        return nullptr;
    }
    std::unique_ptr<CPatchFile> owned(patch);
    // A new file's name is on the device before what goes into it; one that
    // is not goes again, leaving nothing where there was nothing.
    if (created && !io::SyncFolderOf(path)) {
        if (refusal) refusal->outcome = io::HoldOutcome::Unconfirmed;
        owned.reset();
        io::RemoveFile(path);
        return nullptr;
    }
    return owned;
}

CPatchFile::~CPatchFile() {
    if (m_pFile) std::fclose(m_pFile);
}

bool CPatchFile::Noted(bool ok) {
    if (!ok) m_lastError = errno;
    return ok;
}

bool CPatchFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    // Past stdio, which has no buffer here: the system's own cause of a
    // failure (a full disk, whatever number a C library would give it).
    const int error = io::WriteFileAt(m_pFile, offset, data, size);
    if (error != 0) m_lastError = error;
    return error == 0;
}

bool CPatchFile::Truncate(std::uint64_t size) {
    std::clearerr(m_pFile);
    errno = 0;
    return Noted(std::fflush(m_pFile) == 0 && io::TruncateFile(m_pFile, size));
}

bool CPatchFile::SyncNow() {
    std::clearerr(m_pFile);
    errno = 0;
    return Noted(std::fflush(m_pFile) == 0 && io::SyncFile(m_pFile));
}

bool CPatchFile::Close() { return std::fclose(std::exchange(m_pFile, nullptr)) == 0; }
