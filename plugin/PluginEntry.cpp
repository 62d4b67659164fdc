// Binding to the host and registration of the script functions.
#include "../hostapi/ExtAPI.h"
#include "../hostapi/HostVar.h"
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

// Empties the shared prototype list and fills it with `items`. With no list
// nothing is called, so nothing is reported either.
template <std::size_t N>
void DescribeArguments(PVarHandle hList, const ArgumentItem (&items)[N]) {
    if (!hList) return;
    theAPI.list_DelAll(hList);
    for (const ArgumentItem& item : items) theAPI.list_CreateItem(hList, item.type, item.name);
}

void Register(const char* scriptName, const char* exportName, PVarHandle hList) {
    theAPI.pelloxfunc_LoadFuncEx(scriptName, exportName, VARTYPE_BOOL, hList);
}

}  // namespace

extern "C" const char* PELLOX_API ExtGetApiVersion() { return kApiVersion; }

extern "C" bool PELLOX_API ExtInitPlugin(PFN_GetFuncHandle pfnGetFuncHandle, PHostID hID) {
    if (!theAPI.InitAPI(pfnGetFuncHandle, hID)) return false;

    // One temporary list describes each function in turn; the host copies the
    // prototype during each registration.
    CpList prototype;
    const PVarHandle hList = prototype.Handle();

    DescribeArguments(hList, kOpenStreamArgs);
    Register("Mireltio_AVI.OpenStream", "ExtOpenStream", hList);
    DescribeArguments(hList, kAddFrameArgs);
    Register("Mireltio_AVI.AddFrame", "ExtAddFrame", hList);
    if (hList) theAPI.list_DelAll(hList);
    Register("Mireltio_AVI.CloseStream", "ExtCloseStream", hList);
    return true;
}
