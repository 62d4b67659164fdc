// Reads an AVI file's structure and checks that it is consistent: the tool's
// own look at a file, not a decoder. It checks what a reader relies on: the
// RIFF and list sizes, a video stream of a format a reader can decode (for
// uncompressed frames, chunks of the image's size), a rate, and indexes
// whose entry k is frame k of the stream. What other writers add (further
// streams, vprp, strn, INFO, JUNK, OpenDML's headers) is described or
// passed over.
//
// Any file may be given to it: the walk follows lists a few levels deep at
// most, its index checks are one pass in file order, it keeps the first problems and a
// count of the rest, and its memory grows only with the frames it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/FileHold.h"
#include "probe/ChunkRuns.h"

class CByteSource;

namespace probe {

struct AviReport {
    bool readable = false;      // the file could be opened and its first bytes read
    // Why not: why it could not be opened, and who holds it when Busy;
    // Held when it was opened and its first bytes could not be read.
    io::HoldOutcome unopened = io::HoldOutcome::Held;
    io::Holder heldBy = io::Holder::None;
    // Whether it is a RIFF of form "AVI " (or begins as one and ends before
    // its form): only then is anything below read; else it is this one problem.
    bool avi = false;
    std::vector<unsigned char> opening;   // its first bytes, up to kOpeningBytes
    bool openDml = false;       // OpenDML indexes (indx, ix##) or AVIX RIFFs
    bool openDmlHeader = false; // an "odml" extended header (dmlh), which AVI 1.0 writers may add
    std::uint64_t fileSize = 0;
    // The first video stream, which the checks are of; the others are counted.
    std::uint32_t streams = 0;            // strl lists
    std::uint32_t videoStream = 0;        // its number, as its chunk ids give it ("00db" for 0)
    std::string streamName;               // its strn, shown as printable text; empty without one
    std::uint32_t width = 0, height = 0, bitCount = 0, compression = 0;
    bool topDown = false;                 // a negative biHeight: rows from the top
    std::uint32_t microSecPerFrame = 0, scale = 0, rate = 0;
    std::uint32_t mainTotalFrames = 0;    // avih.dwTotalFrames: frames of the first RIFF
    std::uint32_t streamLength = 0;       // strh.dwLength
    std::uint32_t grandFrames = 0;        // dmlh.dwGrandFrames, 0 without OpenDML
    std::uint32_t frameSize = 0;          // biSizeImage
    std::uint32_t smallestFrame = 0, largestFrame = 0;  // of the frame chunks found
    std::uint32_t riffCount = 0;          // "AVI " and "AVIX" RIFFs
    std::uint32_t chunks = 0;             // frame chunks of the stream found in the movi lists
    std::uint32_t idx1Entries = 0;        // entries of the AVI 1.0 index for the stream's frames
    std::uint32_t stdIndexEntries = 0;    // entries of all the stream's standard indexes
    std::uint32_t superIndexEntries = 0;  // entries of the stream's super index (indx): the ix## it declares
    std::uint32_t stdIndexes = 0;         // the stream's standard indexes (ix##) present in the file
    std::uint32_t superIndexPastEnd = 0;  // super index entries that point past the end of the file
    std::string software;                 // INFO's ISFT: the program that wrote the file
    struct Ratio {
        std::uint32_t numerator = 0, denominator = 1;
    } pixelAspect;                        // from vprp; 0/1 without one
    CChunkRuns frames;                    // the stream's frame chunks (head offsets, sizes), in file order
    std::vector<std::string> problems;    // the first kShownProblems; empty for a consistent file
    std::uint64_t problemCount = 0;       // all of them
    std::vector<std::string> notes;       // what readers take in their stride, said but not counted

    static constexpr std::size_t kShownProblems = 20;
    static constexpr std::size_t kOpeningBytes = 12;  // a RIFF's head and its form

    bool Consistent() const { return readable && problemCount == 0; }
    // Frames whose pixels are stored as they are (BI_RGB, BI_BITFIELDS), not coded.
    bool Uncompressed() const { return compression == 0 || compression == 3; }
};

AviReport ProbeAvi(const std::string& path);
// The same check of bytes in memory (the fuzzer's way in).
AviReport ProbeAvi(CByteSource& source);

// The report as lines of text for a user; of a file that is not an AVI
// file, one line that says what it is ("an empty file").
std::string Describe(const AviReport& report);

// The name of a compression that is not an uncompressed DIB's: RLE8, RLE4,
// or its four-character code ("MJPG"), its bytes shown as the report shows them.
std::string CompressionName(std::uint32_t compression);
// What the text says of the report, for every form that shows it.
// "AVI 1.0", "AVI 1.0, with an OpenDML header" or "OpenDML (AVI 2.0)".
std::string LayoutText(const AviReport& report);
// "uncompressed DIB", "uncompressed DIB with bit fields", "RLE8", "RLE4",
// or a compression's four-character code ("MJPG").
std::string CompressionText(const AviReport& report);
// A compression's four-character code as the file holds it (shown
// printable), for what is neither uncompressed nor RLE; empty otherwise.
std::string FourCc(const AviReport& report);
// The bytes of an uncompressed frame: its padded rows.
std::uint64_t ImageBytes(const AviReport& report);

}  // namespace probe
