// The library's load and unload processing for the application object.
//
// Define one CModuleLoadHook right after the module's global objects. Where
// the platform has a library entry point (Windows' DllMain) that entry point
// does the work; elsewhere the hook's own construction and destruction do it,
// which places the calls after the globals are constructed and before they
// are destroyed.
#pragma once

class CModuleLoadHook {
public:
    CModuleLoadHook();
    ~CModuleLoadHook();
    CModuleLoadHook(const CModuleLoadHook&) = delete;
    CModuleLoadHook& operator=(const CModuleLoadHook&) = delete;
};

// Shared by both platforms: start and end the application object.
bool ModuleRunInitInstance();
void ModuleRunExitInstance();
