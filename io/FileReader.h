// Random access by absolute offset to the bytes of a file, read through a
// window that grows while the reads go forward and shrinks to the read
// itself when they jump (a chunk head here, one there), so that what is read
// from the device stays close to what is asked for; or to bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/FileHold.h"
#include "io/FileIdentity.h"

class CByteSource {
public:
    CByteSource() = default;
    CByteSource(const CByteSource&) = delete;
    CByteSource& operator=(const CByteSource&) = delete;
    virtual ~CByteSource() = default;

    virtual std::uint64_t Size() const = 0;
    // The `size` bytes at `offset`; false when the source ends before them
    // or cannot be read.
    virtual bool Read(std::uint64_t offset, void* out, std::size_t size) = 0;
    // Takes the source's size again and forgets what was read of it: its
    // bytes have been changed in place since (by a repair or a join). A
    // source that always shows its present bytes has nothing to do.
    virtual bool Reload() { return true; }
};

class CFileReader final : public CByteSource {
public:
    CFileReader() = default;
    ~CFileReader() override;

    // Opens a regular file; false with a reason that follows the file's name
    // ("is a directory"), or kNoSuchFile, which follows it after a colon.
    bool Open(const std::string& path, std::string& error);
    // The same, holding the file against writers for as long as it is open
    // (a join's part); refused, with `heldBy` set, while a writer holds it.
    bool OpenHeld(const std::string& path, std::string& error, io::Holder& heldBy);
    static constexpr const char* kNoSuchFile = "no such file";
    // Who holds the file, when Open was refused because another holds it.
    io::Holder HeldBy() const { return m_heldBy; }

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override;
    bool Reload() override;
    // Bytes read from the file so far.
    std::uint64_t BytesRead() const { return m_bytesRead; }
    // The identity of the file it has open, now; none when not open or not told.
    std::optional<io::FileIdentity> Identity() const;

private:
    bool OpenFile(const std::string& path, std::string& error, io::Holder* heldBy);
    bool Fill(std::uint64_t offset, std::size_t wanted);

    std::FILE* m_pFile = nullptr;  // owned
    std::uint64_t m_size = 0;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowStart = 0;
    std::size_t m_readAhead = 0;  // of the next forward fill
    std::uint64_t m_bytesRead = 0;
    io::Holder m_heldBy = io::Holder::None;
};

class CMemoryReader final : public CByteSource {
public:
    CMemoryReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override;

private:
    const unsigned char* m_data;  // borrowed
    std::size_t m_size;
};
