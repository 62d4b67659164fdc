#include "io/OutputFile.h"

#include <cstring>
#include <new>
#include <utility>

std::unique_ptr<COutputFile> COutputFile::Open(const char* path, io::HoldOutcome* outcome) {
    CFile::Refusal refusal;
    std::unique_ptr<CFile> file =
        path ? CFile::OpenNew(path, io::HoldMode::Create, io::Holder::Export, &refusal) : nullptr;
    if (outcome) *outcome = path ? refusal.outcome : io::HoldOutcome::Missing;
    if (!file) return nullptr;
    // Without memory for the large buffer every write goes to the system as it comes.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferSize]);
    auto* output = new (std::nothrow) COutputFile(nullptr, std::move(buffer));
    if (!output) {
        file->Discard();
        return nullptr;
    }
    output->m_pFile = std::move(file);
    // The name of a new file is on the device before a frame goes into it.
    if (!output->m_pFile->SyncName()) output->m_bFailed = true;
    return std::unique_ptr<COutputFile>(output);
}

COutputFile::~COutputFile() {
    if (m_pFile) Send();
}

void COutputFile::Send() {
    if (m_buffered > 0 && !m_bFailed && !m_pFile->WriteForward(m_pBuffer.get(), m_buffered)) m_bFailed = true;
    m_buffered = 0;
}

void COutputFile::Take(const void* data, std::size_t size) {
    // After a failure nothing more is tried: the operation reports it at its
    // end, and the fields still to come (a long index, a super index of many
    // RIFFs) do not each retry a device that refuses.
    if (m_bFailed || size == 0) return;
    if (m_pBuffer && m_buffered + size <= kBufferSize) {
        std::memcpy(m_pBuffer.get() + m_buffered, data, size);
        m_buffered += size;
        return;
    }
    Send();
    if (m_pBuffer && size < kBufferSize) return Take(data, size);
    if (!m_bFailed && !m_pFile->WriteForward(data, size)) m_bFailed = true;
}

void COutputFile::MoveTo(std::uint64_t offset) {
    Send();
    if (!m_bFailed && !m_pFile->MoveTo(offset)) m_bFailed = true;
}

void COutputFile::Flush() { Send(); }

void COutputFile::Barrier() {
    Send();
    if (!m_bFailed && !m_pFile->Sync()) m_bFailed = true;
}

bool COutputFile::Close() {
    Send();
    const bool closed = m_pFile->Close();
    return closed && !m_bFailed;
}

void COutputFile::Discard() {
    m_buffered = 0;
    m_pFile->Discard();
}
