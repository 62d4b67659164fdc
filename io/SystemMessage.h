// Windows' own words for a failure of a file or a library, for the one
// line that reports it.
#pragma once

#include <string>

namespace io {

#if defined(_WIN32)
// Windows' text for an error code, without its closing period and line end,
// followed by the code: "Access is denied (Windows error 5)".
std::string SystemMessage(unsigned long code);
#endif

}  // namespace io
