#include "tools/system/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tool {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> g_signal{0};          // the first interrupt's signal, 0 for none
const char* g_notice = nullptr;
struct sigaction g_before[std::size(kSignals)];

void OnSignal(int signal) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        // The second: ended at once, by the signal, as a kill ends it.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    if (g_notice) {
        const ssize_t ignored = write(STDERR_FILENO, g_notice, std::strlen(g_notice));
        (void)ignored;
    }
}

}  // namespace

CInterruptWatch::CInterruptWatch(const char* notice) {
    g_notice = notice;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write under way goes on
    for (std::size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], &action, &g_before[k]);
}

CInterruptWatch::~CInterruptWatch() {
    for (std::size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], &g_before[k], nullptr);
}

bool CInterruptWatch::Requested() { return g_signal.load() != 0; }

int EndOfRun(int status) {
    const int signal = g_signal.load();
    if (signal == 0) return status;
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;  // where the signal is blocked
}

}  // namespace tool
