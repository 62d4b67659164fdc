#include "io/OutputFile.h"

#include "io/FileSeek.h"

#include <new>
#include <utility>

std::unique_ptr<COutputFile> COutputFile::Open(const char* path) { return OpenMode(path, "wb"); }

std::unique_ptr<COutputFile> COutputFile::OpenForUpdate(const char* path) { return OpenMode(path, "r+b"); }

std::unique_ptr<COutputFile> COutputFile::OpenMode(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0') return nullptr;
    std::FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    // Without memory for the large buffer the file keeps stdio's own.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (buffer) std::setvbuf(file, buffer.get(), _IOFBF, kBufferSize);
    auto* output = new (std::nothrow) COutputFile(file, std::move(buffer));
    if (!output) std::fclose(file);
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

bool COutputFile::Failed() const {
    return m_bFailed || (m_pFile != nullptr && std::ferror(m_pFile) != 0);
}

bool COutputFile::Close() {
    bool ok = !Failed();
    if (std::fclose(std::exchange(m_pFile, nullptr)) != 0) ok = false;
    return ok;
}
