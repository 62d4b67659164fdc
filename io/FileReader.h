// Random access by absolute offset to the bytes of a file, read through a
// window so that many small reads stay cheap, or to bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
};

class CFileReader final : public CByteSource {
public:
    CFileReader() = default;
    ~CFileReader() override;

    // Opens a regular file; false with a reason (a directory, no such file).
    bool Open(const std::string& path, std::string& error);

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override;

private:
    bool Fill(std::uint64_t offset);

    std::FILE* m_pFile = nullptr;  // owned
    std::uint64_t m_size = 0;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowStart = 0;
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
