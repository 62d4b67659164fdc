// Where the AVI writer's bytes go: the stream's file, or a model of a file
// that the repair of cut-short exports compares and fills. Two operations,
// with little-endian field writers on top of them, and two marks that only
// some sinks act on: a field that the file's close may rewrite in place,
// and a barrier between what must reach the device first and what follows.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteSink {
public:
    CByteSink(const CByteSink&) = delete;
    CByteSink& operator=(const CByteSink&) = delete;

    virtual void Write(const void* data, std::size_t size) = 0;
    // Moves the write position to `offset` bytes from the start.
    virtual void SeekTo(std::uint64_t offset) = 0;

    // Everything written before reaches the device before anything written
    // after it: a file is synced here; a sink that only looks at the bytes
    // has nothing to do.
    virtual void Barrier() {}

    // A field that the close may write again in place (a count of frames),
    // written as Put32: a sink that compares a file with the writer takes the
    // file's value there apart, since a stopped close leaves either value.
    virtual void PutRewritable32(std::uint32_t value) { Put32(value); }
    void PutRewritable64(std::uint64_t value);

    void WriteZeros(std::size_t size);
    void Put64(std::uint64_t value);
    void Put32(std::uint32_t value);
    void Put16(std::uint16_t value);
    void Put8(std::uint8_t value);
    void PutFourCC(const char (&code)[5]);  // the four characters, no terminator

protected:
    CByteSink() = default;
    ~CByteSink() = default;  // never deleted through this base
};
