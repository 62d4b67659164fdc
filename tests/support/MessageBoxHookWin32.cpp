// Every Windows test program closes the module's message boxes from its
// start, so that none waits for a user under a display.
#include "MessageBoxCapture.h"

namespace {

const HHOOK g_hook = message_boxes::InstallHook();

}  // namespace
