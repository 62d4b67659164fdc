/*
 * Finds the module through the target of /proc/self/exe, falling back to the current folder when
 * that link cannot be read, and copies the arguments byte for byte.
 */
#include <filesystem>
#include <system_error>

#include "tools/system/ExecutablePath.h"

namespace tool {

const char* const kModuleFileName = "Mireltio_AVI.so";

std::string ExecutableDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

std::string ModuleBesideExecutable() { return ExecutableDirectory() + "/" + kModuleFileName; }

std::vector<std::string> CommandLine(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tool
