// Starts a command in a console of its own and, once a file has grown to a
// size, sends the console's Ctrl+C, as a user pressing the keys does, once
// or twice; answers the command's exit status.
//   console_interrupt 1|2 FILE BYTES COMMAND...
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

long long SizeOf(const wchar_t* file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file, GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The command line after the first `skip` arguments, as typed.
std::wstring CommandAfter(int skip) {
    const wchar_t* rest = GetCommandLineW();
    for (int k = 0; k < skip; ++k) {
        bool quoted = false;
        while (*rest == L' ' || *rest == L'\t') ++rest;
        while (*rest && (quoted || (*rest != L' ' && *rest != L'\t'))) quoted ^= *rest++ == L'"';
    }
    while (*rest == L' ' || *rest == L'\t') ++rest;
    return rest;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: console_interrupt 1|2 FILE BYTES COMMAND...\n");
        return 2;
    }
    const int times = std::wcscmp(argv[1], L"2") == 0 ? 2 : 1;
    const long long bytes = std::wcstoll(argv[3], nullptr, 10);
    // The command's output goes where ours goes; the console is a new one of
    // our own, which the command shares and the event is sent through.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) std::fprintf(stderr, "console_interrupt: no console (%lu)\n", GetLastError());
    std::wstring command = CommandAfter(4);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "console_interrupt: cannot start the command (%lu)\n", GetLastError());
        return 2;
    }
    for (int waited = 0; SizeOf(argv[2]) < bytes && waited < 120000; waited += 10) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);  // the event is for the command, not for us
    for (int k = 0; k < times; ++k) {
        if (k > 0) Sleep(200);  // the first one taken before the second comes
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            std::fprintf(stderr, "console_interrupt: cannot send Ctrl+C (%lu)\n", GetLastError());
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
