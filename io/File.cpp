#include "io/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// A fill that goes on from the window's end reads ahead from 32 bytes,
// doubling with each such fill up to 1 MiB: a chunk head's second field costs
// 32 bytes, an index read from start to end about what it holds.
constexpr std::size_t kFirstReadAhead = 32;
constexpr std::size_t kMostReadAhead = std::size_t{1} << 20;
// A read this close after the window's end still counts as going forward.
constexpr std::size_t kNear = 64;

}  // namespace

std::unique_ptr<CFile> CFile::OpenNew(const char* path, io::HoldMode mode, io::Holder as, Refusal* refusal) {
    Refusal ignored;
    Refusal& why = refusal ? *refusal : ignored;
    why = {io::HoldOutcome::Missing, io::Holder::None};
    if (path == nullptr || *path == '\0') return nullptr;
    io::HeldHandle held = io::OpenHeld(path, mode, as);
    why = {held.outcome, held.holder};
    if (!held.file) return nullptr;
    // Its size once held, of the file opened: what a writer that held it before left.
    const std::optional<io::FileIdentity> identity = io::IdentityOf(held.file.Get());
    std::unique_ptr<char[]> created;
    if (held.created && (created.reset(new (std::nothrow) char[std::strlen(path) + 1]), created))
        std::strcpy(created.get(), path);
    auto* opened = identity && (created || !held.created) ? new (std::nothrow) CFile(std::move(held.file), identity->size)
                                                          : nullptr;
    if (!opened) {
        held.file.Close();
        if (held.created) io::RemoveFile(path);
        return why.outcome = io::HoldOutcome::Failed, nullptr;
    }
    opened->m_createdPath = std::move(created);
    return std::unique_ptr<CFile>(opened);
}

bool CFile::SyncName() const { return !Created() || io::SyncFolderOf(m_createdPath.get()); }

std::optional<io::FileIdentity> CFile::Identity() const {
    return m_handle ? io::IdentityOf(m_handle.Get()) : std::nullopt;
}

bool CFile::Read(std::uint64_t offset, void* out, std::size_t size) {
    if (!m_handle || !InRange(m_size, offset, size)) return false;
    auto* to = static_cast<unsigned char*>(out);
    // A read as large as the window ever grows (a frame's pixels, copied)
    // goes straight to the caller, not through the window.
    const bool inWindow = offset >= m_windowStart && offset < m_windowStart + m_windowSize;
    if (size >= kMostReadAhead && !inWindow) {
        std::size_t got = 0;
        const int error = io::ReadAt(m_handle.Get(), offset, to, size, got);
        m_bytesRead += got;
        return error == 0 && got == size;
    }
    while (size > 0) {
        if (offset < m_windowStart || offset >= m_windowStart + m_windowSize) {
            if (!Fill(offset, size)) return false;
        }
        const auto at = static_cast<std::size_t>(offset - m_windowStart);
        const std::size_t n = std::min(size, m_windowSize - at);
        std::memcpy(to, m_window.get() + at, n);
        to += n;
        offset += n;
        size -= n;
    }
    return true;
}

bool CFile::Fill(std::uint64_t offset, std::size_t wanted) {
    // Forward: at the window's end or a few bytes past it (the next of many
    // small chunks); a jump reads what it is asked for alone.
    const std::uint64_t end = m_windowStart + m_windowSize;
    const bool forward = m_windowSize > 0 && offset >= end && offset - end <= kNear;
    m_readAhead = forward ? std::min(kMostReadAhead, std::max(kFirstReadAhead, 2 * m_readAhead)) : 0;
    const std::size_t length = std::max(wanted, m_readAhead);
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
    m_windowSize = 0;
    if (room > m_windowRoom) {
        m_window.reset(new (std::nothrow) unsigned char[room]);
        m_windowRoom = m_window ? room : 0;
        if (!m_window) return false;
    }
    m_windowStart = offset;
    // A read ahead that meets the end of a file cut meanwhile keeps what it got.
    std::size_t got = 0;
    io::ReadAt(m_handle.Get(), offset, m_window.get(), room, got);
    m_bytesRead += got;
    m_windowSize = got;
    return got >= std::min<std::uint64_t>(wanted, m_size - offset) && got > 0;
}

bool CFile::Wrote(std::uint64_t offset, const void* data, std::size_t size, int error) {
    if (error != 0) {
        // What reached the file is not known: its size is asked again, and
        // the window read again when it is next needed.
        m_lastError = error;
        const std::optional<io::FileIdentity> identity = Identity();
        if (identity) m_size = identity->size;
        m_windowSize = 0;
        return false;
    }
    m_size = std::max(m_size, offset + size);
    const std::uint64_t windowEnd = m_windowStart + m_windowSize;
    const std::uint64_t from = std::max(offset, m_windowStart), to = std::min(offset + size, windowEnd);
    if (from < to)
        std::memcpy(m_window.get() + (from - m_windowStart), static_cast<const unsigned char*>(data) + (from - offset),
                    static_cast<std::size_t>(to - from));
    return true;
}

bool CFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (!m_handle) return false;
    // The system's own cause of a failure (a full disk, whatever number a
    // C library would give it).
    return Wrote(offset, data, size, io::WriteAt(m_handle.Get(), offset, data, size));
}

bool CFile::WriteForward(const void* data, std::size_t size) {
    if (!m_handle) return false;
    const std::uint64_t at = m_position;
    const int error = io::WriteOn(m_handle.Get(), data, size);
    if (error == 0) m_position += size;
    return Wrote(at, data, size, error);
}

bool CFile::MoveTo(std::uint64_t offset) {
    if (!m_handle) return false;
    if (const int error = io::MoveTo(m_handle.Get(), offset); error != 0) return m_lastError = error, false;
    m_position = offset;
    return true;
}

bool CFile::Truncate(std::uint64_t size) {
    if (!m_handle) return false;
    if (const int error = io::TruncateTo(m_handle.Get(), size); error != 0) return m_lastError = error, false;
    m_size = size;
    if (m_windowStart >= size)
        m_windowSize = 0;
    else if (m_windowSize > size - m_windowStart)
        m_windowSize = static_cast<std::size_t>(size - m_windowStart);
    return true;
}

bool CFile::SyncNow() {
    if (!m_handle) return false;
    const int error = io::SyncToDevice(m_handle.Get());
    if (error != 0) m_lastError = error;
    return error == 0;
}

bool CFile::Close() {
    m_window.reset();
    m_windowRoom = m_windowSize = 0;
    return m_handle.Close() == 0;
}

void CFile::Discard() {
    Close();
    if (Created()) io::RemoveFile(m_createdPath.get());
}
