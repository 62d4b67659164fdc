// Reads an AVI file's structure and checks that it is consistent: the tool's
// own look at what it wrote, not a decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace probe {

struct AviReport {
    bool readable = false;      // the file could be opened at all
    bool openDml = false;       // has an "odml" extended header or AVIX RIFFs
    std::uint64_t fileSize = 0;
    std::uint32_t width = 0, height = 0, bitCount = 0, compression = 0;
    std::uint32_t microSecPerFrame = 0, scale = 0, rate = 0;
    std::uint32_t mainTotalFrames = 0;    // avih.dwTotalFrames: frames of the first RIFF
    std::uint32_t streamLength = 0;       // strh.dwLength
    std::uint32_t grandFrames = 0;    // dmlh.dwGrandFrames, 0 without OpenDML
    std::uint32_t frameSize = 0;          // biSizeImage
    std::uint32_t riffCount = 0;          // "AVI " and "AVIX" RIFFs
    std::uint32_t chunks = 0;             // "00db" chunks found in the movi lists
    std::uint32_t idx1Entries = 0;        // entries of the AVI 1.0 index
    std::uint32_t stdIndexEntries = 0;    // entries of all "ix00" indexes
    std::uint32_t superIndexEntries = 0;  // entries of the "indx" super index
    std::vector<std::string> problems;    // empty for a consistent file

    bool Consistent() const { return readable && problems.empty(); }
};

AviReport ProbeAvi(const std::string& path);

// The report as lines of text for a user.
std::string Describe(const AviReport& report);

}  // namespace probe
