// A plug-in module loaded the way the host application loads one: from its
// file, asked for its interface version, initialised with the host's
// resolver and identity, and shut down before it is unloaded.
#pragma once

#include <memory>
#include <string>

#include "DynamicLibrary.h"
#include "PelloxHost.h"

namespace pellox {

class PluginModule {
public:
    using InitPluginFn = bool(PELLOX_API*)(PFN_GetFuncHandle, PHostID);
    using ShutdownFn = void(PELLOX_API*)();
    using ApiVersionFn = const char*(PELLOX_API*)();

    // Export name of the version entry point on this platform.
    static const char* const kApiVersionExport;

    // Loads the module and finds its entry points; null with a message in
    // `error` when the file or an entry point is missing. Does not initialise.
    static std::unique_ptr<PluginModule> Load(const std::string& path, std::string& error);
    // Shuts the module down (when it was initialised) and unloads it.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const char* ApiVersion() const { return m_apiVersion(); }
    // ExtInitPlugin with the host's resolver and identity; the host then calls
    // the module's script functions through this module.
    bool Initialise(Host& host);
    // ExtInitPlugin with any arguments, for tests of its refusals.
    bool InitPlugin(PFN_GetFuncHandle resolver, PHostID hID) { return m_initPlugin(resolver, hID); }
    // ExtShutdown, as the host calls it before unloading.
    void Shutdown();

    ScriptEntry Entry(const std::string& exportName) const;

private:
    explicit PluginModule(std::unique_ptr<DynamicLibrary> library) : m_library(std::move(library)) {}

    std::unique_ptr<DynamicLibrary> m_library;
    InitPluginFn m_initPlugin = nullptr;
    ShutdownFn m_shutdown = nullptr;
    ApiVersionFn m_apiVersion = nullptr;
    Host* m_host = nullptr;  // set once initialised
};

}  // namespace pellox
