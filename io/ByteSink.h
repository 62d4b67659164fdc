// Where the AVI writer's bytes go: the stream's file, or a model of a file
// that the checks of the module's files compare with it or place in it.
// The sink knows where it is; two operations move it, with little-endian
// field writers on top of them, and two marks that only some sinks act on:
// a field that the file's close may rewrite in place, and a barrier between
// what must reach the device first and what follows.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteSink {
public:
    CByteSink(const CByteSink&) = delete;
    CByteSink& operator=(const CByteSink&) = delete;

    // The `size` bytes at Position(), which moves past them.
    void Write(const void* data, std::size_t size) {
        Take(data, size);
        m_at += size;
    }
    // Moves the write position to `offset` bytes from the start.
    void SeekTo(std::uint64_t offset) {
        MoveTo(offset);
        m_at = offset;
    }
    // Passes over `size` bytes that are not the writer's to give (a frame's
    // pixels, for a sink that checks or places what is around them).
    void Skip(std::uint64_t size) { SeekTo(m_at + size); }
    std::uint64_t Position() const { return m_at; }

    // Everything written before reaches the device before anything written
    // after it: a file is synced here; a sink that only looks at the bytes
    // has nothing to do.
    virtual void Barrier() {}

    // A field that the close may write again in place (a count of frames):
    // `value` is written as Put32; `other` is the field's value in the file's
    // other state (as opened, where the close writes it as closed; the same
    // where there is no other). A sink that compares a file with the writer
    // takes either value there, since a stopped close leaves either.
    virtual void PutRewritable32(std::uint32_t value, std::uint32_t other) {
        static_cast<void>(other);
        Put32(value);
    }
    void PutRewritable64(std::uint64_t value, std::uint64_t other);
    // In a long run of rewritable fields (the super index's entries), where
    // at or after `at` the sink takes the next of them: `at` itself for a
    // sink that takes them all; kPastRewritables for one that only places
    // the writer's pieces or checks the fixed fields, which passes over them.
    static constexpr std::uint64_t kPastRewritables = ~std::uint64_t{0};
    virtual std::uint64_t TakesRewritablesFrom(std::uint64_t at) const { return at; }

    void WriteZeros(std::size_t size);
    void Put64(std::uint64_t value);
    void Put32(std::uint32_t value);
    void Put16(std::uint16_t value);
    void Put8(std::uint8_t value);
    void PutFourCC(const char (&code)[5]);  // the four characters, no terminator

protected:
    CByteSink() = default;
    ~CByteSink() = default;  // never deleted through this base

    // Takes the `size` bytes that go at Position().
    virtual void Take(const void* data, std::size_t size) = 0;
    // The position moves to `offset` (a file seeks there).
    virtual void MoveTo(std::uint64_t) {}
    // Moves past a field that PutRewritable32 took apart.
    void Advance(std::uint64_t size) { m_at += size; }

private:
    std::uint64_t m_at = 0;
};

// A sink that only moves: where the writer puts things.
class CPositionSink final : public CByteSink {
public:
    std::uint64_t TakesRewritablesFrom(std::uint64_t) const override { return kPastRewritables; }

protected:
    void Take(const void*, std::size_t) override {}
};
