// A file written by this project: the standard library's buffered binary
// file with a large buffer of its own, held as the file's one writer (see
// FileHold.h), with a sticky failure flag that the writer checks at the
// boundaries of its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "io/ByteSink.h"
#include "io/FileHold.h"
#include "io/PatchTarget.h"

class COutputFile final : public CByteSink, public CPatchTarget {
public:
    // Large enough that the header and index, written field by field, never
    // reach the device on their own, and rows leave in large writes.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates `path`, or empties it once it is held ("wb"); null when it
    // cannot, with the reason in `outcome`. A new file's name is synced.
    static std::unique_ptr<COutputFile> Open(const char* path, io::HoldOutcome* outcome = nullptr);
    // Opens an existing file, held, to write over parts of it ("r+b"),
    // unbuffered: each write goes to the system as it is made.
    static std::unique_ptr<COutputFile> OpenForUpdate(const char* path, io::HoldOutcome* outcome = nullptr);

    ~COutputFile();  // closes a file still open, flushing what was written; ends the hold
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    void Write(const void* data, std::size_t size) override;
    void SeekTo(std::uint64_t offset) override;
    // Pushes the buffer to the operating system.
    void Flush();
    // Pushes the buffer to the device; a failure is a failed write.
    bool Sync() override;
    // True once any write, flush, seek or sync has failed; writes after a
    // failed one are not attempted.
    bool Failed() const;
    // Closes the file; false when it or any earlier operation failed.
    bool Close();

    // In-place changes, each flushed to the operating system in its turn and
    // each tried afresh, whatever failed before it: a change that fails
    // (a full disk) may be followed by one that frees room or puts back.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    bool Truncate(std::uint64_t size) override;

private:
    static std::unique_ptr<COutputFile> OpenHeld(const char* path, io::HoldMode mode, io::HoldOutcome* outcome);
    void Retry();  // forgets an earlier failure
    COutputFile(std::FILE* file, std::unique_ptr<char[]> buffer);

    std::FILE* m_pFile;  // owned; null once closed
    std::unique_ptr<char[]> m_pBuffer;  // the stdio buffer; outlives the FILE
    bool m_bFailed = false;
};
