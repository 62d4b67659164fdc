// The system's words for a failure of a file or a library, for the one
// line that reports it.
#pragma once

#include <string>

namespace io {

// The words for a C library error number (errno) of a file's operation,
// without the file's name: "the disk is full", "permission denied", or
// the system's own text for the others.
std::string ErrorText(int error);

// What a failed sync or close of a file means, after "cannot be written: ":
// nothing tells what reached the device.
constexpr const char* kNotConfirmed = "the device did not confirm saving it";

#if defined(_WIN32)
// Windows' text for an error code, without its closing period and line end,
// followed by the code: "Access is denied (Windows error 5)".
std::string SystemMessage(unsigned long code);
#endif

}  // namespace io
