/*
 * Asks Windows for an error's text, trims it to fit inside a line and appends the code; without a
 * text, the code stands alone.
 */
#include "io/SystemMessage.h"

#include <windows.h>

namespace io {

std::string SystemMessage(unsigned long code) {
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    // IGNORE_INSERTS leaves "%1" unfilled, so its seven characters " for %1" are cut.
    if (const auto at = message.find(" for %1"); at != std::string::npos) message.erase(at, 7);  // "Bad EXE format for %1"
    const std::string number = "Windows error " + std::to_string(code);
    return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace io
