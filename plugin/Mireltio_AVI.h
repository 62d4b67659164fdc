// CMireltio_AVIApp: the module's application object, holding the one video
// stream that scripts write through "Mireltio_AVI.OpenStream",
// "Mireltio_AVI.AddFrame" and "Mireltio_AVI.CloseStream".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "format/AviFile.h"
#include "io/StreamOutput.h"
#include "hostapi/PelloxTypes.h"
#include "platform/WinApp.h"

class CMireltio_AVIApp : public CWinApp {
public:
    CMireltio_AVIApp();
    // Adds nothing to the base: an open stream is finished only by
    // CloseStream (a script, or ExtShutdown).
    ~CMireltio_AVIApp() override;

    const CMessageMap* GetMessageMap() const override;
    bool InitInstance() override;

    // The stream operations belong to the writer: OpenStream and CloseStream
    // are defined in writer/OpenClose.cpp, AddFrame in writer/FrameEncoder.cpp.
    // They call the host; the file's layout they write is format/'s.

    // Checks the parameters, creates the file and writes its whole header.
    // False after one report.
    bool OpenStream(const char* FileName, std::int32_t nx, std::int32_t ny, std::int32_t nFrames,
                    float FrameRate);
    // Appends the colour map `hFrame` as the next frame. False after one report.
    bool AddFrame(PVarHandle hFrame);
    // Writes the index of the frames appended, closes the file and clears the
    // stream. False after one report.
    bool CloseStream();

    // Opens a stream's output, held as its one writer; null when it cannot.
    using OutputOpener = std::unique_ptr<CStreamOutput> (*)(const char* path);
    // The file named by the script (a COutputFile); a test may give an
    // output of its own.
    static std::unique_ptr<CStreamOutput> OpenFile(const char* path);
    OutputOpener m_OpenOutput = &OpenFile;

    // Stream state: m_pFile is null exactly while no stream is open, and
    // m_nFrames is then 0.
    std::unique_ptr<CStreamOutput> m_pFile;
    std::int32_t m_nx = 0;        // frame width in pixels
    std::int32_t m_ny = 0;        // frame height in pixels (rows)
    std::int32_t m_nFrames = 0;   // declared frame count
    float m_FrameRate = 0.0f;     // frames per second
    std::uint32_t m_FrameSize = 0;  // bytes of pixel data per frame
    std::int32_t m_RowPad = 0;    // bytes that bring each row to a multiple of 4
    std::int32_t m_nFramesAdded = 0;  // frame chunks appended so far
    std::optional<avi::StreamPlan> m_Plan;  // the file's layout, while a stream is open

    static const CMessageMap messageMap;

private:
    // Appends the rows of one frame chunk, converted from the map, after the
    // chunk head that the frame's walk wrote. False when a row could not be
    // taken whole from the host's buffer; the chunk then still holds its
    // whole size.
    bool WriteFrameChunk(PVarHandle hMap, CByteSink& file);
    void ClearStream();
};

extern CMireltio_AVIApp theApp;
