/*
 * Wraps dlopen, dlsym and dlclose; an object exists only for a successful load, so the destructor
 * has a handle to close.
 */
#include <dlfcn.h>

#include "DynamicLibrary.h"

namespace pellox {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        error = message ? message : "cannot load " + path;
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(m_handle); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(m_handle, name); }

void* DynamicLibrary::Ordinal(unsigned) const { return nullptr; }

}  // namespace pellox
