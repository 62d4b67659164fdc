// Opening and closing the module's one video stream.
#include "../hostapi/ExtAPI.h"
#include "../plugin/Mireltio_AVI.h"
#include "AviFile.h"
#include "Refusal.h"

namespace {

constexpr char kAlreadyOpen[] = "CMireltio_AVIApp::OpenStream error:\r\n - file stream is already open";
constexpr char kBadSize[] = "CMireltio_AVIApp::OpenStream error:\r\n - invalid stream height/width";
constexpr char kBadCount[] = "CMireltio_AVIApp::OpenStream error:\r\n - invalid frame count";
constexpr char kBadRate[] = "CMireltio_AVIApp::OpenStream error:\r\n - invalid frame rate";
constexpr char kTooLarge[] = "CMireltio_AVIApp::OpenStream error:\r\n - stream is too large";
constexpr char kCannotOpen[] = "CMireltio_AVIApp::OpenStream error:\r\n - file cannot be opened";
constexpr char kOpenCannotWrite[] = "CMireltio_AVIApp::OpenStream error:\r\n - file cannot be written";
constexpr char kNotOpen[] = "CMireltio_AVIApp::CloseStream error:\r\n - file stream is not open";
constexpr char kCloseCannotWrite[] = "CMireltio_AVIApp::CloseStream error:\r\n - file cannot be written";

}  // namespace

using avi::Refuse;

bool CMireltio_AVIApp::OpenStream(const char* FileName, std::int32_t nx, std::int32_t ny,
                                  std::int32_t nFrames, float FrameRate) {
    if (m_pFile) return Refuse(kAlreadyOpen);
    if (nx <= 0 || ny <= 0) return Refuse(kBadSize);
    if (nFrames <= 0) return Refuse(kBadCount);
    const std::uint32_t microSecPerFrame = avi::MicroSecPerFrame(FrameRate);
    if (microSecPerFrame == 0) return Refuse(kBadRate);
    std::optional<avi::StreamPlan> plan =
        avi::PlanStream(nx, ny, static_cast<std::uint32_t>(nFrames), microSecPerFrame);
    if (!plan) return Refuse(kTooLarge);

    std::unique_ptr<COutputFile> file = COutputFile::Open(FileName);
    if (!file) return Refuse(kCannotOpen);

    // The header already counts every declared frame; it goes to the device
    // at once so that a device that cannot take it is known now.
    avi::WriteHeader(*file, *plan);
    file->Flush();
    if (file->Failed()) {
        file->Close();
        return Refuse(kOpenCannotWrite);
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
    if (!m_pFile) return Refuse(kNotOpen);

    // A stream that received fewer frames than declared is made to describe
    // exactly the frames it holds; a complete one is never repositioned.
    avi::WriteEnd(*m_pFile, *m_Plan, static_cast<std::uint32_t>(m_nFramesAdded));
    const bool written = m_pFile->Close();

    ClearStream();
    return written || Refuse(kCloseCannotWrite);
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
