/*
 * Binds the host's functions by name and calls them on the module's behalf. InitAPI must run
 * first: it stores the identity handle and the resolver, then fills one function pointer per row
 * of the host function list through GetFuncHandle. Each wrapper afterwards tests its own pointer,
 * calls the host with hID as the first argument, or reports the missing function and returns null,
 * false or zero where it has a result. Reports go through app_ReportError, which falls back to a
 * message box as long as the host's own reporter is not bound.
 */
#include "ExtAPI.h"

#include "platform/MessageBox.h"
#include "HostVar.h"

namespace {

// The initialisation caption goes with the two refusals of InitAPI, which are shown directly in a
// message box; the error caption serves the fallback of app_ReportError.
constexpr const char kInitCaption[] = "Pellox initialisation";
constexpr const char kErrorCaption[] = "Pellox error";
constexpr const char kInvalidCallback[] = "Invalid callback handle";
constexpr const char kInvalidID[] = "Invalid ID handle";
constexpr const char kNotInitialised[] = "CExtAPI::GetFuncHandle error - API not initialised";
constexpr const char kNotFound[] = "CExtAPI::GetFuncHandle error - Function not found";

// "CExtAPI::var_CreateTemp error - function not found", ... in list order.
constexpr const char* kMissingReports[] = {
#define PELLOX_MISSING_TEXT(group, name, Result, Params) \
    "CExtAPI::" #group "_" #name " error - function not found",
    PELLOX_HOST_FUNCTIONS(PELLOX_MISSING_TEXT)
#undef PELLOX_MISSING_TEXT
};

}  // namespace

// Both arguments are checked before anything is stored, so a refused call leaves the previous hID,
// resolver and function pointers as they were. A true result means that the list was walked, not
// that every name was found; a name that was not found leaves its pointer null, and its wrapper
// tests for that at each call.
bool CExtAPI::InitAPI(PFN_GetFuncHandle pfnResolver, PHostID hostID) {
    if (!pfnResolver) return ShowErrorBox(kInitCaption, kInvalidCallback), false;
    if (!hostID) return ShowErrorBox(kInitCaption, kInvalidID), false;

    // Both fields must be set before the list is walked, because GetFuncHandle reads them for
    // every name.
    hID = hostID;
    pfnGetFuncHandle = pfnResolver;
    // Each member is assigned after its own lookup returns, so a report made
    // while "app.ReportError" is being resolved uses its earlier value.
#define PELLOX_RESOLVE(group, name, Result, Params) \
    pfn_##group##_##name = reinterpret_cast<PFN_##group##_##name>(GetFuncHandle(#group "." #name));
    // The row order matters here: "app.ReportError" comes first, so once it is bound, a failed
    // lookup of any later name is reported through the host. If it is itself missing on a first
    // initialisation, that report and those of the later names appear in message boxes. Rows with
    // a placeholder type are looked up too, and so can also cause a report.
    PELLOX_HOST_FUNCTIONS(PELLOX_RESOLVE)
#undef PELLOX_RESOLVE
    return true;
}

// Looks a name up in the form "group.name", for example "var.CreateTemp". Each failed lookup makes
// one report with a fixed text that does not contain the name.
void* CExtAPI::GetFuncHandle(const char* name) {
    // Before InitAPI has stored a resolver there is no bound reporter either, so this report ends
    // in a message box.
    if (!pfnGetFuncHandle) return app_ReportError(kNotInitialised), nullptr;
    if (void* fn = pfnGetFuncHandle(hID, name)) return fn;
    app_ReportError(kNotFound);
    return nullptr;
}

// Must not use ReportMissing for its own missing pointer: ReportMissing calls back into this
// method, and the two would recurse without end. The message box ends the chain instead.
void CExtAPI::app_ReportError(const char* text) {
    if (pfn_app_ReportError)
        pfn_app_ReportError(hID, text);
    else
        ShowErrorBox(kErrorCaption, text);
}

// The enum value works as an index because HostFn and kMissingReports are expanded from the same
// list. HostFn::var_CreateTemp is the fourth row, so index 3 picks "CExtAPI::var_CreateTemp error
// - function not found".
void CExtAPI::ReportMissing(HostFn fn) { app_ReportError(kMissingReports[static_cast<std::size_t>(fn)]); }

// Replaces whatever the wrapper holds with a new temporary of the given type. True means that the
// wrapper now owns a handle; if the function is not bound or the host returns null, the wrapper
// ends up empty and the result is false.
bool CExtAPI::var_CreateTemp(CpVar& var, std::int32_t type) {
    // The owned variable has to go first, since overwriting its handle below would lose the last
    // reference the wrapper has to it. The result of the delete is not consulted, so creation goes
    // ahead even when the host returns false.
    if (var.IsOwned()) var_Delete(var);
    PVarHandle hNew = nullptr;
    if (pfn_var_CreateTemp)
        hNew = pfn_var_CreateTemp(hID, type);
    else
        ReportMissing(HostFn::var_CreateTemp);
    var.m_hVar = hNew;  // a borrowed handle held before is simply dropped
    // Ownership follows the handle, so a failed creation cannot leave an empty wrapper marked as
    // owner.
    var.m_bOwned = hNew != nullptr;
    return var.m_bOwned;
}

// Deletes the variable without asking who owns it, so callers test IsOwned first; a borrowed
// handle passed in here would be deleted as well. The ownership flag is left alone, which works
// because IsOwned also requires a handle.
bool CExtAPI::var_Delete(CpVar& var) {
    // An empty wrapper counts as success, and no report is made even if the delete function is not
    // bound.
    if (!var.m_hVar) return true;
    PVarHandle hVar = var.m_hVar;
    var.m_hVar = nullptr;  // forgotten whatever happens, so no delete is retried
    if (!pfn_var_Delete) return ReportMissing(HostFn::var_Delete), false;
    return pfn_var_Delete(hID, hVar);
}

// Passes the handle on without a null test, unlike the list, map and buffer wrappers, so the
// caller has to check it. The storage behind out must fit the type ID: one byte for VARTYPE_BOOL,
// four for VARTYPE_INT or VARTYPE_FLOAT, a handle for VARTYPE_VARID.
bool CExtAPI::var_GetValueEx(PVarHandle hVar, std::int32_t type, void* out) {
    if (!pfn_var_GetValueEx) return ReportMissing(HostFn::var_GetValueEx), false;
    return pfn_var_GetValueEx(hID, hVar, type, out);
}

// Same contract as var_GetValueEx with the data flowing the other way: in must point to a value of
// the size that the type ID implies.
bool CExtAPI::var_SetValueEx(PVarHandle hVar, std::int32_t type, void* in) {
    if (!pfn_var_SetValueEx) return ReportMissing(HostFn::var_SetValueEx), false;
    return pfn_var_SetValueEx(hID, hVar, type, in);
}

// Null can mean a null handle, an unbound function or a null from the host, so test the result
// before using it as a string. The host's pointer is returned as it is, without a copy.
const char* CExtAPI::str_GetText(PVarHandle hStr) {
    if (!hStr) return nullptr;
    if (!pfn_str_GetText) return ReportMissing(HostFn::str_GetText), nullptr;
    return pfn_str_GetText(hID, hStr);
}

// The null handle is tested before the binding, so a null list is ignored silently even when the
// function is missing. The list, map and buffer wrappers below keep this order. The handle of the
// new item that the host returns is not passed on.
void CExtAPI::list_CreateItem(PVarHandle hList, std::int32_t type, const char* name) {
    if (!hList) return;
    if (!pfn_list_CreateItem) return ReportMissing(HostFn::list_CreateItem);
    pfn_list_CreateItem(hID, hList, type, name);
}

PVarHandle CExtAPI::list_GetItemI(PVarHandle hList, std::int32_t index) {
    if (!hList) return nullptr;
    if (!pfn_list_GetItemI) return ReportMissing(HostFn::list_GetItemI), nullptr;
    return pfn_list_GetItemI(hID, hList, index);
}

void CExtAPI::list_DelAll(PVarHandle hList) {
    if (!hList) return;
    if (!pfn_list_DelAll) return ReportMissing(HostFn::list_DelAll);
    pfn_list_DelAll(hID, hList);
}

// Works in two steps: list_GetItemI finds the item's handle, then var_GetValueEx reads the value
// from it.
bool CExtAPI::list_GetItemValue(PVarHandle hList, std::int32_t index, std::int32_t type, void* out) {
    PVarHandle hItem = list_GetItemI(hList, index);
    // Covers a null list, an unbound lookup and an index for which the host has no item. It is
    // needed because var_GetValueEx would hand a null handle on to the host. In these cases out is
    // not written.
    if (!hItem) return false;
    return var_GetValueEx(hItem, type, out);
}

// Zero stands for a null map or an unbound function; it differs from MAPTYPE_COLOUR, which is 3,
// so a comparison with that constant fails as it should.
std::int32_t CExtAPI::map_GetMapType(PVarHandle hMap) {
    if (!hMap) return 0;
    if (!pfn_map_GetMapType) return ReportMissing(HostFn::map_GetMapType), 0;
    return pfn_map_GetMapType(hID, hMap);
}

// A width of zero, like the zero height below, makes a loop over the pixels run no times when the
// map is null or the function is not bound.
std::int32_t CExtAPI::map_GetWidth(PVarHandle hMap) {
    if (!hMap) return 0;
    if (!pfn_map_GetWidth) return ReportMissing(HostFn::map_GetWidth), 0;
    return pfn_map_GetWidth(hID, hMap);
}

std::int32_t CExtAPI::map_GetHeight(PVarHandle hMap) {
    if (!hMap) return 0;
    if (!pfn_map_GetHeight) return ReportMissing(HostFn::map_GetHeight), 0;
    return pfn_map_GetHeight(hID, hMap);
}

// Nothing is written to out when the map is null or the function is missing, and the host's bool
// is not passed on. A caller that needs a defined pixel in those cases has to set out beforehand.
void CExtAPI::map_GetPixel(PVarHandle hMap, std::int32_t x, std::int32_t y, void* out) {
    if (!hMap) return;
    if (!pfn_map_GetPixel) return ReportMissing(HostFn::map_GetPixel);
    pfn_map_GetPixel(hID, hMap, x, y, out);
}

void CExtAPI::buffer_Init(PVarHandle hBuf, std::int32_t count) {
    if (!hBuf) return;
    if (!pfn_buffer_Init) return ReportMissing(HostFn::buffer_Init);
    // The final 1 is the item size, so count is also the size in bytes: a count of 640 asks for
    // 640 items of one byte.
    pfn_buffer_Init(hID, hBuf, count, 1);
}

void CExtAPI::buffer_SetValue(PVarHandle hBuf, std::int32_t index, void* in) {
    if (!hBuf) return;
    if (!pfn_buffer_SetValue) return ReportMissing(HostFn::buffer_SetValue);
    pfn_buffer_SetValue(hID, hBuf, index, in);
}

// Zero is returned for a null handle or an unbound function, so it does not by itself prove that a
// buffer exists and is empty.
std::int32_t CExtAPI::buffer_MemSize(PVarHandle hBuf) {
    if (!hBuf) return 0;
    if (!pfn_buffer_MemSize) return ReportMissing(HostFn::buffer_MemSize), 0;
    return pfn_buffer_MemSize(hID, hBuf);
}

// The pointer comes straight from the host and may be null; buffer_MemSize gives the size the host
// states for the same buffer.
void* CExtAPI::buffer_GetPtr(PVarHandle hBuf) {
    if (!hBuf) return nullptr;
    if (!pfn_buffer_GetPtr) return ReportMissing(HostFn::buffer_GetPtr), nullptr;
    return pfn_buffer_GetPtr(hID, hBuf);
}

// hArgList is handed to the host without a null test. The host's bool is not returned, so the
// caller gets no result from this call.
void CExtAPI::pelloxfunc_LoadFuncEx(const char* scriptName, const char* exportName,
                                    std::int32_t returnType, PVarHandle hArgList) {
    if (!pfn_pelloxfunc_LoadFuncEx) return ReportMissing(HostFn::pelloxfunc_LoadFuncEx);
    pfn_pelloxfunc_LoadFuncEx(hID, scriptName, exportName, returnType, hArgList);
}
