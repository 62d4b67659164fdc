/*
 * Takes the running program's folder from the path that Windows reports for it and names the
 * module there.
 */
#include <windows.h>

#include <string>

#include "ExecutablePath.h"

namespace tool {

const char* const kModuleFileName = "Mireltio_AVI.dll";

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut short.
    if (n == 0 || n == MAX_PATH) return ".";
    std::string dir(path, n);
    const auto slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? "." : dir.substr(0, slash);
}

std::string ModuleBesideExecutable() { return ExecutableDirectory() + "\\" + kModuleFileName; }

}  // namespace tool
