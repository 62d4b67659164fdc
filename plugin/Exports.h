// The module's six entry points, called by the host. On Windows they are
// exported through the module definition file, with their ordinals; on other
// platforms through default visibility, everything else being hidden.
#pragma once

#include "hostapi/PelloxTypes.h"

#if defined(_WIN32)
#define PELLOX_EXPORT
#else
#define PELLOX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Binds the module to the host and registers its script functions.
PELLOX_EXPORT bool PELLOX_API ExtInitPlugin(PFN_GetFuncHandle pfnGetFuncHandle, PHostID hID);
// Closes a stream that is still open, before the host unloads the module.
PELLOX_EXPORT void PELLOX_API ExtShutdown();
// The three script functions: the result goes to hRval, the arguments come
// from hArgList.
PELLOX_EXPORT bool PELLOX_API ExtOpenStream(PVarHandle hRval, PVarHandle hArgList);
PELLOX_EXPORT bool PELLOX_API ExtAddFrame(PVarHandle hRval, PVarHandle hArgList);
PELLOX_EXPORT bool PELLOX_API ExtCloseStream(PVarHandle hRval, PVarHandle hArgList);
// The extension interface version the module declares: "2.7.1".
PELLOX_EXPORT const char* PELLOX_API ExtGetApiVersion();
}
