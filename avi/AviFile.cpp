/*
 * Puts down the parts of an AVI file that surround the pixels. WriteHeader, WriteChunkHead and
 * WriteIndex write at the current position, so they must be called in file order: the header once,
 * a chunk head before each frame's data, the index after the last frame. RewriteFrameCount instead
 * seeks back into a header already written. Sizes and offsets are computed from the Layout and a
 * frame count, so one file needs the same Layout throughout. None of them returns a failure; the
 * caller asks the file object afterwards.
 */
#include "AviFile.h"

namespace avi {

void WriteHeader(COutputFile& f, const StreamInfo& s) {
    const auto frameSize = static_cast<std::uint32_t>(s.layout.frameSize);
    const auto nx = static_cast<std::uint32_t>(s.nx);
    const auto ny = static_cast<std::uint32_t>(s.ny);

    f.PutFourCC("RIFF");                                   //   0
    f.Put32(static_cast<std::uint32_t>(s.layout.RiffSize(s.frames)));
    f.PutFourCC("AVI ");                                   //   8 form type
    f.PutFourCC("LIST");                                   //  12 header list
    // A RIFF size counts the bytes after the size field itself: 4 for hdrl, 8 + 56 for avih and 8
    // + 116 for the stream list make 192. A field added below changes this sum and the offsets
    // after it.
    f.Put32(192);                                          //     offsets 20 to 211
    f.PutFourCC("hdrl");
    f.PutFourCC("avih");                                   //  24 AVIMAINHEADER
    f.Put32(56);
    f.Put32(s.microSecPerFrame);                           //  32 dwMicroSecPerFrame
    f.Put32(0);                                            //  36 dwMaxBytesPerSec
    f.Put32(0);                                            //  40 dwPaddingGranularity
    // Promises readers an idx1 chunk, so WriteIndex has to follow the frames.
    f.Put32(AVIF_HASINDEX);                                //  44 dwFlags
    f.Put32(s.frames);                                     //  48 dwTotalFrames
    f.Put32(0);                                            //  52 dwInitialFrames
    f.Put32(1);                                            //  56 dwStreams
    f.Put32(frameSize);                                    //  60 dwSuggestedBufferSize
    f.Put32(nx);                                           //  64 dwWidth
    f.Put32(ny);                                           //  68 dwHeight
    for (int i = 0; i < 4; ++i) f.Put32(0);                //  72 dwReserved[4]

    f.PutFourCC("LIST");                                   //  88 stream list
    f.Put32(116);                                          //     offsets 96 to 211
    f.PutFourCC("strl");
    f.PutFourCC("strh");                                   // 100 AVISTREAMHEADER
    f.Put32(56);
    f.PutFourCC("vids");                                   // 108 fccType
    f.PutFourCC("DIB ");                                   // 112 fccHandler
    f.Put32(0);                                            // 116 dwFlags
    f.Put16(0);                                            // 120 wPriority
    f.Put16(0);                                            // 122 wLanguage
    f.Put32(0);                                            // 124 dwInitialFrames
    // The rate is dwRate / dwScale frames per second: 40000 microseconds give 1000000 / 40000 =
    // 25. One unit is then one frame, so dwLength is the frame count.
    f.Put32(s.microSecPerFrame);                           // 128 dwScale
    f.Put32(1000000);                                      // 132 dwRate
    f.Put32(0);                                            // 136 dwStart
    f.Put32(s.frames);                                     // 140 dwLength
    f.Put32(frameSize);                                    // 144 dwSuggestedBufferSize
    f.Put32(0);                                            // 148 dwQuality
    f.Put32(0);                                            // 152 dwSampleSize
    f.Put16(0);                                            // 156 rcFrame.left
    f.Put16(0);                                            // 158 rcFrame.top
    f.Put16(static_cast<std::uint16_t>(nx));               // 160 rcFrame.right
    f.Put16(static_cast<std::uint16_t>(ny));               // 162 rcFrame.bottom

    f.PutFourCC("strf");                                   // 164 BITMAPINFOHEADER
    f.Put32(40);
    f.Put32(40);                                           // 172 biSize
    f.Put32(nx);                                           // 176 biWidth
    f.Put32(ny);                                           // 180 biHeight: bottom-up
    f.Put16(1);                                            // 184 biPlanes
    f.Put16(24);                                           // 186 biBitCount
    f.Put32(0);                                            // 188 biCompression: BI_RGB
    f.Put32(frameSize);                                    // 192 biSizeImage
    f.Put32(1);                                            // 196 biXPelsPerMeter
    f.Put32(1);                                            // 200 biYPelsPerMeter
    f.Put32(0);                                            // 204 biClrUsed
    f.Put32(0);                                            // 208 biClrImportant

    f.PutFourCC("LIST");                                   // 212 frame list
    // Covers the movi code and the frame chunks, but not the index, which follows the list as a
    // chunk of its own.
    f.Put32(static_cast<std::uint32_t>(s.layout.MoviSize(s.frames)));
    f.PutFourCC("movi");                                   // 220
}

// Exactly frameSize bytes of pixels must follow, or readers look for the next chunk in the wrong
// place. DIB rows are padded to 4 bytes, so the size is even and no RIFF pad byte is needed.
void WriteChunkHead(COutputFile& f, std::uint32_t frameSize) {
    f.PutFourCC("00db");  // stream 0, uncompressed DIB
    f.Put32(frameSize);
}

void WriteIndex(COutputFile& f, const Layout& layout, std::uint32_t frames) {
    const auto frameSize = static_cast<std::uint32_t>(layout.frameSize);
    f.PutFourCC("idx1");
    f.Put32(static_cast<std::uint32_t>(Layout::IndexSize(frames)));
    // Each pass writes 16 bytes, so 3 frames take 48 after the 8-byte head; with 0 frames only the
    // head is written. Chunk code and size must repeat what WriteChunkHead wrote for the frame.
    for (std::uint32_t k = 0; k < frames; ++k) {
        f.PutFourCC("00db");                                          // dwChunkId
        f.Put32(AVIIF_KEYFRAME);                                      // dwFlags
        f.Put32(static_cast<std::uint32_t>(layout.IndexOffset(k)));   // dwOffset
        f.Put32(frameSize);                                           // dwSize
    }
}

// The seek targets must match where WriteHeader puts these fields, by its running offsets 4, 48,
// 140 and 216. The position is left inside the header, so whatever is appended, such as the index,
// goes before this call or after a new seek.
void RewriteFrameCount(COutputFile& f, const Layout& layout, std::uint32_t frames) {
    f.SeekTo(kRiffSizeOffset);
    f.Put32(static_cast<std::uint32_t>(layout.RiffSize(frames)));
    f.SeekTo(kTotalFramesOffset);
    f.Put32(frames);
    f.SeekTo(kLengthOffset);
    f.Put32(frames);
    f.SeekTo(kMoviSizeOffset);
    f.Put32(static_cast<std::uint32_t>(layout.MoviSize(frames)));
}

}  // namespace avi
