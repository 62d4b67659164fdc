/*
 * Ties a plug-in library to a Host. Load returns a module once its three entry points are found;
 * Initialise then gives the host a lookup into the library and the plug-in the host's resolver.
 * The Host has to outlive an initialised module, whose destructor still uses it.
 */
#include "PluginModule.h"

namespace pellox {

#if defined(_WIN32) && !defined(_WIN64)
const char* const PluginModule::kApiVersionExport = "_ExtGetApiVersion@0";
#else
const char* const PluginModule::kApiVersionExport = "ExtGetApiVersion";
#endif

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
    std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Open(path, error);
    if (!library) return nullptr;
    std::unique_ptr<PluginModule> module(new PluginModule(std::move(library)));
    module->m_initPlugin = reinterpret_cast<InitPluginFn>(module->m_library->Symbol("ExtInitPlugin"));
    module->m_shutdown = reinterpret_cast<ShutdownFn>(module->m_library->Symbol("ExtShutdown"));
    module->m_apiVersion = reinterpret_cast<ApiVersionFn>(module->m_library->Symbol(kApiVersionExport));
    if (!module->m_initPlugin || !module->m_shutdown || !module->m_apiVersion) {
        error = path + " is not a Pellox plug-in: an entry point is missing";
        return nullptr;
    }
    return module;
}

PluginModule::~PluginModule() {
    // Also covers a module that Load gives up on, whose m_shutdown may be null.
    if (!m_host) return;
    Shutdown();
    // The lookup captured this, which is about to go.
    m_host->SetEntryLookup(nullptr);
}

bool PluginModule::Initialise(Host& host) {
    host.SetEntryLookup([this](const std::string& exportName) { return Entry(exportName); });
    // Set before the result is known, so a failed initialisation is still shut down.
    m_host = &host;
    return m_initPlugin(&Host::Resolve, host.ID());
}

void PluginModule::Shutdown() { m_shutdown(); }

ScriptEntry PluginModule::Entry(const std::string& exportName) const {
    return reinterpret_cast<ScriptEntry>(m_library->Symbol(exportName.c_str()));
}

}  // namespace pellox
