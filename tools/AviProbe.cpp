/*
 * Walks the chunk tree of an AVI file, noting what the headers declare and where the frame data
 * lies, and then compares the two. ProbeAvi opens the file and runs one Walker, which fills the
 * report and its own lists of frames and indexes as it goes. The checks of indexes and counts use
 * those lists, so they run after the walk. What is wrong becomes a line in the report's problems,
 * and the walk goes on wherever the next position is still known. Describe only formats a finished
 * report.
 */
#include "AviProbe.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace probe {

namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches the sign bit
// of an int. The bytes 10 27 00 00 give 0x2710, which is 10000.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t Le64(const unsigned char* p) { return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32; }
// Takes four bytes by count, so a zero byte in a damaged code stays part of the string.
std::string Code(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

std::string Hex(std::uint64_t offset) {
    std::ostringstream s;
    s << "0x" << std::hex << offset;
    return s.str();
}

// Random access to the file by absolute offset.
class File {
public:
    // The size is measured once, here. A failed open leaves it 0 and the stream in its failed
    // state, which Ok reports.
    explicit File(const std::string& path) : m_in(path, std::ios::binary) {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            m_size = static_cast<std::uint64_t>(m_in.tellg());
        }
    }
    // Meant to be asked before the first Read, since a read that comes up short also leaves the
    // stream failed.
    bool Ok() const { return static_cast<bool>(m_in); }
    std::uint64_t Size() const { return m_size; }
    // `n` bytes at `offset`; false when they are not all in the file.
    bool Read(std::uint64_t offset, void* out, std::size_t n) {
        // Compared by subtraction, because offset + n could wrap for an offset taken from a
        // damaged index.
        if (offset > m_size || n > m_size - offset) return false;
        // A short read before this one would leave the fail bit set, and the seek would then do
        // nothing.
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(m_in.gcount()) == n;
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
};

// A chunk head is a four-character code and a 32-bit size that counts neither the head nor the
// padding.
struct Chunk {
    std::string id;
    std::uint64_t offset;  // of the chunk head
    std::uint32_t size;    // of the data
    std::uint64_t Data() const { return offset + 8; }
    // Odd data is followed by one pad byte: a chunk at 100 with 5 bytes has its data at 108 and
    // ends at 114. The sum is 64-bit, so a size near 4 GB does not wrap.
    std::uint64_t End() const { return Data() + size + (size & 1); }
};

// An entry of the super index: where an ix00 chunk's head lies, its size with the head, and the
// number of frames it covers.
struct IndexRef {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t duration;
};

// Keeps references to the file and the report, so both must outlive it. Its counters and lists
// start empty and are not reset, so one Walker serves one Run.
class Walker {
public:
    Walker(File& file, AviReport& report) : m_file(file), m_r(report) {}

    void Run() {
        std::uint64_t at = 0;
        while (at < m_file.Size()) {
            Chunk riff;
            if (!ReadChunk(at, m_file.Size(), riff)) break;
            if (riff.id != "RIFF") {
                Problem("expected RIFF at " + Hex(at) + ", found \"" + riff.id + "\"");
                break;
            }
            unsigned char form[4];
            if (riff.size < 4 || !m_file.Read(riff.Data(), form, 4)) {
                Problem("RIFF at " + Hex(at) + " has no form type");
                break;
            }
            // A wrong form type is reported, but the RIFF is still walked, so its frames are
            // counted.
            const std::string expected = m_r.riffCount == 0 ? "AVI " : "AVIX";
            if (Code(form) != expected) Problem("RIFF at " + Hex(at) + " is \"" + Code(form) + "\", expected \"" + expected + "\"");
            if (m_r.riffCount > 0) m_r.openDml = true;
            ++m_r.riffCount;
            m_firstRiff = m_r.riffCount == 1;
            m_chunksInRiff = 0;
            // The chunks start after the four bytes of the form type. The end leaves out the pad
            // byte, which belongs to no chunk inside.
            WalkList(riff.Data() + 4, riff.Data() + riff.size, "RIFF");
            if (m_firstRiff) m_chunksInFirstRiff = m_chunksInRiff;
            at = riff.End();
        }
        // A walk that broke off also ends elsewhere than at the file's end, and has then given its
        // reason already.
        if (at != m_file.Size() && m_r.problems.empty())
            Problem("file is " + std::to_string(m_file.Size()) + " bytes, its RIFFs end at " + std::to_string(at));
        CheckIndexes();
        CheckCounts();
    }

private:
    void Problem(std::string text) { m_r.problems.push_back(std::move(text)); }

    // The chunk head at `at`, which must end by `end`.
    bool ReadChunk(std::uint64_t at, std::uint64_t end, Chunk& chunk) {
        unsigned char head[8];
        // The limit is the end of the enclosing list, so a head that straddles it is refused even
        // where the file has the bytes.
        if (at + 8 > end || !m_file.Read(at, head, 8)) {
            Problem("chunk head at " + Hex(at) + " is cut off");
            return false;
        }
        chunk = {Code(head), at, Le32(head + 4)};
        // Only the data must fit, not its pad byte. Callers can then read anywhere within the
        // chunk's size without leaving the file.
        if (chunk.Data() + chunk.size > end) {
            Problem("\"" + chunk.id + "\" at " + Hex(at) + " claims " + std::to_string(chunk.size) +
                    " bytes, beyond the end of its " + (end == m_file.Size() ? "file" : "list"));
            return false;
        }
        return true;
    }

    void WalkList(std::uint64_t at, std::uint64_t end, const std::string& type) {
        while (at + 8 <= end) {
            Chunk c;
            // Without a usable size the next chunk cannot be found, so the rest of this list is
            // given up. The enclosing list goes on from its own size for this one.
            if (!ReadChunk(at, end, c)) return;
            if (c.id == "LIST") {
                unsigned char listType[4];
                if (c.size < 4 || !m_file.Read(c.Data(), listType, 4)) {
                    Problem("LIST at " + Hex(at) + " has no type");
                    return;
                }
                const std::string sub = Code(listType);
                // Only the first movi list of the first RIFF is kept, as the base of the idx1
                // offsets. Zero can stand for "none yet" because a list's data never starts at
                // offset 0.
                if (sub == "movi") m_moviCode = m_firstRiff && m_moviCode == 0 ? c.Data() : m_moviCode;
                WalkList(c.Data() + 4, c.Data() + c.size, sub);
            } else {
                Visit(c, type);
            }
            at = c.End();
        }
        if (at < end && end - at >= 8) Problem("list \"" + type + "\" has bytes after its last chunk");
    }

    // Sorts one chunk that is not a LIST into the report or the lists for later checks. Frames are
    // measured against the size from strf, so strf has to come before the movi list, as it does in
    // an AVI header.
    void Visit(const Chunk& c, const std::string& list) {
        if (c.id == "avih") {
            unsigned char h[56] = {};
            if (c.size < 56 || !m_file.Read(c.Data(), h, 56)) return Problem("avih is short");
            m_r.microSecPerFrame = Le32(h);
            m_r.mainTotalFrames = Le32(h + 16);
        } else if (c.id == "strh") {
            unsigned char h[56] = {};
            if (c.size < 56 || !m_file.Read(c.Data(), h, 56)) return Problem("strh is short");
            if (Code(h) != "vids") Problem("stream type is \"" + Code(h) + "\", not \"vids\"");
            // The frame rate is rate / scale, so 30000 and 1001 mean about 29.97 frames per
            // second.
            m_r.scale = Le32(h + 20);
            m_r.rate = Le32(h + 24);
            m_r.streamLength = Le32(h + 32);
        } else if (c.id == "strf") {
            unsigned char h[40] = {};
            if (c.size < 40 || !m_file.Read(c.Data(), h, 40)) return Problem("strf is short");
            m_r.width = Le32(h + 4);
            m_r.height = Le32(h + 8);
            m_r.bitCount = Le16(h + 14);
            m_r.compression = Le32(h + 16);
            m_r.frameSize = Le32(h + 20);
        } else if (c.id == "dmlh") {
            unsigned char h[4] = {};
            if (c.size < 4 || !m_file.Read(c.Data(), h, 4)) return Problem("dmlh is short");
            m_r.openDml = true;
            m_r.grandFrames = Le32(h);
        } else if (c.id == "indx") {
            ReadSuperIndex(c);
        } else if (c.id == "00db" || c.id == "00dc") {  // uncompressed or compressed frame of stream 0
            if (list != "movi") return Problem("frame chunk at " + Hex(c.offset) + " outside a movi list");
            // A frame of the wrong size is still recorded below, so that the index and count
            // checks do not report it a second time as missing.
            if (c.size != m_r.frameSize)
                Problem("frame chunk at " + Hex(c.offset) + " holds " + std::to_string(c.size) + " bytes, frames are " +
                        std::to_string(m_r.frameSize));
            // The walk only moves forward, which keeps this list in the ascending order that
            // IsFrameAt's binary search needs.
            m_frameData.push_back({c.Data(), c.size});
            ++m_r.chunks;
            ++m_chunksInRiff;
        } else if (c.id == "ix00") {
            // Only noted here, since the frames that an index points at are known for certain once
            // the whole file is walked.
            m_stdIndexes.push_back(c);
        } else if (c.id == "idx1") {
            m_idx1 = c;
            m_hasIdx1 = true;
        } else if (c.id != "JUNK" && list != "INFO") {
            Problem("unexpected chunk \"" + c.id + "\" at " + Hex(c.offset));
        }
    }

    // The super index has a head of 24 bytes and then 16 bytes for each entry. Room beyond the
    // entries in use is allowed, since writers reserve it in advance.
    void ReadSuperIndex(const Chunk& c) {
        unsigned char h[24];
        if (c.size < 24 || !m_file.Read(c.Data(), h, 24)) return Problem("indx is short");
        m_r.openDml = true;
        const std::uint32_t inUse = Le32(h + 4);
        // The first field is the entry size in 32-bit words: 4 words are 16 bytes.
        if (Le16(h) != 4 || h[2] != 0 || h[3] != 0) Problem("indx is not an index of indexes");
        if (Code(h + 8) != "00db") Problem("indx is for \"" + Code(h + 8) + "\"");
        // Multiplied in 64 bits: 0x10000000 entries would come to 0 in 32 bits and pass. The reads
        // below need no check of their own after this.
        if (24 + std::uint64_t{inUse} * 16 > c.size) return Problem("indx has more entries than room");
        for (std::uint32_t k = 0; k < inUse; ++k) {
            unsigned char e[16];
            m_file.Read(c.Data() + 24 + 16 * std::uint64_t{k}, e, 16);
            m_superEntries.push_back({Le64(e), Le32(e + 8), Le32(e + 12)});
        }
        m_r.superIndexEntries = inUse;
    }

    bool IsFrameAt(std::uint64_t dataOffset, std::uint32_t size) const {
        // Pairs compare by offset first, and size 0 is the lowest, so the search lands on the
        // first frame at that offset or beyond it.
        auto it = std::lower_bound(m_frameData.begin(), m_frameData.end(), std::make_pair(dataOffset, std::uint32_t{0}));
        return it != m_frameData.end() && it->first == dataOffset && it->second == size;
    }

    void CheckIndexes() {
        if (m_hasIdx1) {
            const std::uint32_t entries = m_idx1.size / 16;
            m_r.idx1Entries = entries;
            for (std::uint32_t k = 0; k < entries; ++k) {
                unsigned char e[16];
                m_file.Read(m_idx1.Data() + 16 * std::uint64_t{k}, e, 16);
                // These offsets count from the "movi" code to the chunk head. With the code at
                // 2000, an entry of 4 means a head at 2004 and frame data at 2012.
                const std::uint64_t chunkHead = m_moviCode + Le32(e + 8);
                if ((Code(e) != "00db" && Code(e) != "00dc") || !IsFrameAt(chunkHead + 8, Le32(e + 12))) {
                    Problem("idx1 entry " + std::to_string(k) + " does not point at a frame chunk");
                    // One line is enough: an index that is shifted would otherwise report every
                    // frame.
                    break;
                }
            }
        }
        for (const Chunk& ix : m_stdIndexes) CheckStdIndex(ix);
        std::uint64_t duration = 0;
        for (const IndexRef& ref : m_superEntries) {
            duration += ref.duration;
            auto it = std::find_if(m_stdIndexes.begin(), m_stdIndexes.end(),
                                   [&](const Chunk& ix) { return ix.offset == ref.offset; });
            // The super index counts the 8-byte head and the chunk's own size does not: an ix00 of
            // 10 entries has size 24 + 80 = 104 and is listed as 112.
            if (it == m_stdIndexes.end() || it->size + 8 != ref.size)
                Problem("indx entry at " + Hex(ref.offset) + " does not point at an ix00 chunk of its size");
        }
        if (!m_superEntries.empty() && duration != m_r.streamLength)
            Problem("indx durations add up to " + std::to_string(duration) + " frames, the stream has " +
                    std::to_string(m_r.streamLength));
        // Finds an ix00 chunk that no super index entry names, which the loop above cannot notice.
        if (m_r.openDml && m_superEntries.size() != m_stdIndexes.size())
            Problem(std::to_string(m_superEntries.size()) + " indx entries for " + std::to_string(m_stdIndexes.size()) +
                    " ix00 indexes");
    }

    void CheckStdIndex(const Chunk& ix) {
        unsigned char h[24];
        if (ix.size < 24 || !m_file.Read(ix.Data(), h, 24)) return Problem("ix00 at " + Hex(ix.offset) + " is short");
        const std::uint32_t inUse = Le32(h + 4);
        // The 64-bit base lets the 32-bit offsets of the entries reach frames beyond 4 GB. Unlike
        // in idx1, they point at the data, not at the chunk head.
        const std::uint64_t base = Le64(h + 12);
        if (Le16(h) != 2 || h[2] != 0 || h[3] != 1 || Code(h + 8) != "00db")
            Problem("ix00 at " + Hex(ix.offset) + " is not a standard index of frame chunks");
        if (24 + std::uint64_t{inUse} * 8 > ix.size) return Problem("ix00 at " + Hex(ix.offset) + " overflows");
        for (std::uint32_t k = 0; k < inUse; ++k) {
            unsigned char e[8];
            m_file.Read(ix.Data() + 24 + 8 * std::uint64_t{k}, e, 8);
            const std::uint32_t size = Le32(e + 4);
            // The top bit marks a frame that is not a key frame; the other 31 bits are the size.
            if ((size & 0x80000000u) != 0) Problem("ix00 entry marks a frame that is not a key frame");
            if (!IsFrameAt(base + Le32(e), size & 0x7FFFFFFFu)) {
                Problem("ix00 at " + Hex(ix.offset) + " entry " + std::to_string(k) + " does not point at frame data");
                break;
            }
        }
        // Counts the declared entries even when one of them points wrong, so that a bad offset is
        // not also reported as a wrong count.
        m_r.stdIndexEntries += inUse;
    }

    void CheckCounts() {
        auto expect = [this](const char* what, std::uint64_t value, std::uint64_t wanted) {
            if (value != wanted)
                Problem(std::string(what) + " is " + std::to_string(value) + ", the file holds " + std::to_string(wanted));
        };
        if (m_r.frameSize == 0) Problem("no stream format (strf)");
        expect("strh.dwLength", m_r.streamLength, m_r.chunks);
        if (m_r.openDml) {
            expect("dmlh.dwGrandFrames", m_r.grandFrames, m_r.chunks);
            // In OpenDML the main header counts the first RIFF alone. For 1000 frames with 600 in
            // the first RIFF it says 600, while strh and dmlh say 1000.
            expect("avih.dwTotalFrames", m_r.mainTotalFrames, m_chunksInFirstRiff);
            expect("ix00 entries", m_r.stdIndexEntries, m_r.chunks);
            // The old index is optional here, as the ix00 indexes cover the frames; without
            // OpenDML it is required.
            if (m_hasIdx1) expect("idx1 entries", m_r.idx1Entries, m_chunksInFirstRiff);
        } else {
            expect("avih.dwTotalFrames", m_r.mainTotalFrames, m_r.chunks);
            if (!m_hasIdx1) Problem("no idx1 index");
            expect("idx1 entries", m_r.idx1Entries, m_r.chunks);
        }
        if (m_r.microSecPerFrame == 0 || m_r.scale == 0) Problem("the frame rate is not given");
    }

    File& m_file;
    AviReport& m_r;
    bool m_firstRiff = false;
    // Restarted for each RIFF; the first RIFF's count is copied to the next field when its walk
    // ends.
    std::uint32_t m_chunksInRiff = 0;
    std::uint32_t m_chunksInFirstRiff = 0;
    std::uint64_t m_moviCode = 0;  // offset of the first RIFF's "movi" code
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_frameData;  // data offset and size, ascending
    std::vector<Chunk> m_stdIndexes;
    std::vector<IndexRef> m_superEntries;
    Chunk m_idx1{};
    bool m_hasIdx1 = false;
};

}  // namespace

// A file that cannot be opened returns with readable false and one problem. An empty file is
// readable and gets its problems from the count checks.
AviReport ProbeAvi(const std::string& path) {
    AviReport report;
    File file(path);
    if (!file.Ok()) {
        report.problems.push_back("cannot read " + path);
        return report;
    }
    report.readable = true;
    report.fileSize = file.Size();
    Walker(file, report).Run();
    return report;
}

std::string Describe(const AviReport& r) {
    std::ostringstream s;
    s << "size:       " << r.fileSize << " bytes, " << r.riffCount << " RIFF" << (r.riffCount == 1 ? "" : "s") << "\n";
    s << "layout:     " << (r.openDml ? "OpenDML (AVI 2.0)" : "AVI 1.0") << "\n";
    s << "video:      " << r.width << " x " << r.height << ", " << r.bitCount << "-bit "
      << (r.compression == 0 ? "uncompressed DIB" : "compressed") << ", " << r.frameSize << " bytes per frame\n";
    s << "rate:       ";
    // A scale of 0 comes from a missing or damaged strh and must not be divided by.
    if (r.scale != 0) s << static_cast<double>(r.rate) / r.scale << " frames per second (" << r.rate << "/" << r.scale << ")\n";
    else s << "not given\n";
    s << "frames:     " << r.chunks << " in the file; declared " << r.streamLength << " (strh), " << r.mainTotalFrames
      << " (avih)";
    if (r.openDml) s << ", " << r.grandFrames << " (dmlh)";
    s << "\nindexed:    " << r.idx1Entries << " in idx1";
    if (r.openDml) s << ", " << r.stdIndexEntries << " in " << r.superIndexEntries << " ix00 indexes";
    s << "\nstructure:  " << (r.Consistent() ? "consistent" : "INCONSISTENT") << "\n";
    for (const std::string& p : r.problems) s << "  - " << p << "\n";
    return s.str();
}

}  // namespace probe
