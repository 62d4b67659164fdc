/*
 * Wraps LoadLibraryA, GetProcAddress and FreeLibrary; an object exists only once a module is
 * loaded.
 */
#include <windows.h>

#include "DynamicLibrary.h"
#include "io/SystemMessage.h"

namespace pellox {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        // Read before the message is built, since further system calls may overwrite it.
        const DWORD code = GetLastError();
        error = "cannot load " + path + ": " + io::SystemMessage(code);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

void* DynamicLibrary::Ordinal(unsigned ordinal) const {
    // The ordinal travels in the low word of the name pointer, so only its low 16 bits count.
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(m_handle), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

}  // namespace pellox
