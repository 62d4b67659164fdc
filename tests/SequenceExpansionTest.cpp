// The files that an argument names, taken directly from the expansion that
// encode, join and verify share: folders and wildcards in natural order,
// printf patterns from their start number, @LIST files as Windows programs
// write them, each checked as a numbered sequence. The files are empty:
// only their names count here. Under Wine the same rows run with Windows'
// rules of names (case, separators).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "tools/inputs/FileSequence.h"

namespace {

using tool::ExpandArguments;
using tool::Expansion;
using tool::FileKind;
using tool::NaturalLess;
using tool::SequenceRequest;

#if defined(_WIN32)
constexpr bool kWindows = true;
constexpr const char* kSeparator = "\\";
#else
constexpr bool kWindows = false;
constexpr const char* kSeparator = "/";
#endif

// {d}: the test's folder, with its separator; {/}: the platform's separator.
std::string Expanded(std::string text, const std::string& folder) {
    for (const auto& [field, value] : {std::pair<std::string, std::string>{"{d}", folder}, {"{/}", kSeparator}})
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    return text;
}

std::vector<std::string> Expanded(const std::vector<std::string>& texts, const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& text : texts) out.push_back(Expanded(text, folder));
    return out;
}

struct List {
    const char* name;
    std::string bytes;  // as a program wrote them
};

struct ExpansionRow {
    const char* name;
    std::vector<std::string> files;  // made empty in the test's folder; a name ending in / is a folder
    std::vector<List> lists = {};
    std::vector<std::string> arguments;
    std::vector<std::string> taken = {};  // in order; empty for a refusal
    std::string error = {};          // the refusal's line; empty when the files are taken
    std::string gapsAllowed = {};    // what allowed gaps went on without
    std::optional<long long> startNumber = std::nullopt;
    bool allowGaps = false;
    FileKind kind = FileKind::Image;
    long long framesEach = 0;  // > 0: each video holds this many frames
    bool usage = false;
};

void PrintTo(const ExpansionRow& row, std::ostream* out) { *out << row.name; }

class Expansions : public ::testing::TestWithParam<ExpansionRow> {
protected:
    TempDir dir;
};

}  // namespace

TEST_P(Expansions, NameTheFilesInTheirOrder) {
    const ExpansionRow& row = GetParam();
    const std::string folder = dir.File("");
    for (const std::string& file : row.files) {
        const std::string path = dir.File(file);
        if (file.ends_with("/")) {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, {});
    }
    for (const List& list : row.lists) WriteFile(dir.File(list.name), Bytes(list.bytes.begin(), list.bytes.end()));
    SequenceRequest request{row.kind, row.startNumber, row.allowGaps, {}};
    if (row.framesEach > 0) request.framesOf = [&row](const std::string&) { return row.framesEach; };

    const Expansion expansion = ExpandArguments(Expanded(row.arguments, folder), request);
    EXPECT_EQ(expansion.error, Expanded(row.error, folder));
    EXPECT_EQ(expansion.Taken(), row.error.empty());
    EXPECT_EQ(expansion.usage, row.usage);
    EXPECT_EQ(expansion.files, Expanded(row.taken, folder));
    EXPECT_EQ(expansion.gapsAllowed, Expanded(row.gapsAllowed, folder));
}

namespace {

// "a.png" in UTF-16 (little or big endian), its mark first.
std::string Utf16(const std::string& ascii, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    return bytes;
}

constexpr const char* kAllowImages = " (--allow-gaps goes on with the images there are)";

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Sequences, Expansions,
    ::testing::Values(
        // A folder: its images, in natural order (f8 before f10), nothing else of it.
        ExpansionRow{"AFolderInNaturalOrder",
                     {"seq/f10.png", "seq/f8.png", "seq/f9.png", "seq/title.jpg", "seq/notes.txt", "seq/sub.png/"},
                     {},
                     {"{d}seq"},
                     {"{d}seq{/}f8.png", "{d}seq{/}f9.png", "{d}seq{/}f10.png", "{d}seq{/}title.jpg"}},
        ExpansionRow{"AFolderOfVideos", {"parts/b.avi", "parts/a.avi", "parts/a.png"}, {}, {"{d}parts"},
                     {"{d}parts{/}a.avi", "{d}parts{/}b.avi"}, "", "", std::nullopt, false, FileKind::Video},
        // A wildcard in the last part: * any run, ? one character, in natural order.
        ExpansionRow{"AWildcard", {"w/x1.png", "w/x2.png", "w/x10.png", "w/y1.png"}, {}, {"{d}w/x*.png"}, {},
                     "{d}w/x*.png: frames 3-9 are missing: {d}w/x3.png to {d}w/x9.png" + std::string(kAllowImages)},
        ExpansionRow{"AQuestionMark", {"w/x1.png", "w/y1.png", "w/xy1.png"}, {}, {"{d}w/?1.png"},
                     {"{d}w/x1.png", "{d}w/y1.png"}},
        // Windows matches a name without regard to case, as dir does.
        ExpansionRow{"AWildcardAndCase", {"c/F1.PNG", "c/f2.png"}, {}, {"{d}c/f*.png"},
                     kWindows ? std::vector<std::string>{"{d}c/F1.PNG", "{d}c/f2.png"}
                              : std::vector<std::string>{"{d}c/f2.png"}},
        ExpansionRow{"AWildcardThatMatchesNothing", {"c/a1.png"}, {}, {"{d}c/b*.png"}, {},
                     "no file matches {d}c/b*.png"},
        ExpansionRow{"AWildcardInAFolderPart", {"c/a1.png"}, {}, {"{d}c*/a1.png"}, {},
                     "no such file: {d}c*/a1.png (* and ? stand only in the last part of a path: {d}c*/ is taken as "
                     "it is written; name the folder itself)"},
        // A pattern: from its start number, or the first of 0 to 4 that exists, to its last file.
        ExpansionRow{"APatternFromItsFirstFile", {"p/f0002.png", "p/f0003.png", "p/f0004.png", "p/f003.png"}, {},
                     {"{d}p/f%04d.png"}, {"{d}p/f0002.png", "{d}p/f0003.png", "{d}p/f0004.png"}},
        ExpansionRow{"APatternFromItsStartNumber", {"p/f0002.png", "p/f0003.png", "p/f0004.png"}, {},
                     {"{d}p/f%04d.png"}, {"{d}p/f0003.png", "{d}p/f0004.png"}, "", "", 3},
        ExpansionRow{"APatternThatStartsPastFour", {"p/f0005.png", "p/f0006.png"}, {}, {"{d}p/f%04d.png"}, {},
                     "no file matches {d}p/f%04d.png with a number from 0 to 4; its first is {d}p/f0005.png: give "
                     "--start-number 5"},
        ExpansionRow{"APatternWithoutItsStartNumber", {"p/f0001.png"}, {}, {"{d}p/f%04d.png"}, {},
                     "no file {d}p/f0007.png (the first of {d}p/f%04d.png from --start-number 7)", "", 7},
        ExpansionRow{"APatternInAFolderPart", {"shot1/f.png", "shot2/f.png", "shot2/g.png", "shot3/"}, {},
                     {"{d}shot%d/f.png"}, {"{d}shot1/f.png", "{d}shot2/f.png"}},
        ExpansionRow{"APatternWithAPercentSign", {"q/100%_0.png", "q/100%_1.png"}, {}, {"{d}q/100%%_%d.png"},
                     {"{d}q/100%_0.png", "{d}q/100%_1.png"}},
        ExpansionRow{"APatternPaddedWithSpaces", {"s/f  9.png", "s/f 10.png", "s/f10.png"}, {}, {"{d}s/f%3d.png"},
                     {"{d}s/f  9.png", "{d}s/f 10.png"}, "", "", 9},
        // A list: UTF-16 with its mark, UTF-8 with or without one; quotes, spaces and empty lines dropped;
        // a relative path taken from the list's folder, in the list's order.
        ExpansionRow{"AListInUtf16LittleEndian",
                     {"l/a2.png", "l/a1.png"},
                     {{"list.txt", Utf16("\"l/a2.png\"\r\n\r\n  l/a1.png \t\r\n", true)}},
                     {"@{d}list.txt"},
                     {"{d}l/a2.png", "{d}l/a1.png"}},
        ExpansionRow{"AListInUtf16BigEndian", {"l/a1.png", "l/a2.png"}, {{"list.txt", Utf16("l/a1.png\nl/a2.png", false)}},
                     {"@{d}list.txt"}, {"{d}l/a1.png", "{d}l/a2.png"}},
        ExpansionRow{"AListInUtf8WithItsMark", {"l/a1.png", "l/a2.png"}, {{"list.txt", "\xEF\xBB\xBFl/a1.png\nl/a2.png\n"}},
                     {"@{d}list.txt"}, {"{d}l/a1.png", "{d}l/a2.png"}},
        ExpansionRow{"AListThatNamesNothing", {}, {{"list.txt", "\r\n  \n\n"}}, {"@{d}list.txt"}, {},
                     "the list {d}list.txt names no image"},
        // Files given one by one keep the order given; a file twice is a frame held, not a double.
        ExpansionRow{"FilesOneByOne", {"o/c1.png", "o/c2.png"}, {}, {"{d}o/c2.png", "{d}o/c1.png", "{d}o/c2.png"},
                     {"{d}o/c2.png", "{d}o/c1.png", "{d}o/c2.png"}},
        ExpansionRow{"NoSuchFile", {}, {}, {"{d}none.png"}, {}, "no such file: {d}none.png"},
        // A number missing or given twice refuses the files, unless gaps are allowed.
        ExpansionRow{"AGapInAFolder", {"g/f1.png", "g/f2.png", "g/f4.png"}, {}, {"{d}g"}, {},
                     "{d}g: frame 3 is missing: {d}g{/}f3.png" + std::string(kAllowImages)},
        ExpansionRow{"AGapAllowed", {"g/f1.png", "g/f2.png", "g/f4.png"}, {}, {"{d}g"},
                     {"{d}g{/}f1.png", "{d}g{/}f2.png", "{d}g{/}f4.png"}, "",
                     "{d}g: frame 3 is missing: {d}g{/}f3.png; going on with the 3 images there are", std::nullopt,
                     true},
        ExpansionRow{"ANumberTwice", {"d/f1.png", "d/f01.png", "d/f2.png"}, {}, {"{d}d/f*.png"}, {},
                     "{d}d/f*.png: frame 1 is given twice: {d}d/f01.png and {d}d/f1.png" + std::string(kAllowImages)},
        ExpansionRow{"AStartNumberWithoutAPattern", {"o/c1.png"}, {}, {"{d}o/c1.png"}, {},
                     "--start-number is the number of a pattern's first file (as in f%04d.png), and no argument is "
                     "a pattern",
                     "", 1, false, FileKind::Image, 0, true},
        // Videos may be numbered by the frames they hold: part0000, part0003, part0006 of three frames each.
        ExpansionRow{"PartsNumberedByTheirFrames", {"v/part0003.avi", "v/part0000.avi", "v/part0006.avi"}, {},
                     {"{d}v"}, {"{d}v{/}part0000.avi", "{d}v{/}part0003.avi", "{d}v{/}part0006.avi"}, "", "",
                     std::nullopt, false, FileKind::Video, 3},
        ExpansionRow{"PartsThatLostOne", {"v/part0000.avi", "v/part0006.avi"}, {}, {"{d}v"}, {},
                     "{d}v: parts 1-5 are missing: {d}v{/}part0001.avi to {d}v{/}part0005.avi (--allow-gaps goes on "
                     "with the videos there are)",
                     "", std::nullopt, false, FileKind::Video, 3}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct OrderRow {
    const char* a;
    const char* b;
    bool less;  // a comes before b
};

void PrintTo(const OrderRow& row, std::ostream* out) { *out << '"' << row.a << "\" before \"" << row.b << '"'; }

class NaturalOrder : public ::testing::TestWithParam<OrderRow> {};

}  // namespace

// Runs of digits compare as numbers of any length, then the names as they are
// written (case, leading zeros), so that the order is total and no two
// different names are equal.
TEST_P(NaturalOrder, ComparesRunsOfDigitsAsNumbers) {
    const OrderRow& row = GetParam();
    EXPECT_EQ(NaturalLess(row.a, row.b), row.less);
    if (row.less) {
        EXPECT_FALSE(NaturalLess(row.b, row.a)) << "both come first";
    }
    EXPECT_FALSE(NaturalLess(row.a, row.a));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NaturalOrder,
    ::testing::Values(OrderRow{"f2.png", "f10.png", true}, OrderRow{"f10.png", "f9.png", false},
                      OrderRow{"f9.png", "f10.png", true},
                      // longer than any integer type
                      OrderRow{"f99999999999999999999.png", "f100000000000000000000.png", true},
                      OrderRow{"f0000000000000000000000000000001", "f2", true},
                      // the same number: the names as written decide
                      OrderRow{"f01.png", "f1.png", true}, OrderRow{"F1.png", "f1.png", true},
                      OrderRow{"f1.png", "F1.png", false},
                      // letters without regard to case, before the names as written
                      OrderRow{"B1.png", "a2.png", false}, OrderRow{"a2.png", "B1.png", true},
                      OrderRow{"f1.png", "f1a.png", true}, OrderRow{"f1a.png", "f2.png", true},
                      OrderRow{"shot2_f10", "shot10_f2", true}, OrderRow{"x001y10", "x1y9", false},
                      OrderRow{"f", "f0", true}, OrderRow{"", "a", true}));

// Sorted, the names of a renderer's frames read as it numbered them.
TEST(NaturalOrder, SortsFramesAsTheyWereNumbered) {
    std::vector<std::string> names = {"f10.png", "f2.png", "F1.png", "f1a.png", "f01.png", "f1.png", "f100.png"};
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"F1.png", "f01.png", "f1.png", "f1a.png", "f2.png", "f10.png",
                                               "f100.png"}));
}
