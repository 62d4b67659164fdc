#include "io/FileReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "io/FileHold.h"
#include "io/FileSeek.h"
#include "io/PathText.h"

namespace {

// A fill that goes on from the window's end reads ahead from 32 bytes,
// doubling with each such fill up to 1 MiB: a chunk head's second field costs
// 32 bytes, an index read from start to end about what it holds.
constexpr std::size_t kFirstReadAhead = 32;
constexpr std::size_t kMostReadAhead = std::size_t{1} << 20;
// A read this close after the window's end still counts as going forward.
constexpr std::size_t kNear = 64;

// Why a file could not be opened, in words that follow its name.
std::string RefusalText(io::HoldOutcome outcome, io::Holder holder) {
    switch (outcome) {
        case io::HoldOutcome::Busy: return io::HeldText(holder);
        case io::HoldOutcome::Denied: return "is not readable: permission denied";
        case io::HoldOutcome::Missing: return CFileReader::kNoSuchFile;
        default: return "cannot be opened";
    }
}

bool InRange(std::uint64_t total, std::uint64_t offset, std::size_t size) {
    return offset <= total && size <= total - offset;
}

}  // namespace

CFileReader::~CFileReader() {
    if (m_pFile) std::fclose(m_pFile);
}

bool CFileReader::Open(const std::string& path, std::string& error) { return OpenFile(path, error, nullptr); }

bool CFileReader::OpenHeld(const std::string& path, std::string& error, io::Holder& heldBy) {
    return OpenFile(path, error, &heldBy);
}

bool CFileReader::OpenFile(const std::string& path, std::string& error, io::Holder* heldBy) {
    std::error_code failure;
    const std::filesystem::path native = io::NativePath(path);
    const auto status = std::filesystem::status(native, failure);
    if (failure == std::errc::too_many_symbolic_link_levels) return error = "is a loop of links", false;
    if (failure || !std::filesystem::exists(status)) return error = kNoSuchFile, false;
    if (std::filesystem::is_directory(status)) return error = "is a directory", false;
    if (!std::filesystem::is_regular_file(status)) return error = "is not a regular file", false;
    const io::HeldStream opened = heldBy ? io::OpenHeld(path.c_str(), io::HoldMode::Read, io::Holder::JoinReading)
                                         : io::OpenShared(path.c_str());
    m_heldBy = opened.holder;
    if (heldBy) *heldBy = opened.holder;
    m_pFile = opened.file;
    if (!m_pFile) return error = RefusalText(opened.outcome, opened.holder), false;
    // Its size once held, of the file opened: what a writer that held it before left.
    const std::optional<io::FileIdentity> identity = io::IdentityOf(m_pFile);
    if (!identity) return error = "cannot be opened", false;
    m_size = identity->size;
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);  // the window is the only buffer: reads go to the device as sized
    return true;
}

std::optional<io::FileIdentity> CFileReader::Identity() const {
    return m_pFile ? io::IdentityOf(m_pFile) : std::nullopt;
}

bool CFileReader::Reload() {
    const std::optional<io::FileIdentity> identity = Identity();
    if (!identity) return false;
    m_size = identity->size;
    m_window.clear();
    m_windowStart = 0;
    m_readAhead = 0;
    return true;
}

bool CFileReader::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!InRange(m_size, offset, size)) return false;
    auto* to = static_cast<unsigned char*>(out);
    // A read as large as the window ever grows (a frame's pixels, copied)
    // goes straight to the caller, not through the window.
    const bool inWindow = offset >= m_windowStart && offset < m_windowStart + m_window.size();
    if (size >= kMostReadAhead && !inWindow) {
        const std::size_t got = SeekFile(m_pFile, offset) ? std::fread(to, 1, size, m_pFile) : 0;
        m_bytesRead += got;
        return got == size;
    }
    while (size > 0) {
        if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) {
            if (!Fill(offset, size)) return false;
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

bool CFileReader::Fill(std::uint64_t offset, std::size_t wanted) {
    // Forward: at the window's end or a few bytes past it (the next of many
    // small chunks); a jump reads what it is asked for alone.
    const std::uint64_t end = m_windowStart + m_window.size();
    const bool forward = !m_window.empty() && offset >= end && offset - end <= kNear;
    m_readAhead = forward ? std::min(kMostReadAhead, std::max(kFirstReadAhead, 2 * m_readAhead)) : 0;
    const std::size_t length = std::max(wanted, m_readAhead);
    m_window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset)));
    m_windowStart = offset;
    // A read ahead that meets the end of a file cut meanwhile keeps what it got.
    const std::size_t got = SeekFile(m_pFile, offset) ? std::fread(m_window.data(), 1, m_window.size(), m_pFile) : 0;
    m_bytesRead += got;
    m_window.resize(got);
    return got >= std::min<std::uint64_t>(wanted, m_size - offset) && got > 0;
}

bool CMemoryReader::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!InRange(m_size, offset, size)) return false;
    if (size > 0) std::memcpy(out, m_data + offset, size);
    return true;
}
