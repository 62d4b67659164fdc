// CExtAPI: the module's binding to the host.
//
// It keeps the host's identity handle and resolver, resolves every function
// of the host function list once, and offers one wrapper per host function
// that the module calls. Each wrapper reports a function the host did not
// bind, at every call, and then yields its failure value; what the host
// itself returns is passed on unchanged. Every report of the module goes
// through app_ReportError.
#pragma once

#include <cstdint>

#include "HostFunctions.h"

class CpVar;

class CExtAPI {
public:
    CExtAPI() = default;
    ~CExtAPI() = default;
    CExtAPI(const CExtAPI&) = delete;
    CExtAPI& operator=(const CExtAPI&) = delete;

    // Keeps both and resolves the whole list. Refuses only a null resolver or
    // a null hID, each in a message box; missing names do not fail it.
    bool InitAPI(PFN_GetFuncHandle pfnResolver, PHostID hostID);
    // The host function of that name, or null after a report.
    void* GetFuncHandle(const char* name);

    // The host's "app.ReportError", or a message box when the host has none.
    void app_ReportError(const char* text);

    // Variable lifetime, on a wrapper object (HostVar.h).
    bool var_CreateTemp(CpVar& var, std::int32_t type);
    bool var_Delete(CpVar& var);

    bool var_GetValueEx(PVarHandle hVar, std::int32_t type, void* out);
    bool var_SetValueEx(PVarHandle hVar, std::int32_t type, void* in);
    const char* str_GetText(PVarHandle hStr);

    void list_CreateItem(PVarHandle hList, std::int32_t type, const char* name);
    PVarHandle list_GetItemI(PVarHandle hList, std::int32_t index);
    void list_DelAll(PVarHandle hList);
    // Item `index` of a list, read as `type` into `out`; false without a report
    // when the list has no such item.
    bool list_GetItemValue(PVarHandle hList, std::int32_t index, std::int32_t type, void* out);

    std::int32_t map_GetMapType(PVarHandle hMap);
    std::int32_t map_GetWidth(PVarHandle hMap);
    std::int32_t map_GetHeight(PVarHandle hMap);
    void map_GetPixel(PVarHandle hMap, std::int32_t x, std::int32_t y, void* out);

    void buffer_Init(PVarHandle hBuf, std::int32_t count);  // items of one byte
    void buffer_SetValue(PVarHandle hBuf, std::int32_t index, void* in);
    std::int32_t buffer_MemSize(PVarHandle hBuf);
    void* buffer_GetPtr(PVarHandle hBuf);

    void pelloxfunc_LoadFuncEx(const char* scriptName, const char* exportName,
                               std::int32_t returnType, PVarHandle hArgList);

    // The report for a host function that is not bound:
    // "CExtAPI::<group>_<name> error - function not found".
    void ReportMissing(HostFn fn);

    PHostID hID = nullptr;
    PFN_GetFuncHandle pfnGetFuncHandle = nullptr;

    // One member per host function: pfn_app_ReportError, pfn_app_WriteToLog, ...
    // null while not bound.
#define PELLOX_MEMBER(group, name, Result, Params) PFN_##group##_##name pfn_##group##_##name = nullptr;
    PELLOX_HOST_FUNCTIONS(PELLOX_MEMBER)
#undef PELLOX_MEMBER
};

// The module's one binding to the host.
extern CExtAPI theAPI;
