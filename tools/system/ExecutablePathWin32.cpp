#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <shellapi.h>

#include "io/PathText.h"
#include "tools/system/ExecutablePath.h"
#include "tools/system/FileSystem.h"

namespace tool {

const char* const kModuleFileName = "Mireltio_AVI.dll";

std::string ExecutableDirectory() {
    std::wstring path(32768, L'\0');  // the longest path Windows has
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n == path.size()) return ".";
    path.resize(n);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : io::NarrowPath(std::filesystem::path(path.substr(0, slash)));
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (GetACP() == CP_UTF8) return arguments;  // the manifest's code page: every name as it is
    // Otherwise the arguments as typed, each name outside the code page by
    // its short name; an output that does not exist yet is made (empty) so
    // that it has one. A wildcard outside the code page matches nothing.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    arguments.clear();
    for (int k = 0; k < count; ++k) {
        const std::wstring previous = k > 0 ? wide[k - 1] : L"";
        // (Never a device's name, which would open the device: the tool refuses it.)
        const bool output = previous == L"-o" || previous == L"--output";
        if (output && !IsDeviceName(io::NarrowPath(std::filesystem::path(wide[k]))) &&
            GetFileAttributesW(wide[k]) == INVALID_FILE_ATTRIBUTES) {
            const HANDLE made = CreateFileW(wide[k], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
        }
        // A list (@LIST) is named after its @.
        const bool list = wide[k][0] == L'@';
        arguments.push_back((list ? "@" : "") + io::NarrowPath(std::filesystem::path(wide[k] + (list ? 1 : 0))));
    }
    LocalFree(wide);
    return arguments;
}

std::string ModuleBesideExecutable() { return ExecutableDirectory() + "\\" + kModuleFileName; }

}  // namespace tool
