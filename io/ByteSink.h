// Where the AVI writer's bytes go: the stream's file, or a model of a file
// that the checks of the module's files compare with it or place in it.
// The sink knows where it is; two operations move it, with little-endian
// field writers on top of them, and two marks that only some sinks act on:
// a field that the file's close may rewrite in place (Rewritable, below),
// and a barrier between what must reach the device first and what follows.
#pragma once

#include <cstddef>
#include <cstdint>

// A field that the close may write again in place. A stream declares how
// many frames it will have when it opens, and every count of the file (a
// frame count, or a size or an offset that follows from one) is first
// written for that many. A close after fewer frames writes those fields
// again, in place and after barriers, for the frames added. So each such
// field has two values: `opened`, the value for the declared frames, and
// `closed`, the value for the frames added (the same as `opened` where a
// close leaves the field as it is, or where no close is in view yet). Each
// write of the field puts one of them there, which `closing` says: the
// open's write puts `opened`, the close's `closed`.
//
// A close stopped anywhere, or cut by a power cut, leaves every byte of
// such a field as opened or as closed; so a sink that checks a file against
// the writer (the examination) takes either value there, and one that
// writes a file (an export, a repair) writes the value the write puts.
//
// In a long run of such fields (the super index's entries, one per planned
// RIFF, millions for a large stream), a sink may take only some of them:
// TakesRewritablesFrom(at) answers where, at or after `at`, it takes the
// next one; a sink that only places the writer's pieces, or checks the
// fields that no close rewrites, passes over them all (kPastRewritables).
template <class Word>
struct Rewritable {
    Word opened;
    Word closed;
    bool closing;
    Word Written() const { return closing ? closed : opened; }
};
using Rewritable32 = Rewritable<std::uint32_t>;
using Rewritable64 = Rewritable<std::uint64_t>;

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

    // A rewritable field (see Rewritable): written as Put32 of the value
    // that this write puts; a sink that checks the file takes it apart.
    virtual void PutRewritable32(const Rewritable32& field) { Put32(field.Written()); }
    // As two rewritable 32-bit fields, the low one first.
    void PutRewritable64(const Rewritable64& field);
    // Where, at or after `at` in a run of rewritable fields, the sink takes
    // the next one: `at` itself for a sink that takes them all.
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
