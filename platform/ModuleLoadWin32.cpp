// On Windows the library entry point runs the load processing, after the C
// runtime has constructed the module's globals.
#include <windows.h>

#include "ModuleLoad.h"

CModuleLoadHook::CModuleLoadHook() = default;
CModuleLoadHook::~CModuleLoadHook() = default;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return ModuleRunInitInstance() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            ModuleRunExitInstance();
            return TRUE;
        default:
            return TRUE;
    }
}
