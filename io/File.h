// One open file of this project: the one object through which an operation
// reads a file, writes it (at places, as a repair or a join does, or
// forward, as an export does), cuts it, syncs it and asks its size and
// identity, and which holds it (FileHold.h) from its open to its close. An
// operation opens a path once: what it reads is what it has written, and
// the file it examines is the file it holds.
//
// Reads go through a window that grows while they go forward and shrinks
// to the read itself when they jump (a chunk head here, one there), so that
// what is read from the device stays close to what is asked for. The file's
// own writes and cuts keep the window and the size as they leave the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/FileHold.h"
#include "io/FileIdentity.h"
#include "io/PatchTarget.h"
#include "io/SystemFile.h"

class CFile final : public CPatchTarget {
public:
    // Why an open was refused, and who holds the file when it is Busy.
    struct Refusal {
        io::HoldOutcome outcome = io::HoldOutcome::Failed;
        io::Holder holder = io::Holder::None;
    };

    // Opens `path` (the platform's narrow encoding) in `mode`, held as `as`
    // (see io::OpenHeld); null when it cannot, with why in `refusal`. For
    // the modes that open an existing file, a name that is no regular
    // file's is refused before anything is opened. Defined apart
    // (FileOpen.cpp): that check asks the file system's library.
    static std::unique_ptr<CFile> Open(const std::string& path, io::HoldMode mode, io::Holder as = io::Holder::None,
                                       Refusal* refusal = nullptr);
    // The same for a mode that creates the file (Create, CreateAndRead),
    // which needs no check of a name: an export's open, which so links
    // nothing of the file system's library into the module.
    static std::unique_ptr<CFile> OpenNew(const char* path, io::HoldMode mode, io::Holder as,
                                          Refusal* refusal = nullptr);

    ~CFile() override = default;  // closes a file still open, which ends the hold

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override;
    // Bytes read from the device so far.
    std::uint64_t BytesRead() const { return m_bytesRead; }

    // Each change reaches the system in its turn and is tried afresh,
    // whatever failed before it: a change that fails (a full disk) may be
    // followed by one that frees room or puts back.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    bool Truncate(std::uint64_t size) override;
    int LastError() const override { return m_lastError; }

    // Writes at the file's own position, which moves past them, and moves
    // it: an export's forward writes, which a pipe takes too.
    bool WriteForward(const void* data, std::size_t size);
    bool MoveTo(std::uint64_t offset);

    // Whether this open made the file; and, for such a file, puts its name
    // on the device (a sync of its folder, where the system needs one).
    bool Created() const { return m_createdPath != nullptr; }
    bool SyncName() const;

    // The identity of the file it has open, now; none once closed, or
    // when the system does not say.
    std::optional<io::FileIdentity> Identity() const;

    // Closes the file, which ends the hold; false when closing failed.
    // Nothing is read or written after it.
    bool Close();
    // Closes the file and removes it when its open made it: for a file
    // refused at its open, which leaves nothing where there was nothing.
    void Discard();

protected:
    bool SyncNow() override;

private:
    CFile(io::CSystemHandle handle, std::uint64_t size) : m_handle(std::move(handle)), m_size(size) {}
    bool Fill(std::uint64_t offset, std::size_t wanted);
    // What a write of `size` bytes at `offset` changed: the size, and the
    // window's bytes where it lies; `ok` when the write reached the file
    // whole, its error noted when not.
    bool Wrote(std::uint64_t offset, const void* data, std::size_t size, int error);

    io::CSystemHandle m_handle;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;  // the file's own, for forward writes
    // The window: its bytes, as many as it holds of what it has room for.
    // It is grown without exceptions (a module's code that a host calls
    // throws none): a read that finds no memory for it fails.
    std::unique_ptr<unsigned char[]> m_window;
    std::size_t m_windowRoom = 0, m_windowSize = 0;
    std::uint64_t m_windowStart = 0;
    std::size_t m_readAhead = 0;  // of the next forward fill
    std::uint64_t m_bytesRead = 0;
    int m_lastError = 0;
    std::unique_ptr<char[]> m_createdPath;  // the file's name when this open made it
};
