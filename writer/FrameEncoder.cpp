// Appending one colour map of the host as a frame of the open stream.
//
// Every pixel comes from "map.GetPixel" and every output byte goes through
// "buffer.SetValue" into a host buffer that holds one padded row; each
// finished row is written from that buffer.
#include <algorithm>

#include "hostapi/ExtAPI.h"
#include "hostapi/HostVar.h"
#include "hostapi/Refusal.h"
#include "plugin/Mireltio_AVI.h"
#include "format/AviFile.h"

// Whether each frame goes to the operating system as soon as it is added.
// Only the benchmarks build the module without it, to measure its cost.
#ifndef MIRELTIO_FLUSH_EVERY_FRAME
#define MIRELTIO_FLUSH_EVERY_FRAME 1
#endif

namespace {

constexpr CRefusal Refuse("AddFrame");

// The per-pixel host calls on the common path: both functions bound and both
// handles there, decided once per frame, then called straight through the
// pointers with nothing checked per pixel.
struct DirectCalls {
    PHostID hID;
    PFN_map_GetPixel getPixel;
    PFN_buffer_SetValue setValue;
    PVarHandle hMap;
    PVarHandle hBuf;

    void GetPixel(std::int32_t x, std::int32_t y, void* out) const { getPixel(hID, hMap, x, y, out); }
    void SetValue(std::int32_t index, void* in) const { setValue(hID, hBuf, index, in); }
};

// The same calls through the wrappers, for a frame where a function or a
// handle is missing: they skip a missing handle and report a missing
// function at every call, as every wrapper does.
struct WrappedCalls {
    PVarHandle hMap;
    PVarHandle hBuf;

    void GetPixel(std::int32_t x, std::int32_t y, void* out) const { theAPI.map_GetPixel(hMap, x, y, out); }
    void SetValue(std::int32_t index, void* in) const { theAPI.buffer_SetValue(hBuf, index, in); }
};

// Places map row y into the row buffer: pixel x becomes items 3x, 3x + 1 and
// 3x + 2 as blue, green, red. A pixel that the host does not give is black.
template <class Calls>
void ConvertRow(const Calls& calls, std::int32_t y, std::int32_t width) {
    for (std::int32_t x = 0, item = 0; x < width; ++x, item += 3) {
        alignas(4) unsigned char pixel[4] = {};  // red, green, blue, unused
        calls.GetPixel(x, y, pixel);
        calls.SetValue(item, &pixel[2]);
        calls.SetValue(item + 1, &pixel[1]);
        calls.SetValue(item + 2, &pixel[0]);
    }
}

template <class Calls>
bool ConvertRows(const Calls& calls, std::int32_t width, std::int32_t height, std::uint32_t rowBytes,
                 CByteSink& file) {
    bool whole = true;
    const PVarHandle hBuf = calls.hBuf;
    for (std::int32_t y = 0; y < height; ++y) {
        ConvertRow(calls, y, width);
        const std::int32_t size = theAPI.buffer_MemSize(hBuf);
        const void* bytes = theAPI.buffer_GetPtr(hBuf);
        // Exactly one row goes out whatever the buffer gave, so the chunk keeps
        // the size its head announces.
        const std::uint32_t taken = bytes ? std::min<std::uint32_t>(std::max(size, 0), rowBytes) : 0;
        file.Write(bytes, taken);
        if (taken < rowBytes) {
            file.WriteZeros(rowBytes - taken);
            whole = false;
        }
    }
    return whole;
}

}  // namespace

bool CMireltio_AVIApp::AddFrame(PVarHandle hFrame) {
    if (!m_pFile) return Refuse("file stream is not open");
    if (m_nFramesAdded >= m_nFrames) return Refuse("too many frames");

    CpMap map;
    if (!map.Attach(hFrame)) return Refuse("invalid image handle");
    if (theAPI.map_GetWidth(map.Handle()) != m_nx) return Refuse("frame width is incorrect");
    if (theAPI.map_GetHeight(map.Handle()) != m_ny) return Refuse("frame height is incorrect");
    if (theAPI.map_GetMapType(map.Handle()) != MAPTYPE_COLOUR) return Refuse("frame type is incorrect");

    bool whole = true;
    avi::WriteFrame(*m_pFile, *m_Plan, static_cast<std::uint32_t>(m_nFramesAdded), [&] {
        whole = WriteFrameChunk(hFrame, *m_pFile);
        return true;
    });
    ++m_nFramesAdded;
    // The frame leaves the stream's buffer before the answer: a host that
    // dies after it leaves the frame whole in the file. No sync to the
    // device; that is the operating system's part.
    if (MIRELTIO_FLUSH_EVERY_FRAME) m_pFile->Flush();
    if (m_pFile->Failed()) return Refuse("file cannot be written");
    if (!whole) return Refuse("frame cannot be converted");
    return true;
}

bool CMireltio_AVIApp::WriteFrameChunk(PVarHandle hMap, CByteSink& file) {
    // The chunk is written on its own terms, as the host's call pattern for a
    // frame has it: the map is attached again and its width and height asked
    // again (AddFrame's checks are not reused), and the rows follow what the
    // host answers now.
    CpMap map;
    map.Attach(hMap);
    const std::int32_t width = theAPI.map_GetWidth(map.Handle());
    const std::int32_t height = theAPI.map_GetHeight(map.Handle());
    const std::int32_t rowBytes = m_RowPad + 3 * width;

    CpBuffer row;
    if (row.Handle()) theAPI.buffer_Init(row.Handle(), rowBytes);

    const auto rowLength = static_cast<std::uint32_t>(rowBytes);
    if (map.Handle() && row.Handle() && theAPI.pfn_map_GetPixel && theAPI.pfn_buffer_SetValue) {
        const DirectCalls calls{theAPI.hID, theAPI.pfn_map_GetPixel, theAPI.pfn_buffer_SetValue,
                                map.Handle(), row.Handle()};
        return ConvertRows(calls, width, height, rowLength, file);
    }
    return ConvertRows(WrappedCalls{map.Handle(), row.Handle()}, width, height, rowLength, file);
}
