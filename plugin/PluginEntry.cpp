// Binding to the host and registration of the script functions.
#include <span>

#include "hostapi/ExtAPI.h"
#include "hostapi/HostVar.h"
#include "Exports.h"

namespace {

constexpr char kApiVersion[] = "2.7.1";

struct ArgumentItem {
    std::int32_t type;
    const char* name;
};

constexpr ArgumentItem kOpenStreamArgs[] = {
    {VARTYPE_STRING, "FileName"}, {VARTYPE_INT, "nx"},         {VARTYPE_INT, "ny"},
    {VARTYPE_INT, "nFrames"},     {VARTYPE_FLOAT, "FrameRate"},
};
constexpr ArgumentItem kAddFrameArgs[] = {{VARTYPE_VARID, "hFrame"}};

// The three script functions, registered in this order; each returns a bool.
struct ScriptFunction {
    const char* scriptName;
    const char* exportName;
    std::span<const ArgumentItem> args;
};

constexpr ScriptFunction kScriptFunctions[] = {
    {"Mireltio_AVI.OpenStream", "ExtOpenStream", kOpenStreamArgs},
    {"Mireltio_AVI.AddFrame", "ExtAddFrame", kAddFrameArgs},
    {"Mireltio_AVI.CloseStream", "ExtCloseStream", {}},
};

// Empties the shared prototype list and fills it with `args`. With no list
// nothing is called, so nothing is reported either.
void DescribeArguments(PVarHandle hList, std::span<const ArgumentItem> args) {
    if (!hList) return;
    theAPI.list_DelAll(hList);
    for (const ArgumentItem& item : args) theAPI.list_CreateItem(hList, item.type, item.name);
}

}  // namespace

extern "C" const char* PELLOX_API ExtGetApiVersion() { return kApiVersion; }

extern "C" bool PELLOX_API ExtInitPlugin(PFN_GetFuncHandle pfnGetFuncHandle, PHostID hID) {
    if (!theAPI.InitAPI(pfnGetFuncHandle, hID)) return false;

    // One temporary list describes each function in turn; the host copies the
    // prototype during each registration.
    CpList prototype;
    const PVarHandle hList = prototype.Handle();

    for (const ScriptFunction& function : kScriptFunctions) {
        DescribeArguments(hList, function.args);
        theAPI.pelloxfunc_LoadFuncEx(function.scriptName, function.exportName, VARTYPE_BOOL, hList);
    }
    return true;
}
