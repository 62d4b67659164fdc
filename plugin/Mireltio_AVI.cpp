// The module's global objects, in the order of their construction.
#include "Mireltio_AVI.h"

#include "hostapi/ExtAPI.h"
#include "platform/ModuleLoad.h"

CMireltio_AVIApp theApp;
CExtAPI theAPI;
// Built after both globals, so InitInstance runs once they exist.
static CModuleLoadHook s_moduleLoadHook;

// The class handles no window messages: an empty map on top of CWinApp's.
const CMessageMap CMireltio_AVIApp::messageMap = {&CWinApp::messageMap};

CMireltio_AVIApp::CMireltio_AVIApp() : CWinApp(nullptr) {}

CMireltio_AVIApp::~CMireltio_AVIApp() = default;

const CMessageMap* CMireltio_AVIApp::GetMessageMap() const { return &messageMap; }

bool CMireltio_AVIApp::InitInstance() {
    CWinApp::InitInstance();
    return true;
}
