// Random access by absolute offset to the bytes of a file (File.h), or of
// bytes in memory, or of a model of a file that a test stops or fills.
#pragma once

#include <cstddef>
#include <cstdint>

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

class CMemoryReader final : public CByteSource {
public:
    CMemoryReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override;

private:
    const unsigned char* m_data;  // borrowed
    std::size_t m_size;
};

// Whether `size` bytes at `offset` lie within `total` bytes.
inline bool InRange(std::uint64_t total, std::uint64_t offset, std::size_t size) {
    return offset <= total && size <= total - offset;
}
