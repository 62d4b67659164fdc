// The patch writer on its own: a writer's bytes, given a field at a time as
// the format gives them, put into a file only where the file differs, in
// as few writes as the sector rule allows, none larger than its limit, and
// a sync at a barrier only when something reached the file since the last.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "io/PatchWriter.h"
#include "support/Files.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A file in memory that records every change tried on it, and refuses the
// write numbered `failWrite` (from 1) and the sync numbered `failSync`.
class CTriedFile final : public CPatchTarget {
public:
    struct Tried {
        char kind;  // 'w'rite, 's'ync
        std::uint64_t offset;
        std::size_t size;
    };

    explicit CTriedFile(Bytes bytes) : m_bytes(std::move(bytes)) {}

    std::uint64_t Size() const override { return m_bytes.size(); }
    bool Read(std::uint64_t offset, void* out, std::size_t size) override {
        if (!InRange(m_bytes.size(), offset, size)) return false;
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, static_cast<unsigned char*>(out));
        return true;
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        tried.push_back({'w', offset, size});
        if (++m_writes == failWrite) return false;
        if (m_bytes.size() < offset + size) m_bytes.resize(static_cast<std::size_t>(offset + size));
        std::copy_n(static_cast<const unsigned char*>(data), size, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    bool Truncate(std::uint64_t size) override {
        m_bytes.resize(static_cast<std::size_t>(size));
        return true;
    }
    const Bytes& Contents() const { return m_bytes; }

    std::vector<Tried> tried;
    std::size_t failWrite = 0, failSync = 0;

protected:
    bool SyncNow() override {
        tried.push_back({'s', 0, 0});
        return ++m_syncs != failSync;
    }

private:
    Bytes m_bytes;
    std::size_t m_writes = 0, m_syncs = 0;
};

// A file's bytes that differ from their neighbours: a change of one is seen.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<unsigned char>(k * 7 + k / 251);
    return bytes;
}

// Writes `bytes` from `from` on, four at a time, as the format writes fields.
void WriteFields(CByteSink& sink, const Bytes& bytes, std::uint64_t from) {
    sink.SeekTo(from);
    for (std::size_t k = from; k < bytes.size(); k += 4)
        sink.Write(bytes.data() + k, std::min<std::size_t>(4, bytes.size() - k));
}

struct Span {
    std::uint64_t offset;
    std::size_t size;
    bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Span& s) { return out << "(" << s.offset << ", " << s.size << ")"; }

struct PatchCase {
    const char* name;
    std::size_t fileSize;
    std::vector<std::uint64_t> changed;  // bytes of the file that the writer's bytes change
    std::size_t writtenSize;             // the writer's bytes, past the file's end for an append
    std::uint64_t compareBelow;
    std::vector<Span> writes;            // what reaches the file
};
void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

const PatchCase kCases[] = {
    {"NothingDiffers", 8192, {}, 8192, 8192, {}},
    {"OneByte", 8192, {1000}, 8192, 8192, {{1000, 1}}},
    // The file's bytes between two changes go out with them while they are a sector at most.
    {"ChangesASectorApartLeaveInOneWrite", 8192, {100, 613}, 8192, 8192, {{100, 514}}},
    {"ChangesFartherApartLeaveApart", 8192, {100, 614}, 8192, 8192, {{100, 1}, {614, 1}}},
    {"ChangesOnBothSidesOfACompareBlockLeaveInOneWrite", 3 * 65536, {65530, 65540}, 3 * 65536, 3 * 65536,
     {{65530, 11}}},
    {"BytesFromCompareBelowOnAreWrittenAsTheyCome", 8192, {}, 8192, 4096, {{4096, 4096}}},
    {"AnAppendFollowsAChangeInItsOwnWrite", 8192, {8000}, 12288, 8192, {{8000, 1}, {8192, 4096}}},
    {"ALargeAppendLeavesInWritesOfAtMostTheLimit", 0, {}, 2 * kMiB + 1000, 0,
     {{0, kMiB}, {kMiB, kMiB}, {2 * kMiB, 1000}}},
};

class PatchWriterTest : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchWriterTest, WritesOnlyWhereTheFileDiffers) {
    const PatchCase& c = GetParam();
    Bytes wanted = Pattern(c.writtenSize);
    for (const std::uint64_t at : c.changed) wanted[at] ^= 0xFF;
    CTriedFile file(Pattern(c.fileSize));
    CPatchWriter writer(file, c.compareBelow);
    WriteFields(writer, wanted, 0);
    ASSERT_TRUE(writer.Finish());
    std::vector<Span> writes;
    for (const CTriedFile::Tried& t : file.tried) writes.push_back({t.offset, t.size});
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(writer.Changed(), !c.writes.empty());
    EXPECT_TRUE(file.Contents() == wanted);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchWriterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchWriter, AChangeAsLargeAsTheFileLeavesInWritesOfAtMostTheLimit) {
    const std::size_t size = 3 * kMiB - 100;
    Bytes wanted = Pattern(size);
    for (unsigned char& b : wanted) b ^= 0x5A;
    CTriedFile file(Pattern(size));
    CPatchWriter writer(file, size);
    WriteFields(writer, wanted, 0);
    ASSERT_TRUE(writer.Finish());
    ASSERT_GE(file.tried.size(), 3u);
    for (const CTriedFile::Tried& t : file.tried) EXPECT_LE(t.size, CPatchWriter::kMostPending);
    EXPECT_TRUE(file.Contents() == wanted);
}

TEST(PatchWriter, ABarrierSyncsOnlyWhenSomethingReachedTheFileSinceTheLast) {
    Bytes wanted = Pattern(8192);
    CTriedFile file(Pattern(8192));
    CPatchWriter writer(file, 8192);
    WriteFields(writer, wanted, 0);  // the same bytes: nothing to write
    writer.Barrier();
    EXPECT_TRUE(file.tried.empty());
    wanted[5000] ^= 1;
    WriteFields(writer, wanted, 4096);
    writer.Barrier();
    writer.Barrier();  // nothing since the last
    ASSERT_EQ(file.tried.size(), 2u);
    EXPECT_EQ(file.tried[0].kind, 'w');
    EXPECT_EQ(file.tried[0].offset, 5000u);
    EXPECT_EQ(file.tried[1].kind, 's');
    EXPECT_TRUE(writer.Finish());
}

TEST(PatchWriter, AFailedWriteOrSyncEndsIt) {
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "the sync fails" : "the first write fails");
        Bytes wanted = Pattern(8192);
        wanted[100] ^= 1;
        wanted[6000] ^= 1;
        CTriedFile file(Pattern(8192));
        (syncFails ? file.failSync : file.failWrite) = 1;
        CPatchWriter writer(file, 8192);
        WriteFields(writer, Bytes(wanted.begin(), wanted.begin() + 4096), 0);
        writer.Barrier();
        const std::size_t triedBefore = file.tried.size();
        WriteFields(writer, wanted, 4096);
        writer.Barrier();
        EXPECT_FALSE(writer.Finish());
        EXPECT_EQ(file.tried.size(), triedBefore) << "nothing is tried after a failure";
    }
}

}  // namespace
