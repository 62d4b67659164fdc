// What the running program is given by the system: where its file is (to
// find the module next to it) and its arguments.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The directory of the running executable, or "." when it cannot be told.
std::string ExecutableDirectory();

// The module's file name on this platform.
extern const char* const kModuleFileName;

// The module next to the running executable, in the platform's own separators.
std::string ModuleBesideExecutable();

// The program's arguments as the narrow file functions take them: as given
// on POSIX and where the code page is UTF-8; on an older Windows each name
// outside the code page by its short name.
std::vector<std::string> CommandLine(int argc, char** argv);

}  // namespace tool
