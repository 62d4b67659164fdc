/*
 * Runs the application object's load and unload steps; with none registered, loading succeeds.
 */
#include "ModuleLoad.h"

#include "WinApp.h"

bool ModuleRunInitInstance() {
    CWinApp* app = AfxGetApp();
    return app == nullptr || app->InitInstance();
}

void ModuleRunExitInstance() {
    if (CWinApp* app = AfxGetApp()) app->ExitInstance();
}
