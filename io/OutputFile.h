// An export's file: the stream written forward, through a large buffer, into
// the one object of its open file (File.h), held as the file's one writer
// (see FileHold.h) from before a byte changes until it is closed, with a
// sticky failure that the writer checks at the boundaries of its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/File.h"
#include "io/FileHold.h"
#include "io/StreamOutput.h"

class COutputFile final : public CStreamOutput {
public:
    // Large enough that the header and index, written field by field, never
    // reach the device on their own, and rows leave in large writes.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates `path`, or empties it once it is held ("wb"); null when it
    // cannot, with the reason in `outcome`. A new file's name is synced.
    static std::unique_ptr<COutputFile> Open(const char* path, io::HoldOutcome* outcome = nullptr);

    ~COutputFile() override;  // closes a file still open, sending what was written; ends the hold
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Pushes the buffer to the device; a failure is a failed write.
    void Barrier() override;
    void Flush() override;
    bool Failed() const override { return m_bFailed; }
    bool Close() override;
    void Discard() override;

protected:
    void Take(const void* data, std::size_t size) override;
    void MoveTo(std::uint64_t offset) override;

private:
    COutputFile(std::unique_ptr<CFile> file, std::unique_ptr<unsigned char[]> buffer)
        : m_pFile(std::move(file)), m_pBuffer(std::move(buffer)) {}
    // Sends what the buffer holds.
    void Send();

    std::unique_ptr<CFile> m_pFile;
    std::unique_ptr<unsigned char[]> m_pBuffer;  // none without memory for it: every write goes straight
    std::size_t m_buffered = 0;
    bool m_bFailed = false;
};
