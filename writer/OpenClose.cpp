// Opening and closing the module's one video stream.
#include "hostapi/ExtAPI.h"
#include "hostapi/Refusal.h"
#include "plugin/Mireltio_AVI.h"
#include "format/AviFile.h"
#include "io/OutputFile.h"

// Whether the close syncs the file to the device before it answers. Only the
// benchmarks build the module without it, to measure what the close waits for.
#ifndef MIRELTIO_SYNC_AT_CLOSE
#define MIRELTIO_SYNC_AT_CLOSE 1
#endif

namespace {

constexpr CRefusal RefuseOpen("OpenStream");
constexpr CRefusal RefuseClose("CloseStream");

}  // namespace

std::unique_ptr<CStreamOutput> CMireltio_AVIApp::OpenFile(const char* path) { return COutputFile::Open(path); }

bool CMireltio_AVIApp::OpenStream(const char* FileName, std::int32_t nx, std::int32_t ny,
                                  std::int32_t nFrames, float FrameRate) {
    if (m_pFile) return RefuseOpen("file stream is already open");
    if (nx <= 0 || ny <= 0) return RefuseOpen("invalid stream height/width");
    if (nFrames <= 0) return RefuseOpen("invalid frame count");
    const std::uint32_t microSecPerFrame = avi::MicroSecPerFrame(FrameRate);
    if (microSecPerFrame == 0) return RefuseOpen("invalid frame rate");
    std::optional<avi::StreamPlan> plan =
        avi::PlanStream(nx, ny, static_cast<std::uint32_t>(nFrames), microSecPerFrame);
    if (!plan) return RefuseOpen("stream is too large");

    // Held as the file's one writer until the stream closes: a file that
    // another stream holds is refused untouched.
    std::unique_ptr<CStreamOutput> file = m_OpenOutput(FileName);
    if (!file) return RefuseOpen("file cannot be opened");

    // The header already counts every declared frame; it goes to the device
    // at once so that a device that cannot take it is known now.
    avi::WriteHeader(*file, *plan);
    file->Flush();
    if (file->Failed()) {
        file->Discard();  // a file that this open made goes again
        return RefuseOpen("file cannot be written");
    }

    m_pFile = std::move(file);
    m_FrameRate = FrameRate;
    m_nx = nx;
    m_ny = ny;
    m_nFrames = nFrames;
    m_RowPad = static_cast<std::int32_t>(avi::RowPadding(nx));
    m_FrameSize = static_cast<std::uint32_t>(plan->layout.frameSize);
    m_nFramesAdded = 0;
    m_Plan = std::move(plan);
    return true;
}

bool CMireltio_AVIApp::CloseStream() {
    if (!m_pFile) return RefuseClose("file stream is not open");

    // A stream that received fewer frames than declared is made to describe
    // exactly the frames it holds, each step on the device before the next;
    // a complete one is never repositioned.
    avi::WriteEnd(*m_pFile, *m_Plan, static_cast<std::uint32_t>(m_nFramesAdded));
    // A true answer is the script's commit: the file is on the device first.
    if (MIRELTIO_SYNC_AT_CLOSE) m_pFile->Barrier();
    const bool written = m_pFile->Close();

    ClearStream();
    return written || RefuseClose("file cannot be written");
}

void CMireltio_AVIApp::ClearStream() {
    m_pFile.reset();
    m_nx = 0;
    m_ny = 0;
    m_nFrames = 0;
    m_FrameRate = 0.0f;
    m_nFramesAdded = 0;
    m_Plan.reset();
}
