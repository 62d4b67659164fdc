/*
 * Writes a text file through CReplacement, so that an existing one gives way only to a finished
 * one. The first failed write or sync clears m_ok and leaves its errno in m_cause, and later calls
 * then write nothing. Finish syncs, closes and puts the file in place; Drop gives it up.
 */
#include "TextOutput.h"

#include <cerrno>
#include <filesystem>

#include "FileSystem.h"
#include "io/FileHold.h"
#include "io/PathText.h"

namespace tool {

std::unique_ptr<CTextOutput> CTextOutput::Begin(const std::string& path, std::string& error) {
    std::unique_ptr<CTextOutput> out(new CTextOutput);
    out->m_name = path;
    std::error_code ignored;
    // Asked before the file is opened, which would create it: Drop removes an output only when
    // none was there.
    out->m_created = !std::filesystem::exists(io::NativePath(path), ignored);
    out->m_place = CReplacement::Begin(path, error);
    if (!out->m_place) return nullptr;
    errno = 0;
    out->m_pFile = std::fopen(out->m_place->Path().c_str(), "wb");
    if (!out->m_pFile) {
        error = out->Failure(errno) + out->m_place->Unfinished();
        return nullptr;
    }
    return out;
}

CTextOutput::~CTextOutput() { Close(); }

bool CTextOutput::Close() {
    if (!m_pFile) return true;
    const bool closed = std::fclose(m_pFile) == 0;
    // Cleared even when fclose fails, since the stream is gone either way and the destructor calls
    // Close again.
    m_pFile = nullptr;
    return closed;
}

std::string CTextOutput::Failure(int cause) {
    const std::string& path = m_place->Path();
    return "cannot write " + path + (cause ? ": " + Cause(cause, path) : std::string());
}

bool CTextOutput::Write(const std::string& text) {
    errno = 0;
    if (m_ok && !(m_ok = std::fputs(text.c_str(), m_pFile) >= 0)) m_cause = errno;
    return m_ok;
}

bool CTextOutput::Sync(std::string& error) {
    errno = 0;
    if (m_ok && !(m_ok = std::fflush(m_pFile) == 0 && io::SyncFile(m_pFile))) m_cause = errno;
    if (!m_ok) error = Failure(m_cause);
    return m_ok;
}

bool CTextOutput::Finish(std::string& error) {
    if (!Sync(error)) {
        // Closed first, as Unfinished examines the file by its name and may remove it.
        Close();
        error += m_place->Unfinished();
        return false;
    }
    const int cause = Close() ? 0 : errno;
    if (cause != 0 || !m_ok) {
        m_ok = false;
        error = Failure(cause) + m_place->Unfinished();
        return false;
    }
    return m_place->Finish(error);
}

void CTextOutput::Drop() {
    Close();
    m_place->Unfinished();
    std::error_code ignored;
    if (m_created && !m_place->Replacing()) std::filesystem::remove(io::NativePath(m_name), ignored);
}

}  // namespace tool
