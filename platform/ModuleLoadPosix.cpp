// POSIX shared objects have no library entry point: the hook object, built
// after the module's globals, runs the load processing itself.
#include <cstdio>
#include <cstdlib>

#include "ModuleLoad.h"

CModuleLoadHook::CModuleLoadHook() {
    // A refused InitInstance would fail the load; a shared object cannot fail
    // its dlopen from here, so it stops instead of running half-initialised.
    if (!ModuleRunInitInstance()) {
        std::fputs("Mireltio_AVI: application object refused to initialise\n", stderr);
        std::abort();
    }
}

CModuleLoadHook::~CModuleLoadHook() { ModuleRunExitInstance(); }
