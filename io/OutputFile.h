// The stream's output file: the standard library's buffered binary file
// with a large buffer of its own and a sticky failure flag that the writer
// checks at the boundaries of its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "io/ByteSink.h"

// Whether each frame goes to the operating system as soon as it is added.
// Only the benchmarks build the module without it, to measure its cost.
#ifndef MIRELTIO_FLUSH_EVERY_FRAME
#define MIRELTIO_FLUSH_EVERY_FRAME 1
#endif

class COutputFile final : public CByteSink {
public:
    // Large enough that the header and index, written field by field, never
    // reach the device on their own, and rows leave in large writes.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates or truncates `path` for writing ("wb"); null when it cannot.
    static std::unique_ptr<COutputFile> Open(const char* path);
    // Opens an existing file to write over parts of it ("r+b"); null when it cannot.
    static std::unique_ptr<COutputFile> OpenForUpdate(const char* path);

    ~COutputFile();  // closes a file still open, flushing what was written
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    void Write(const void* data, std::size_t size) override;
    void SeekTo(std::uint64_t offset) override;
    // Pushes the buffer to the device.
    void Flush();
    // True once any write, flush or seek has failed; writes after a failed
    // one are not attempted.
    bool Failed() const;
    // Closes the file; false when it or any earlier operation failed.
    bool Close();

private:
    static std::unique_ptr<COutputFile> OpenMode(const char* path, const char* mode);
    COutputFile(std::FILE* file, std::unique_ptr<char[]> buffer);

    std::FILE* m_pFile;  // owned; null once closed
    std::unique_ptr<char[]> m_pBuffer;  // the stdio buffer; outlives the FILE
    bool m_bFailed = false;
};
