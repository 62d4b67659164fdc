#include <windows.h>

#include <atomic>
#include <cstring>

#include "tools/system/Interrupt.h"

namespace tool {

namespace {

constexpr UINT kInterrupted = 130;  // what cmd and shells show for Ctrl+C

std::atomic<bool> g_requested{false};
const char* g_notice = nullptr;
HANDLE g_done = nullptr;  // set when the work has stopped: a closing console may end the process

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (g_requested.exchange(true)) {
        // The second: ended at once, as a kill ends it.
        TerminateProcess(GetCurrentProcess(), kInterrupted);
        return TRUE;
    }
    if (g_notice) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_notice, static_cast<DWORD>(std::strlen(g_notice)), &written,
                  nullptr);
    }
    // A closing console, a log-off or a shut-down ends the process once this
    // handler returns: the work is given the few seconds the system allows.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_done, 4500);
    return TRUE;
}

}  // namespace

CInterruptWatch::CInterruptWatch(const char* notice) {
    g_notice = notice;
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C taken even when the parent started us without it
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

CInterruptWatch::~CInterruptWatch() {
    SetEvent(g_done);
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
}

bool CInterruptWatch::Requested() { return g_requested.load(); }

int EndOfRun(int status) { return g_requested.load() ? static_cast<int>(kInterrupted) : status; }

}  // namespace tool
