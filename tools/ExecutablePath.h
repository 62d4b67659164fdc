// Where the running program's file is, to find the module next to it.
#pragma once

#include <string>

namespace tool {

// The directory of the running executable, or "." when it cannot be told.
std::string ExecutableDirectory();

// The module's file name on this platform.
extern const char* const kModuleFileName;

// The module next to the running executable, in the platform's own separators.
std::string ModuleBesideExecutable();

}  // namespace tool
