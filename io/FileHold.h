// One writer per file. A file is opened with a hold that lets other
// processes read it but not write it, truncate it or take a hold of their
// own, until it is closed or its process ends. On Linux the hold is an
// exclusive advisory lock (flock) that every writer of this project takes;
// on Windows it is the share mode of the handle, which the system enforces
// on every process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace io {

enum class HoldMode {
    Create,   // created if missing, emptied once the hold is taken ("wb")
    Update,   // an existing file, read and written in place ("r+b")
    Inspect,  // an existing file, read only ("rb"): proves that nobody writes it
};

enum class HoldOutcome {
    Held,      // the file is open and held
    Busy,      // another writer holds it: nothing was changed
    Denied,    // no right to open it so (a read-only file or folder)
    Missing,   // no such file, or no such folder for it
    Failed,    // any other reason
};

struct HeldStream {
    std::FILE* file = nullptr;  // owned by the caller; closing it ends the hold
    HoldOutcome outcome = HoldOutcome::Failed;
    bool created = false;       // HoldMode::Create made a new file
};

// Opens `path` (the platform's narrow encoding) and takes the hold.
HeldStream OpenHeld(const char* path, HoldMode mode);

// What another writer's hold on a file means, in words that follow its name.
inline constexpr const char* kBeingWritten = "is still being written by a running export";

// Whether another writer holds `path` now; false for a file that is not there.
inline bool HeldByAnother(const char* path) {
    const HeldStream inspect = OpenHeld(path, HoldMode::Inspect);
    if (inspect.file) std::fclose(inspect.file);
    return inspect.outcome == HoldOutcome::Busy;
}

// Cuts a file open for writing to `size` bytes; its buffer must be flushed.
bool TruncateFile(std::FILE* file, std::uint64_t size);

// Sends what the system holds of the file to the device; its buffer must be
// flushed. A file that cannot be synced at all (a pipe, a terminal, a file
// system without the operation) is not a failure.
bool SyncFile(std::FILE* file);

// Makes the name of a newly created file survive a crash by syncing the
// folder that holds it, where the system needs that; true where it cannot.
bool SyncFolderOf(const char* path);

}  // namespace io
