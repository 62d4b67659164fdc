#include <windows.h>

#include "DynamicLibrary.h"

namespace pellox {

namespace {

// The system's text for an error code, without its closing period and line end.
std::string SystemMessage(DWORD code) {
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    if (const auto at = message.find(" for %1"); at != std::string::npos) message.erase(at, 7);  // "Bad EXE format for %1"
    const std::string number = "Windows error " + std::to_string(code);
    return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        const DWORD code = GetLastError();
        error = "cannot load " + path + ": " + SystemMessage(code);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

void* DynamicLibrary::Ordinal(unsigned ordinal) const {
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(m_handle), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

}  // namespace pellox
