#include "AviProbe.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <sstream>

#include "ChunkRuns.h"
#include "io/File.h"
#include "io/LittleEndian.h"

namespace probe {

namespace {

// A byte of a file's own as it may be shown: printable ASCII as it is, a
// backslash doubled, any other byte as \xNN, so that no byte of a file
// reaches the user's terminal as a control or a broken character.
void AppendShown(std::string& text, unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (c == '\\') text += "\\\\";
    else if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
    else text += {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
}

// A four-character code as it may be shown.
std::string Code(const unsigned char* p) {
    std::string code;
    for (int k = 0; k < 4; ++k) AppendShown(code, p[k]);
    return code;
}

std::string Hex(std::uint64_t offset) {
    std::ostringstream s;
    s << "0x" << std::hex << offset;
    return s.str();
}

// AVI nests a RIFF, its header list, the stream list and (in some writers)
// "rec " lists in movi: deeper lists are reported, not followed.
constexpr int kMaxListDepth = 4;

// Where the fields that the probe reads stand, from the start of each
// chunk's data, as the public AVI and OpenDML layouts give them: named here
// on their own, apart from the writer's, so that a slip in one shows in the other.
namespace field {
constexpr std::size_t kAvihSize = 56, kAvihMicroSecPerFrame = 0, kAvihTotalFrames = 16;
constexpr std::size_t kStrhSize = 56, kStrhType = 0, kStrhScale = 20, kStrhRate = 24, kStrhLength = 32;
constexpr std::size_t kStrfSize = 40, kStrfWidth = 4, kStrfHeight = 8, kStrfBitCount = 14, kStrfCompression = 16,
                      kStrfSizeImage = 20;
constexpr std::size_t kDmlhGrandFrames = 0, kDmlhRead = 4;
// VideoPropHeader: dwFrameAspectRatio (x in its high half, y in its low),
// dwFrameWidthInPixels, dwFrameHeightInLines, and the fields' count after them.
constexpr std::size_t kVprpAspect = 20, kVprpActiveWidth = 24, kVprpActiveHeight = 28, kVprpRead = 36;
// indx and ix00 begin alike; ix00 goes on with its base offset.
constexpr std::size_t kIndexHeadSize = 24, kIndexLongsPerEntry = 0, kIndexSubType = 2, kIndexType = 3,
                      kIndexEntriesInUse = 4, kIndexChunkId = 8, kStdIndexBaseOffset = 12;
constexpr std::size_t kSuperEntrySize = 16, kSuperEntryOffset = 0, kSuperEntryBytes = 8, kSuperEntryDuration = 12;
constexpr std::size_t kStdEntrySize = 8, kStdEntryOffset = 0, kStdEntryBytes = 4;
constexpr std::size_t kIdx1EntrySize = 16, kIdx1ChunkId = 0, kIdx1Flags = 4, kIdx1Offset = 8, kIdx1Bytes = 12;
}  // namespace field

constexpr std::uint32_t kKeyFrame = 0x10;       // AVIIF_KEYFRAME of an idx1 entry
constexpr std::uint32_t kNotKeyFrame = 0x80000000u;  // in an ix## entry's size
constexpr std::size_t kMostNameBytes = 256;     // of strn and ISFT shown
constexpr std::uint64_t kShownPassedOver = 5;    // chunks of unknown kinds named

struct Chunk {
    std::string id;
    std::uint64_t offset;  // of the chunk head
    std::uint32_t size;    // of the data
    std::uint64_t Data() const { return offset + 8; }
    std::uint64_t End() const { return Data() + size + (size & 1); }
};

struct IndexRef {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t duration;
};

// Bytes of a row of `width` pixels of `bits` each, padded to 4 bytes.
std::uint64_t RowBytes(std::uint32_t width, std::uint32_t bits) { return (std::uint64_t{width} * bits + 31) / 32 * 4; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The two digits of stream `number` that begin its chunks' codes.
std::string StreamDigits(std::uint32_t number) {
    return {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
}

// Text of a file's own (a name, a program) as it may be shown, up to its first zero.
std::string Text(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        if (c == 0) break;
        AppendShown(text, c);
    }
    return text;
}

// A compression's four-character code (biCompression), or the number of
// one of the DIB kinds that has none.
std::string CompressionCode(std::uint32_t compression) {
    const unsigned char code[4] = {static_cast<unsigned char>(compression), static_cast<unsigned char>(compression >> 8),
                                   static_cast<unsigned char>(compression >> 16),
                                   static_cast<unsigned char>(compression >> 24)};
    return Code(code);
}

// Whether a file's first bytes are those of a RIFF of form "AVI ", as far
// as the file goes.
bool IsAviOpening(const std::vector<unsigned char>& opening) {
    static constexpr unsigned char kHead[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    if (opening.empty()) return false;
    for (std::size_t k = 0; k < opening.size() && k < sizeof kHead; ++k)
        if ((k < 4 || k >= 8) && opening[k] != kHead[k]) return false;
    return true;
}

// What a file that is not an AVI file is, in words: "an empty file", or
// "not an AVI file: it starts with "\x89PNG\x0d\x0a\x1a\x0a...""
std::string NotAviText(const AviReport& r) {
    if (r.fileSize == 0) return "an empty file";
    std::string shown;
    for (const unsigned char c : r.opening) AppendShown(shown, c);
    return "not an AVI file: it starts with \"" + shown + "\"";
}

class Walker {
public:
    Walker(CByteSource& file, AviReport& report) : m_file(file), m_r(report) {}

    // A pixel's shape, as vprp gives it: the frame's aspect ratio over its
    // active width and height, in lowest terms (readers take it so).
    void ReadVideoProperties(const Chunk& c) {
        unsigned char h[field::kVprpRead] = {};
        if (c.size <= sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return;
        const std::uint64_t x = Le16(h + field::kVprpAspect + 2), y = Le16(h + field::kVprpAspect);
        const std::uint64_t width = Le32(h + field::kVprpActiveWidth), height = Le32(h + field::kVprpActiveHeight);
        if (x == 0 || y == 0 || width == 0 || height == 0) return;
        const std::uint64_t numerator = x * height, denominator = y * width;
        const std::uint64_t common = std::gcd(numerator, denominator);
        if (numerator / common > UINT32_MAX || denominator / common > UINT32_MAX) return;
        m_r.pixelAspect = {static_cast<std::uint32_t>(numerator / common), static_cast<std::uint32_t>(denominator / common)};
    }

    void Run() {
        std::uint64_t at = 0;
        bool cut = false;
        while (at < m_file.Size() && !cut) {
            Chunk riff;
            if (!ReadChunk(at, m_file.Size(), riff, &cut)) break;
            if (riff.id != "RIFF") {
                Problem("expected RIFF at " + Hex(at) + ", found \"" + riff.id + "\"");
                break;
            }
            unsigned char form[4];
            if (riff.size < 4 || !m_file.Read(riff.Data(), form, 4)) {
                Problem("RIFF at " + Hex(at) + " has no form type");
                break;
            }
            const std::string expected = m_r.riffCount == 0 ? "AVI " : "AVIX";
            if (Code(form) != expected) Problem("RIFF at " + Hex(at) + " is \"" + Code(form) + "\", expected \"" + expected + "\"");
            if (m_r.riffCount > 0) m_r.openDml = true;
            ++m_r.riffCount;
            m_firstRiff = m_r.riffCount == 1;
            WalkList(riff.Data() + 4, riff.Data() + riff.size, "RIFF", 1);
            if (m_firstRiff) m_framesInFirstRiff = m_r.frames.Size();
            at = riff.End();
        }
        if (!cut && at != m_file.Size() && m_r.problemCount == 0)
            Problem("file is " + std::to_string(m_file.Size()) + " bytes, its RIFFs end at " + std::to_string(at));
        CheckFormat();
        CheckIdx1();
        CheckStdIndexes();
        CheckSuperIndex();
        CheckCounts();
        if (m_passedOver > kShownPassedOver)
            m_r.notes.push_back("and " + std::to_string(m_passedOver - kShownPassedOver) + " more chunks passed over");
    }

private:
    void Problem(std::string text) {
        if (m_r.problems.size() < AviReport::kShownProblems) m_r.problems.push_back(std::move(text));
        ++m_r.problemCount;
    }
    // For the problems that a file may hold once per chunk: the text is made
    // only while it will be shown.
    template <class Text>
    void ChunkProblem(const Text& text) {
        if (m_r.problems.size() < AviReport::kShownProblems) return Problem(text());
        ++m_r.problemCount;
    }

    // The chunk head at `at`, which must end by `end`. A RIFF or a list that
    // claims more is cut to what `end` leaves (`cut` set), so that what a cut
    // file holds of it is still described; any other chunk that does, ends
    // the walk.
    bool ReadChunk(std::uint64_t at, std::uint64_t end, Chunk& chunk, bool* cut = nullptr) {
        unsigned char head[8];
        if (end - at < 8 || !m_file.Read(at, head, 8)) {
            Problem("chunk head at " + Hex(at) + " is cut off");
            return false;
        }
        chunk = {Code(head), at, Le32(head + 4)};
        if (chunk.size > end - chunk.Data()) {
            Problem("\"" + chunk.id + "\" at " + Hex(at) + " claims " + std::to_string(chunk.size) +
                    " bytes, beyond the end of its " + (end == m_file.Size() ? "file" : "list"));
            if (!cut || (chunk.id != "RIFF" && chunk.id != "LIST")) return false;
            chunk.size = static_cast<std::uint32_t>(end - chunk.Data());
            *cut = true;
        }
        return true;
    }

    void WalkList(std::uint64_t at, std::uint64_t end, const std::string& type, int depth) {
        bool cut = false;
        while (at < end && end - at >= 8 && !cut) {
            Chunk c;
            if (!ReadChunk(at, end, c, &cut)) return;
            // A chunk's code is four characters, padded with spaces: one that
            // holds a zero (the zeros of a sparse file, say) is not a chunk,
            // nor is what follows it.
            if (c.id.find("\\x00") != std::string::npos) {
                Problem("\"" + c.id + "\" at " + Hex(at) + " is not a chunk code: the rest of the list is not read");
                return;
            }
            if (c.id == "LIST") {
                unsigned char listType[4];
                if (c.size < 4 || !m_file.Read(c.Data(), listType, 4)) {
                    Problem("LIST at " + Hex(at) + " has no type");
                    return;
                }
                const std::string sub = Code(listType);
                if (depth >= kMaxListDepth) {
                    Problem("LIST \"" + sub + "\" at " + Hex(at) + " is nested " + std::to_string(depth + 1) +
                            " lists deep: not followed");
                } else {
                    if (sub == "movi" && m_firstRiff && m_moviCode == 0) m_moviCode = c.Data();
                    if (sub == "strl") m_stream = m_r.streams++;
                    WalkList(c.Data() + 4, c.Data() + c.size, sub, depth + 1);
                }
            } else {
                Visit(c, type);
            }
            at = c.End();
        }
        if (!cut && at < end && end - at >= 8) Problem("list \"" + type + "\" has bytes after its last chunk");
    }

    // Whether the chunks of the stream being read in a strl are the video's.
    bool InVideoStream(const std::string& list) const { return list == "strl" && m_hasVideo && m_stream == m_r.videoStream; }

    // A chunk of the video stream's frames ("00db" or "00dc"), or of its standard index.
    bool IsFrame(const std::string& id) const {
        return m_hasVideo && id.compare(0, 2, m_videoDigits) == 0 && (id.ends_with("db") || id.ends_with("dc"));
    }
    bool IsStdIndex(const std::string& id) const { return m_hasVideo && id == "ix" + m_videoDigits; }

    void Visit(const Chunk& c, const std::string& list) {
        if (c.id == "avih") {
            unsigned char h[field::kAvihSize] = {};
            if (c.size < sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return Problem("avih is short");
            m_r.microSecPerFrame = Le32(h + field::kAvihMicroSecPerFrame);
            m_r.mainTotalFrames = Le32(h + field::kAvihTotalFrames);
        } else if (c.id == "strh" && list == "strl") {
            unsigned char h[field::kStrhSize] = {};
            if (c.size < sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return Problem("strh is short");
            // The first video stream is the one checked; others are counted.
            if (Code(h + field::kStrhType) != "vids" || m_hasVideo) return;
            m_hasVideo = true;
            m_r.videoStream = m_stream;
            m_videoDigits = StreamDigits(m_stream);
            m_r.scale = Le32(h + field::kStrhScale);
            m_r.rate = Le32(h + field::kStrhRate);
            m_r.streamLength = Le32(h + field::kStrhLength);
        } else if (c.id == "strf" && InVideoStream(list) && !m_hasFormat) {
            unsigned char h[field::kStrfSize] = {};
            if (c.size < sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return Problem("strf is short");
            m_hasFormat = true;
            m_r.width = Le32(h + field::kStrfWidth);
            const auto height = static_cast<std::int32_t>(Le32(h + field::kStrfHeight));
            m_r.topDown = height < 0;
            m_r.height = height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
            m_r.bitCount = Le16(h + field::kStrfBitCount);
            m_r.compression = Le32(h + field::kStrfCompression);
            m_r.frameSize = Le32(h + field::kStrfSizeImage);
        } else if (c.id == "strn" && InVideoStream(list)) {
            m_r.streamName = ReadText(c);
        } else if (c.id == "vprp" && InVideoStream(list)) {
            ReadVideoProperties(c);
        } else if (c.id == "ISFT" && list == "INFO") {
            m_r.software = ReadText(c);
        } else if (c.id == "dmlh") {
            unsigned char h[field::kDmlhRead] = {};
            if (c.size < sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return Problem("dmlh is short");
            m_r.openDmlHeader = true;
            m_r.grandFrames = Le32(h + field::kDmlhGrandFrames);
        } else if (c.id == "indx" && InVideoStream(list)) {
            ReadSuperIndex(c);
        } else if (list == "movi" || list == "rec ") {
            VisitMovi(c);
        } else if (c.id == "idx1" && list == "RIFF" && m_firstRiff) {
            m_idx1 = c;
            m_hasIdx1 = true;
        } else if (!KnownElsewhere(c.id, list)) {
            // A reader passes over a chunk it does not know; so does the
            // probe, and says so.
            if (m_passedOver++ < kShownPassedOver)
                m_r.notes.push_back("chunk \"" + c.id + "\" at " + Hex(c.offset) + " passed over");
        }
    }

    // The chunks that AVI writers put beside the ones read here, which
    // readers take or pass over without a word: another stream's header,
    // OpenDML's video properties, a stream's name or data, padding, INFO's
    // texts, a date.
    static bool KnownElsewhere(const std::string& id, const std::string& list) {
        static const char* const kKnown[] = {"strh", "strf", "strd", "strn", "indx", "vprp", "JUNK", "JUNQ", "IDIT",
                                             "ISMP", "dmlh", "avih", "idx1"};
        return list == "INFO" || std::find(std::begin(kKnown), std::end(kKnown), id) != std::end(kKnown);
    }

    void VisitMovi(const Chunk& c) {
        if (IsFrame(c.id)) {
            const bool uncompressed = m_r.Uncompressed();
            const std::uint64_t image = RowBytes(m_r.width, m_r.bitCount) * m_r.height;
            if (uncompressed && m_hasFormat && c.size != image) {  // a reader takes each frame as one image
                ChunkProblem([&] {
                    return "frame chunk at " + Hex(c.offset) + " holds " + std::to_string(c.size) +
                           " bytes, frames are " + std::to_string(image);
                });
            }
            m_r.smallestFrame = m_r.chunks == 0 ? c.size : std::min(m_r.smallestFrame, c.size);
            m_r.largestFrame = std::max(m_r.largestFrame, c.size);
            m_r.frames.Add(c.offset, c.size);
            ++m_r.chunks;
        } else if (IsStdIndex(c.id)) {
            m_stdIndexes.Add(c.offset, c.size);
        } else {
            // Another stream's data or index ("01wb", "ix01"), a palette
            // change, or padding: a reader passes over it. Anything else is not an AVI's.
            const bool streamData = IsDigit(c.id[0]) && IsDigit(c.id[1]);
            const bool streamIndex = c.id.starts_with("ix") && IsDigit(c.id[2]) && IsDigit(c.id[3]);
            if (!streamData && !streamIndex && c.id != "JUNK")
                ChunkProblem([&] { return "unexpected chunk \"" + c.id + "\" at " + Hex(c.offset) + " in movi"; });
        }
    }

    // A chunk's text (a name), as much of it as is shown.
    std::string ReadText(const Chunk& c) {
        std::vector<unsigned char> bytes(std::min<std::size_t>(c.size, kMostNameBytes));
        if (!bytes.empty() && !m_file.Read(c.Data(), bytes.data(), bytes.size())) return {};
        return Text(bytes);
    }

    void ReadSuperIndex(const Chunk& c) {
        using namespace field;
        unsigned char h[kIndexHeadSize];
        if (c.size < sizeof h || !m_file.Read(c.Data(), h, sizeof h)) return Problem("indx is short");
        m_r.openDml = true;
        const std::uint32_t inUse = Le32(h + kIndexEntriesInUse);
        if (Le16(h + kIndexLongsPerEntry) != 4 || h[kIndexSubType] != 0 || h[kIndexType] != 0)
            Problem("indx is not an index of indexes");
        const std::string forChunks = Code(h + kIndexChunkId);
        if (!IsFrame(forChunks)) Problem("indx is for \"" + forChunks + "\"");
        if (kIndexHeadSize + std::uint64_t{inUse} * kSuperEntrySize > c.size)
            return Problem("indx has more entries than room");
        // Its entries are read where they are when they are checked: a
        // header may claim millions.
        m_superEntriesAt = c.Data() + kIndexHeadSize;
        m_r.superIndexEntries = inUse;
    }

    // The stream must be one that a reader decodes: a video stream with a
    // format, a size, and for frames stored as they are, a bit count that
    // the format has.
    void CheckFormat() {
        if (!m_hasVideo) return Problem("no video stream (strh of type \"vids\")");
        if (!m_hasFormat) return Problem("no stream format (strf)");
        if (m_r.width == 0 || m_r.height == 0) Problem("the frames have no width or height");
        const std::uint32_t bits = m_r.bitCount;
        switch (m_r.compression) {
            case 0:  // BI_RGB
                if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                    Problem("uncompressed frames of " + std::to_string(bits) + " bits per pixel");
                break;
            case 1:  // BI_RLE8
            case 2:  // BI_RLE4
                if (bits != (m_r.compression == 1 ? 8u : 4u))
                    Problem("run-length frames of " + std::to_string(bits) + " bits per pixel");
                break;
            case 3:  // BI_BITFIELDS
                if (bits != 16 && bits != 32) Problem("bit-field frames of " + std::to_string(bits) + " bits per pixel");
                break;
            default:
                if (CompressionCode(m_r.compression).find('\\') != std::string::npos)
                    Problem("frames are coded as \"" + CompressionCode(m_r.compression) +
                            "\", which is no four-character code");
        }
        const std::uint64_t image = RowBytes(m_r.width, bits) * m_r.height;
        if (m_r.Uncompressed() && image != m_r.frameSize) {
            // Readers go by the image's size; the module writes it exactly.
            m_r.notes.push_back("biSizeImage is " + std::to_string(m_r.frameSize) + ", frames of " +
                                std::to_string(m_r.width) + " x " + std::to_string(m_r.height) + " take " +
                                std::to_string(image));
        }
    }

    // Entry k of idx1 for the stream's frames is frame k of the first RIFF:
    // its code, its offset (from the "movi" code, or from the file's start
    // as some writers have it), its size, and for frames stored as they are
    // a key frame. Entries of other streams are passed over.
    void CheckIdx1() {
        if (!m_hasIdx1) return;
        using namespace field;
        const std::uint32_t entries = m_idx1.size / kIdx1EntrySize;
        std::uint64_t base = m_moviCode;
        std::uint32_t k = 0;
        CChunkRuns::Cursor frames;  // this pass's place among the frames
        for (std::uint32_t n = 0; n < entries; ++n) {
            unsigned char e[kIdx1EntrySize];
            if (!m_file.Read(m_idx1.Data() + kIdx1EntrySize * std::uint64_t{n}, e, sizeof e))
                return Problem("idx1 is cut off");
            if (!IsFrame(Code(e + kIdx1ChunkId))) continue;
            // An offset points at the chunk's head, as the report's frames hold it.
            const std::uint64_t head = Le32(e + kIdx1Offset);
            if (k == 0 && !m_r.frames.Empty() && m_moviCode + head != m_r.frames.At(0, frames).offset &&
                head == m_r.frames.At(0, frames).offset)
                base = 0;  // offsets from the start of the file
            const bool atFrame = k < m_framesInFirstRiff && base + head == m_r.frames.At(k, frames).offset &&
                                 Le32(e + kIdx1Bytes) == m_r.frames.At(k, frames).size;
            if (!atFrame)
                return Problem("idx1 entry " + std::to_string(n) + " is not frame " + std::to_string(k) +
                               " of the stream");
            if (m_r.Uncompressed() && (Le32(e + kIdx1Flags) & kKeyFrame) == 0)
                return Problem("idx1 entry " + std::to_string(n) + " is not a key frame");
            m_r.idx1Entries = ++k;
        }
    }

    // The standard indexes in file order list the stream's frames in order.
    void CheckStdIndexes() {
        std::uint64_t frame = 0;
        CChunkRuns::Cursor indexes, frames;  // this pass's places
        for (std::size_t i = 0; i < m_stdIndexes.Size(); ++i) {
            const CChunkRuns::Entry ix = m_stdIndexes.At(i, indexes);
            using namespace field;
            unsigned char h[kIndexHeadSize];
            if (ix.size < sizeof h || !m_file.Read(ix.Data(), h, sizeof h))
                return Problem("ix" + m_videoDigits + " at " + Hex(ix.offset) + " is short");
            const std::uint32_t inUse = Le32(h + kIndexEntriesInUse);
            const std::uint64_t base = Le64(h + kStdIndexBaseOffset);
            if (Le16(h + kIndexLongsPerEntry) != 2 || h[kIndexSubType] != 0 || h[kIndexType] != 1 ||
                !IsFrame(Code(h + kIndexChunkId)))
                Problem("ix" + m_videoDigits + " at " + Hex(ix.offset) + " is not a standard index of frame chunks");
            if (kIndexHeadSize + std::uint64_t{inUse} * kStdEntrySize > ix.size)
                return Problem("ix" + m_videoDigits + " at " + Hex(ix.offset) + " overflows");
            m_r.stdIndexEntries += inUse;
            for (std::uint32_t k = 0; k < inUse; ++k, ++frame) {
                unsigned char e[kStdEntrySize];
                if (!m_file.Read(ix.Data() + kIndexHeadSize + kStdEntrySize * std::uint64_t{k}, e, sizeof e))
                    return Problem("ix" + m_videoDigits + " is cut off");
                const std::uint32_t size = Le32(e + kStdEntryBytes);
                if (frame >= m_r.frames.Size() ||
                    base + Le32(e + kStdEntryOffset) != m_r.frames.At(frame, frames).Data() ||
                    (size & ~kNotKeyFrame) != m_r.frames.At(frame, frames).size)
                    return Problem("ix" + m_videoDigits + " at " + Hex(ix.offset) + " entry " + std::to_string(k) +
                                   " is not frame " + std::to_string(frame) + " of the stream");
                if (m_r.Uncompressed() && (size & kNotKeyFrame) != 0)
                    return Problem("ix" + m_videoDigits + " entry marks a frame that is not a key frame");
            }
        }
    }

    // Entry k of the super index is the k-th standard index, of its size and
    // with its number of frames.
    // An entry that points past the end of the file (an export cut short
    // reserves those of its later RIFFs) is counted as such, not checked.
    void CheckSuperIndex() {
        using namespace field;
        m_r.stdIndexes = static_cast<std::uint32_t>(m_stdIndexes.Size());
        std::uint64_t duration = 0;
        const std::uint32_t entries = m_r.superIndexEntries;
        std::optional<std::uint32_t> firstPastEnd;
        bool wrong = false;  // an entry found wrong: the rest are only counted
        CChunkRuns::Cursor indexes;  // this pass's place among the standard indexes
        for (std::uint32_t k = 0; k < entries; ++k) {
            unsigned char e[kSuperEntrySize];
            if (!m_file.Read(m_superEntriesAt + kSuperEntrySize * std::uint64_t{k}, e, sizeof e))
                return Problem("indx is cut off");
            const IndexRef ref{Le64(e + kSuperEntryOffset), Le32(e + kSuperEntryBytes), Le32(e + kSuperEntryDuration)};
            duration += ref.duration;
            if (ref.offset >= m_file.Size() || m_file.Size() - ref.offset < ref.size) {
                if (!firstPastEnd) firstPastEnd = k;
                ++m_r.superIndexPastEnd;
                continue;
            }
            if (!wrong) wrong = !CheckSuperEntry(k, ref, indexes);
        }
        if (firstPastEnd && m_r.superIndexPastEnd == 1)
            Problem("indx entry " + std::to_string(*firstPastEnd) + " points past the end of the file");
        else if (firstPastEnd)
            Problem(std::to_string(m_r.superIndexPastEnd) + " indx entries point past the end of the file (the first "
                    "is entry " + std::to_string(*firstPastEnd) + ")");
        if (wrong || firstPastEnd) return;
        if (entries > 0 && duration != m_r.streamLength)
            Problem("indx durations add up to " + std::to_string(duration) + " frames, the stream has " +
                    std::to_string(m_r.streamLength));
        if (m_r.openDml && entries != m_stdIndexes.Size())
            Problem(std::to_string(entries) + " indx entries for " + std::to_string(m_stdIndexes.Size()) + " ix" +
                    m_videoDigits + " indexes");
    }

    // Entry k, within the file, is the k-th standard index, of its size and
    // with its number of frames; false with the problem when it is not.
    bool CheckSuperEntry(std::uint32_t k, const IndexRef& ref, CChunkRuns::Cursor& indexes) {
        using namespace field;
        const bool atIndex = k < m_stdIndexes.Size() && m_stdIndexes.At(k, indexes).offset == ref.offset &&
                             m_stdIndexes.At(k, indexes).size + std::uint64_t{8} == ref.size;
        if (!atIndex) {
            Problem("indx entry " + std::to_string(k) + " does not point at ix" + m_videoDigits + " " + std::to_string(k));
            return false;
        }
        unsigned char inUse[4];
        if (m_file.Read(m_stdIndexes.At(k, indexes).offset + 8 + kIndexEntriesInUse, inUse, sizeof inUse) &&
            Le32(inUse) != ref.duration) {
            Problem("indx entry " + std::to_string(k) + " gives " + std::to_string(ref.duration) + " frames for an ix" +
                    m_videoDigits + " of " + std::to_string(Le32(inUse)));
            return false;
        }
        return true;
    }

    void CheckCounts() {
        auto expect = [this](const std::string& what, std::uint64_t value, std::uint64_t wanted) {
            if (value != wanted)
                Problem(what + " is " + std::to_string(value) + ", the file holds " + std::to_string(wanted));
        };
        expect("strh.dwLength", m_r.streamLength, m_r.chunks);
        if (m_r.openDmlHeader) expect("dmlh.dwGrandFrames", m_r.grandFrames, m_r.chunks);
        if (m_r.openDml) {
            // The AVI 1.0 part's count, which readers of OpenDML do not go by
            // (ffmpeg counts in it the frame that opens the second RIFF).
            if (m_r.mainTotalFrames != m_framesInFirstRiff)
                m_r.notes.push_back("avih.dwTotalFrames is " + std::to_string(m_r.mainTotalFrames) +
                                    ", the first RIFF holds " + std::to_string(m_framesInFirstRiff));
            expect("ix" + m_videoDigits + " entries", m_r.stdIndexEntries, m_r.chunks);
            if (m_hasIdx1) expect("idx1 entries", m_r.idx1Entries, m_framesInFirstRiff);
        } else {
            expect("avih.dwTotalFrames", m_r.mainTotalFrames, m_r.chunks);
            if (m_hasIdx1) expect("idx1 entries", m_r.idx1Entries, m_r.chunks);
            else Problem("no idx1 index");
        }
        if (m_r.microSecPerFrame == 0 || m_r.scale == 0 || m_r.rate == 0) Problem("the frame rate is not given");
    }

    CByteSource& m_file;
    AviReport& m_r;
    bool m_firstRiff = false;
    bool m_hasVideo = false;
    bool m_hasFormat = false;
    std::uint32_t m_stream = 0;         // of the strl being read
    std::string m_videoDigits = "00";   // the video stream's number in its chunk codes
    std::size_t m_framesInFirstRiff = 0;
    std::uint64_t m_moviCode = 0;       // offset of the first RIFF's "movi" code
    CChunkRuns m_stdIndexes;  // the stream's standard index chunks (head offsets, sizes), in file order
    std::uint64_t m_superEntriesAt = 0;  // where the super index's entries are
    Chunk m_idx1{};
    bool m_hasIdx1 = false;
    std::uint64_t m_passedOver = 0;     // chunks of no kind read here, outside movi
};

}  // namespace

AviReport ProbeAvi(CByteSource& source) {
    AviReport report;
    report.readable = true;
    report.fileSize = source.Size();
    report.opening.resize(static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), AviReport::kOpeningBytes)));
    if (!report.opening.empty() && !source.Read(0, report.opening.data(), report.opening.size())) {
        report.readable = false;
    }
    report.avi = report.readable && IsAviOpening(report.opening);
    if (!report.avi) {
        // Nothing of it is an AVI's: no layout, stream or count is read into it.
        report.problems.push_back(NotAviText(report));
        report.problemCount = 1;
        return report;
    }
    Walker(source, report).Run();
    return report;
}

AviReport ProbeAvi(const std::string& path) {
    CFile::Refusal refusal;
    const std::unique_ptr<CFile> file = CFile::Open(path, io::HoldMode::Shared, io::Holder::None, &refusal);
    if (!file) {
        AviReport report;
        report.unopened = refusal.outcome;
        report.heldBy = refusal.holder;
        report.problemCount = 1;
        return report;
    }
    return ProbeAvi(*file);
}

std::string CompressionName(std::uint32_t compression) {
    return compression == 1 ? "RLE8" : compression == 2 ? "RLE4" : CompressionCode(compression);
}


std::string LayoutText(const AviReport& r) {
    return r.openDml ? "OpenDML (AVI 2.0)" : r.openDmlHeader ? "AVI 1.0, with an OpenDML header" : "AVI 1.0";
}

std::string FourCc(const AviReport& r) {
    return r.Uncompressed() || r.compression == 1 || r.compression == 2 ? std::string() : CompressionCode(r.compression);
}

std::string CompressionText(const AviReport& r) {
    if (r.Uncompressed()) return r.compression == 0 ? "uncompressed DIB" : "uncompressed DIB with bit fields";
    return CompressionName(r.compression);
}

std::uint64_t ImageBytes(const AviReport& r) { return RowBytes(r.width, r.bitCount) * r.height; }

std::string Describe(const AviReport& r) {
    if (!r.avi) return (r.readable ? NotAviText(r) : std::string("cannot be read")) + "\n";
    std::ostringstream s;
    s << "size:       " << r.fileSize << " bytes, " << r.riffCount << " RIFF" << (r.riffCount == 1 ? "" : "s") << "\n";
    s << "layout:     " << LayoutText(r) << "\n";
    s << "video:      " << r.width << " x " << r.height << (r.topDown ? " (rows top-down)" : "") << ", " << r.bitCount
      << "-bit " << CompressionText(r);
    if (r.Uncompressed()) {
        s << ", " << ImageBytes(r) << " bytes per frame\n";
    } else {
        if (r.chunks > 0 && r.smallestFrame == r.largestFrame) s << ", " << r.smallestFrame << " bytes per frame";
        if (r.chunks > 0 && r.smallestFrame != r.largestFrame)
            s << ", frames of " << r.smallestFrame << " to " << r.largestFrame << " bytes";
        s << "\n";
    }
    if (r.streams > 1 || !r.streamName.empty()) {
        s << "streams:    " << r.streams << ", the video is stream " << r.videoStream;
        if (!r.streamName.empty()) s << " (\"" << r.streamName << "\")";
        s << "\n";
    }
    s << "rate:       ";
    if (r.scale != 0 && r.rate != 0)
        s << static_cast<double>(r.rate) / r.scale << " frames per second (" << r.rate << "/" << r.scale << ")\n";
    else
        s << "not given\n";
    s << "frames:     " << r.chunks << " in the file; declared " << r.streamLength << " (strh), " << r.mainTotalFrames
      << " (avih)";
    if (r.openDml || r.openDmlHeader) s << ", " << r.grandFrames << " (dmlh)";
    s << "\nindexed:    " << r.idx1Entries << " in idx1";
    // The indexes that the super index declares, and those there are.
    if (r.openDml && r.superIndexEntries == r.stdIndexes)
        s << ", " << r.stdIndexEntries << " in " << r.stdIndexes << " ix00 indexes";
    else if (r.openDml)
        s << ", " << r.stdIndexEntries << " in ix00 indexes: " << r.superIndexEntries << " ix00 index"
          << (r.superIndexEntries == 1 ? "" : "es") << " declared, " << r.stdIndexes << " present";
    s << "\n";
    if (!r.software.empty()) s << "written by: " << r.software << "\n";
    s << "structure:  " << (r.Consistent() ? "consistent" : "INCONSISTENT") << "\n";
    for (const std::string& p : r.problems) s << "  - " << p << "\n";
    if (r.problemCount > r.problems.size()) s << "  - and " << r.problemCount - r.problems.size() << " more problems\n";
    for (const std::string& note : r.notes) s << "  note: " << note << "\n";
    return s.str();
}

}  // namespace probe
