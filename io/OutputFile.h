// A file written by this project, held as the file's one writer (see
// FileHold.h) from before a byte changes until it is closed. Two kinds:
//
// COutputFile: an export's file, written forward through the standard
//   library's buffered file with a large buffer of its own, with a sticky
//   failure that the writer checks at the boundaries of its operations.
// CPatchFile: an existing file changed in place (a repair, a join), or a
//   new one written at offsets: unbuffered, each change tried afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "io/FileHold.h"
#include "io/FileIdentity.h"
#include "io/PatchTarget.h"
#include "io/StreamOutput.h"

class COutputFile final : public CStreamOutput {
public:
    // Large enough that the header and index, written field by field, never
    // reach the device on their own, and rows leave in large writes.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates `path`, or empties it once it is held ("wb"); null when it
    // cannot, with the reason in `outcome`. A new file's name is synced.
    static std::unique_ptr<COutputFile> Open(const char* path, io::HoldOutcome* outcome = nullptr);

    ~COutputFile() override;  // closes a file still open, flushing what was written; ends the hold
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Pushes the buffer to the device; a failure is a failed write.
    void Barrier() override;
    void Flush() override;
    bool Failed() const override;
    bool Close() override;
    void Discard() override;

protected:
    void Take(const void* data, std::size_t size) override;
    void MoveTo(std::uint64_t offset) override;

private:
    COutputFile(std::FILE* file, std::unique_ptr<char[]> buffer);

    std::FILE* m_pFile;  // owned; null once closed
    std::unique_ptr<char[]> m_pBuffer;  // the stdio buffer; outlives the FILE
    bool m_bFailed = false;
    std::string m_createdPath;  // the file's name when this open made it; empty when it existed
};

class CPatchFile final : public CPatchTarget {
public:
    // An existing file, held as `as` (a repair, a join), to write over parts
    // of it ("r+b"); null when it cannot, with the reason in `refusal`.
    static std::unique_ptr<CPatchFile> OpenExisting(const char* path, io::Holder as, io::HeldStream* refusal = nullptr);
    // A file created, or emptied once it is held, to be written at offsets.
    static std::unique_ptr<CPatchFile> Create(const char* path, io::Holder as, io::HeldStream* refusal = nullptr);

    ~CPatchFile();  // ends the hold
    CPatchFile(const CPatchFile&) = delete;
    CPatchFile& operator=(const CPatchFile&) = delete;

    // Each change reaches the operating system in its turn and is tried
    // afresh, whatever failed before it: a change that fails (a full disk)
    // may be followed by one that frees room or puts back.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    bool Truncate(std::uint64_t size) override;
    int LastError() const override { return m_lastError; }
    // Closes the file; false when closing failed.
    bool Close();
    // The identity of the file it holds, now; none once closed.
    std::optional<io::FileIdentity> Identity() const { return m_pFile ? io::IdentityOf(m_pFile) : std::nullopt; }

protected:
    bool SyncNow() override;

private:
    static std::unique_ptr<CPatchFile> OpenHeld(const char* path, io::HoldMode mode, io::Holder as,
                                                io::HeldStream* refusal);
    explicit CPatchFile(std::FILE* file) : m_pFile(file) {}
    // `ok`, noting the system's error number when it is false.
    bool Noted(bool ok);

    std::FILE* m_pFile;  // owned; null once closed
    int m_lastError = 0;
};
