// A file as the system has it open, and the system's calls on it, one file
// of them for each system (SystemFilePosix.cpp, SystemFileWin32.cpp), so
// that nothing above them spells a system's call. Each call answers 0 or
// the C library's error number (errno) of what failed, ENOSPC for a full
// disk on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace io {

// A descriptor, or a Windows handle, as a number; kNoHandle for none.
using SystemHandle = std::intptr_t;
constexpr SystemHandle kNoHandle = -1;

// Up to `size` bytes at `offset`, `got` of them read: fewer at the file's end.
int ReadAt(SystemHandle file, std::uint64_t offset, void* out, std::size_t size, std::size_t& got);
// All `size` bytes at `offset`; the file's own position stays.
int WriteAt(SystemHandle file, std::uint64_t offset, const void* data, std::size_t size);
// All `size` bytes at the file's own position, which moves past them: the
// one way into a pipe.
int WriteOn(SystemHandle file, const void* data, std::size_t size);
// Moves the file's own position to `offset`.
int MoveTo(SystemHandle file, std::uint64_t offset);
// Cuts the file to `size` bytes.
int TruncateTo(SystemHandle file, std::uint64_t size);
// Sends what the system holds of the file to the device. A file that
// cannot be synced at all (a pipe, a terminal, a file system without the
// operation) is not a failure.
int SyncToDevice(SystemHandle file);
int CloseFile(SystemHandle file);

// The same sync for a file of the C library's (a list the tool writes),
// its buffer flushed; false when it failed.
bool SyncFile(std::FILE* file);

// Removes the file `path` (the platform's narrow encoding), which no one
// holds any more; false when it cannot.
bool RemoveFile(const char* path);

// Makes the name of a newly created file survive a crash by syncing the
// folder that holds it, where the system needs that; true where it cannot.
bool SyncFolderOf(const char* path);

// An open file's handle, owned: closed when its owner goes, unless closed
// before; moved, never copied.
class CSystemHandle {
public:
    CSystemHandle() = default;
    explicit CSystemHandle(SystemHandle handle) : m_handle(handle) {}
    ~CSystemHandle() { Close(); }
    CSystemHandle(CSystemHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
    CSystemHandle& operator=(CSystemHandle&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, kNoHandle);
        }
        return *this;
    }
    CSystemHandle(const CSystemHandle&) = delete;
    CSystemHandle& operator=(const CSystemHandle&) = delete;

    SystemHandle Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != kNoHandle; }
    // 0, or the error number of a close that failed; 0 when none is open.
    int Close() { return m_handle == kNoHandle ? 0 : CloseFile(std::exchange(m_handle, kNoHandle)); }

private:
    SystemHandle m_handle = kNoHandle;
};

}  // namespace io
