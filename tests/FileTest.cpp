// The one object of an open file: what it reads after its own writes and
// cuts is what the file holds (its read window and size follow them), its
// forward writes follow the file's own position, and its open says why it
// was refused and holds as asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "io/File.h"
#include "support/Files.h"

namespace {

Bytes Pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<unsigned char>(seed + k * 13 + k / 256);
    return bytes;
}

// The file's bytes as `file` reads them, all of them.
Bytes AllOf(CFile& file) {
    Bytes bytes(static_cast<std::size_t>(file.Size()));
    EXPECT_TRUE(bytes.empty() || file.Read(0, bytes.data(), bytes.size()));
    return bytes;
}

class FileTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.File("f.bin");
};

TEST_F(FileTest, ReadsAfterItsOwnWritesAndCutsSeeWhatTheFileHolds) {
    Bytes model = Pattern(200000, 1);
    WriteFile(path, model);
    std::unique_ptr<CFile> file = CFile::Open(path, io::HoldMode::Update, io::Holder::Repair);
    ASSERT_TRUE(file);
    // Small reads going forward grow the window past what they asked for.
    unsigned char some[64];
    for (std::uint64_t at = 0; at < 4096; at += sizeof some) ASSERT_TRUE(file->Read(at, some, sizeof some));
    const auto write = [&](std::uint64_t at, const Bytes& bytes) {
        ASSERT_TRUE(file->WriteAt(at, bytes.data(), bytes.size()));
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
    };
    write(100, Pattern(50, 90));      // inside what was read
    write(4100, Pattern(300, 91));    // where the window read ahead
    write(199990, Pattern(100, 92));  // across the end: the file grows
    EXPECT_EQ(file->Size(), model.size());
    EXPECT_TRUE(AllOf(*file) == model);
    ASSERT_TRUE(file->Truncate(150));
    model.resize(150);
    EXPECT_EQ(file->Size(), 150u);
    EXPECT_FALSE(file->Read(140, some, 20)) << "a read past the cut";
    EXPECT_TRUE(AllOf(*file) == model);
    write(160, Pattern(10, 93));  // past the cut: the gap reads as zeros
    EXPECT_TRUE(AllOf(*file) == model);
    ASSERT_TRUE(file->Sync());
    ASSERT_TRUE(file->Close());
    EXPECT_TRUE(ReadFile(path) == model);
}

TEST_F(FileTest, ForwardWritesFollowTheFilesOwnPosition) {
    std::unique_ptr<CFile> file = CFile::Open(path, io::HoldMode::Create, io::Holder::Export);
    ASSERT_TRUE(file);
    const Bytes a = Pattern(10, 1), b = Pattern(5, 2), c = Pattern(3, 3);
    ASSERT_TRUE(file->WriteForward(a.data(), a.size()));
    ASSERT_TRUE(file->WriteForward(b.data(), b.size()));
    ASSERT_TRUE(file->MoveTo(4));
    ASSERT_TRUE(file->WriteForward(c.data(), c.size()));
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    std::copy(c.begin(), c.end(), expected.begin() + 4);
    EXPECT_EQ(file->Size(), expected.size());
    ASSERT_TRUE(file->Close());
    EXPECT_TRUE(ReadFile(path) == expected);
}

TEST_F(FileTest, AnOpenRefusedSaysWhy) {
    std::filesystem::create_directory(dir.File("folder"));
    struct Case {
        std::string path;
        io::HoldMode mode;
        io::HoldOutcome outcome;
    } const cases[] = {
        {dir.File("missing"), io::HoldMode::Shared, io::HoldOutcome::Missing},
        {dir.File("missing"), io::HoldMode::Update, io::HoldOutcome::Missing},
        {dir.File("folder"), io::HoldMode::Shared, io::HoldOutcome::Directory},
        {dir.File("folder"), io::HoldMode::Read, io::HoldOutcome::Directory},
        {dir.File("no-folder/f.avi"), io::HoldMode::Create, io::HoldOutcome::Missing},
        {"", io::HoldMode::Create, io::HoldOutcome::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFile::Refusal refusal;
        EXPECT_FALSE(CFile::Open(c.path, c.mode, io::Holder::Export, &refusal));
        EXPECT_EQ(refusal.outcome, c.outcome);
    }
}

TEST_F(FileTest, HoldsAsAskedUntilItCloses) {
    WriteFile(path, Pattern(100, 1));
    {
        const std::unique_ptr<CFile> shared = CFile::Open(path, io::HoldMode::Shared);
        ASSERT_TRUE(shared);
        EXPECT_EQ(io::HolderOf(path.c_str()), io::Holder::None);
    }
    std::unique_ptr<CFile> held = CFile::Open(path, io::HoldMode::Update, io::Holder::Repair);
    ASSERT_TRUE(held);
    EXPECT_EQ(io::HolderOf(path.c_str()), io::Holder::Repair);
    CFile::Refusal refusal;
    EXPECT_FALSE(CFile::Open(path, io::HoldMode::Update, io::Holder::Join, &refusal));
    EXPECT_EQ(refusal.outcome, io::HoldOutcome::Busy);
    EXPECT_EQ(refusal.holder, io::Holder::Repair);
    ASSERT_TRUE(held->Close());
    EXPECT_EQ(io::HolderOf(path.c_str()), io::Holder::None);
}

}  // namespace
