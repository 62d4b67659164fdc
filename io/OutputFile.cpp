#include "io/OutputFile.h"

#include <new>
#include <utility>

#include "io/FileSeek.h"

std::unique_ptr<COutputFile> COutputFile::Open(const char* path, io::HoldOutcome* outcome) {
    return OpenHeld(path, io::HoldMode::Create, outcome);
}

std::unique_ptr<COutputFile> COutputFile::OpenForUpdate(const char* path, io::HoldOutcome* outcome) {
    return OpenHeld(path, io::HoldMode::Update, outcome);
}

std::unique_ptr<COutputFile> COutputFile::OpenHeld(const char* path, io::HoldMode mode, io::HoldOutcome* outcome) {
    io::HoldOutcome ignored;
    io::HoldOutcome& why = outcome ? *outcome : ignored;
    why = io::HoldOutcome::Missing;
    if (path == nullptr || *path == '\0') return nullptr;
    const io::HeldStream held = io::OpenHeld(path, mode);
    why = held.outcome;
    if (!held.file) return nullptr;
    // A file changed in place takes large writes of its own and no buffer:
    // a buffered stream open for reading too may fill its buffer from the
    // file at each seek. Without memory for the large buffer a new file
    // keeps stdio's own.
    std::unique_ptr<char[]> buffer;
    if (mode == io::HoldMode::Update) {
        std::setvbuf(held.file, nullptr, _IONBF, 0);
    } else {
        buffer.reset(new (std::nothrow) char[kBufferSize]);
        if (buffer) std::setvbuf(held.file, buffer.get(), _IOFBF, kBufferSize);
    }
    auto* output = new (std::nothrow) COutputFile(held.file, std::move(buffer));
    if (!output) {
        std::fclose(held.file);
        return nullptr;
    }
    // The name of a new file is on the device before a frame goes into it.
    if (held.created && !io::SyncFolderOf(path)) output->m_bFailed = true;
    return std::unique_ptr<COutputFile>(output);
}

COutputFile::COutputFile(std::FILE* file, std::unique_ptr<char[]> buffer)
    : m_pFile(file), m_pBuffer(std::move(buffer)) {}

COutputFile::~COutputFile() {
    if (m_pFile) std::fclose(m_pFile);
}

void COutputFile::Write(const void* data, std::size_t size) {
    // After a failure nothing more is tried: the operation reports it at its
    // end, and the fields still to come (a long index, a super index of many
    // RIFFs) do not each retry a device that refuses.
    if (m_bFailed) return;
    if (size != 0 && std::fwrite(data, 1, size, m_pFile) != size) m_bFailed = true;
}

void COutputFile::SeekTo(std::uint64_t offset) {
    if (!SeekFile(m_pFile, offset)) m_bFailed = true;
}

void COutputFile::Flush() {
    if (std::fflush(m_pFile) != 0) m_bFailed = true;
}

bool COutputFile::Sync() {
    Flush();
    if (!m_bFailed && !io::SyncFile(m_pFile)) m_bFailed = true;
    return !Failed();
}

bool COutputFile::Failed() const {
    return m_bFailed || (m_pFile != nullptr && std::ferror(m_pFile) != 0);
}

bool COutputFile::Close() {
    bool ok = !Failed();
    if (std::fclose(std::exchange(m_pFile, nullptr)) != 0) ok = false;
    return ok;
}

void COutputFile::Retry() {
    m_bFailed = false;
    std::clearerr(m_pFile);
}

bool COutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    Retry();
    SeekTo(offset);
    Write(data, size);
    Flush();
    return !Failed();
}

bool COutputFile::Truncate(std::uint64_t size) {
    Retry();
    Flush();
    if (!m_bFailed && !io::TruncateFile(m_pFile, size)) m_bFailed = true;
    return !Failed();
}
