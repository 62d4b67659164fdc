// A dynamic library loaded from a file, unloaded when the object goes.
#pragma once

#include <memory>
#include <string>

namespace pellox {

class DynamicLibrary {
public:
    // The library at `path`, or null with the loader's message in `error`.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The exported symbol of that name, or null.
    void* Symbol(const char* name) const;
    // The export with this ordinal, where the platform has ordinals; else null.
    void* Ordinal(unsigned ordinal) const;

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle;
};

}  // namespace pellox
