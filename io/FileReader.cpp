#include "io/FileReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "io/FileSeek.h"

namespace {

constexpr std::size_t kWindow = std::size_t{1} << 20;

bool InRange(std::uint64_t total, std::uint64_t offset, std::size_t size) {
    return offset <= total && size <= total - offset;
}

}  // namespace

CFileReader::~CFileReader() {
    if (m_pFile) std::fclose(m_pFile);
}

bool CFileReader::Open(const std::string& path, std::string& error) {
    std::error_code failure;
    const auto status = std::filesystem::status(path, failure);
    if (failure || !std::filesystem::exists(status)) return error = "no such file", false;
    if (std::filesystem::is_directory(status)) return error = "is a directory", false;
    if (!std::filesystem::is_regular_file(status)) return error = "is not a regular file", false;
    m_size = std::filesystem::file_size(path, failure);
    m_pFile = failure ? nullptr : std::fopen(path.c_str(), "rb");
    if (!m_pFile) return error = "cannot be opened", false;
    return true;
}

bool CFileReader::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!InRange(m_size, offset, size)) return false;
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
        if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) {
            if (!Fill(offset)) return false;
        }
        const auto at = static_cast<std::size_t>(offset - m_windowStart);
        const std::size_t n = std::min(size, m_window.size() - at);
        std::memcpy(to, m_window.data() + at, n);
        to += n;
        offset += n;
        size -= n;
    }
    return true;
}

bool CFileReader::Fill(std::uint64_t offset) {
    m_window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - offset)));
    m_windowStart = offset;
    if (!SeekFile(m_pFile, offset) || std::fread(m_window.data(), 1, m_window.size(), m_pFile) != m_window.size()) {
        m_window.clear();
        return false;
    }
    return true;
}

bool CMemoryReader::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!InRange(m_size, offset, size)) return false;
    if (size > 0) std::memcpy(out, m_data + offset, size);
    return true;
}
