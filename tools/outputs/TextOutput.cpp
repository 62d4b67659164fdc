/*
 * Writes a text file to the path that CReplacement chooses, keeping the first failure so that it
 * decides every later answer. Begin opens the file, Write appends, and Finish syncs and closes it
 * before the replacement takes its place; Drop gives it up instead. m_ok guards the stream, while
 * m_unconfirmed marks a failed sync or close, after which nothing written is kept.
 */
#include "tools/outputs/TextOutput.h"

#include <cerrno>
#include <filesystem>

#include "io/FileHold.h"
#include "io/PathText.h"
#include "tools/outputs/OutputGuard.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

std::unique_ptr<CTextOutput> CTextOutput::Begin(const std::string& path, std::string& error) {
    std::unique_ptr<CTextOutput> out(new CTextOutput);
    out->m_name = path;
    std::error_code ignored;
    // Asked before fopen, since opening with "wb" creates the file and would hide that the name
    // was new.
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
    m_pFile = nullptr;
    return closed;
}

std::string CTextOutput::Failure(int cause) {
    const std::string& path = m_place->Path();
    if (m_unconfirmed) return words::UnconfirmedRemoved(path, m_place->Replacing() ? m_name : std::string());
    return words::CannotWrite(path, cause ? WriteCause(cause, path) : std::string());
}

bool CTextOutput::Write(const std::string& text) {
    errno = 0;
    // Once m_ok is false the stream is not written again, so m_cause keeps the errno of the first
    // failure; errno is cleared above so that no older value is taken for it.
    if (m_ok && !(m_ok = std::fputs(text.c_str(), m_pFile) >= 0)) m_cause = errno;
    return m_ok;
}

bool CTextOutput::Sync(std::string& error) {
    errno = 0;
    // The C library's buffer has to reach the system first, or SyncFile would miss the text still
    // held in it.
    if (m_ok && !(m_ok = std::fflush(m_pFile) == 0)) {
        m_cause = errno;
    } else if (m_ok && !io::SyncFile(m_pFile)) {
        m_ok = false;  // final: nothing tells what reached the device, whatever a later sync answers
        m_unconfirmed = true;
    }
    if (!m_ok) error = Failure(m_cause);
    return m_ok;
}

bool CTextOutput::Finish(std::string& error) {
    if (Sync(error)) {
        // A failed close is final too; a new file's name is on the device before it is answered.
        const std::string path = m_place->Path();
        if (!Close() || (m_created && !m_place->Replacing() && !io::SyncFolderOf(path.c_str()))) {
            m_ok = false;
            m_unconfirmed = true;
            error = Failure(0);
        }
    }
    if (m_ok) return m_place->Finish(error);
    Close();
    if (m_unconfirmed) {
        Drop();  // what the device holds of it is not known: it is not kept
        return false;
    }
    error += m_place->Unfinished();
    return false;
}

void CTextOutput::Drop() {
    // Closed before Unfinished, which may remove the file: Windows refuses to delete one that is
    // open without delete sharing.
    Close();
    m_place->Unfinished();
    std::error_code ignored;
    if (m_created && !m_place->Replacing()) std::filesystem::remove(io::NativePath(m_name), ignored);
}

}  // namespace tool
