/*
 * Keeps one pointer to the application object constructed last, which AfxGetApp hands out.
 */
#include "WinApp.h"

namespace {
CWinApp* g_pModuleApp = nullptr;
}

const CMessageMap CWinApp::messageMap = {nullptr};

CWinApp::CWinApp(const char* pszAppName) : m_pszAppName(pszAppName) { g_pModuleApp = this; }

CWinApp::~CWinApp() {
    // Destroying an earlier object must not unregister one constructed after it.
    if (g_pModuleApp == this) g_pModuleApp = nullptr;
}

const CMessageMap* CWinApp::GetMessageMap() const { return &messageMap; }

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_pModuleApp; }
