// A stand-in for the host application's side of the Pellox extension
// interface: real variables, a resolver for every host function, a registry
// of script functions and a way to call them by name, as a host script does.
//
// The module reaches it only through the resolver and the host functions.
// Tests, the command-line tool and the benchmarks reach it through this
// class: they make variables, switch host functions off or make them refuse,
// record the calls the module makes and collect its reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/HostFunctions.h"

namespace pellox {

// One value of a script call's argument, of any variable type.
struct ScriptArg {
    std::int32_t type = VARTYPE_INT;
    bool b = false;
    std::int32_t i = 0;
    float f = 0.0f;
    std::string s;
    PVarHandle id = nullptr;

    static ScriptArg Bool(bool v);
    static ScriptArg Int(std::int32_t v);
    static ScriptArg Float(float v);
    static ScriptArg String(std::string v);
    static ScriptArg VarId(PVarHandle v);
};

// What a script call gave: whether a function of that name was registered
// and its entry point found, the entry point's own result, and the value the
// script sees (the result variable after the call).
struct ScriptResult {
    bool called = false;
    bool entry = false;
    bool value = false;
};

// A script function as the module registered it.
struct ScriptFunction {
    std::string exportName;
    std::int32_t returnType = 0;
    std::vector<std::pair<std::string, std::int32_t>> args;  // names and type IDs
};

using FunctionRegistry = std::map<std::string, ScriptFunction, std::less<>>;

using ScriptEntry = bool(PELLOX_API*)(PVarHandle hRval, PVarHandle hArgList);
// Finds an entry point of the loaded module by its export name.
using EntryLookup = std::function<ScriptEntry(const std::string& exportName)>;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The identity handle given to the module: this object.
    PHostID ID() { return this; }
    // The resolver handed to ExtInitPlugin.
    static void* PELLOX_API Resolve(PHostID hID, const char* name);

    // --- Variables -------------------------------------------------------
    PVarHandle NewVariable(std::int32_t type, std::string name = {});
    PVarHandle NewColourMap(std::int32_t width, std::int32_t height, std::int32_t mapType = MAPTYPE_COLOUR);
    PVarHandle NewArgList(const std::vector<ScriptArg>& args, const ScriptFunction* prototype = nullptr);
    bool DeleteVariable(PVarHandle hVar);
    bool IsLive(PVarHandle hVar) const;
    std::size_t LiveVariables() const { return m_liveCount; }

    std::int32_t TypeOf(PVarHandle hVar) const;   // 0 for no variable
    bool BoolValue(PVarHandle hVar) const;
    void SetPixel(PVarHandle hMap, std::int32_t x, std::int32_t y, std::uint32_t rgb);
    std::uint32_t* Pixels(PVarHandle hMap);  // width × height, row by row

    // --- Switches for tests ------------------------------------------------
    // The resolver answers null for a hidden function.
    void Hide(HostFn fn) { m_hidden[Index(fn)] = true; }
    // A refusing function does nothing and answers false, null or 0.
    void Refuse(HostFn fn);
    void Allow(HostFn fn);
    // Records every host call with its arguments, in order, as text such as
    // "var.CreateTemp(31) -> #4" or "var.Delete(#4)".
    void Record(bool on);
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Texts given to "app.ReportError", in order.
    const std::vector<std::string>& Reports() const { return m_reports; }
    void ClearReports() { m_reports.clear(); }
    // Called with every report as it comes, besides collecting it.
    void OnReport(std::function<void(const char*)> sink) { m_reportSink = std::move(sink); }
    // How a handle appears in the recorded calls: "#N", or "null".
    static std::string Name(PVarHandle hVar);

    // --- Script functions --------------------------------------------------
    const FunctionRegistry& Functions() const { return m_functions; }
    const ScriptFunction* Function(std::string_view scriptName) const;
    void SetEntryLookup(EntryLookup lookup) { m_entryLookup = std::move(lookup); }
    // Calls a registered script function with these argument values, through
    // a fresh argument list and result variable that are deleted afterwards.
    ScriptResult Call(std::string_view scriptName, const std::vector<ScriptArg>& args);
    // Calls an entry point with handles given by the caller.
    ScriptResult CallEntry(std::string_view scriptName, PVarHandle hRval, PVarHandle hArgList);

private:
    // One host variable. Which fields mean something depends on its type.
    struct Variable {
        bool temporary = false;  // made by "var.CreateTemp"
        std::int32_t type = 0;
        std::string name;
        PVarHandle parent = nullptr;  // the list holding it

        bool b = false;
        std::int32_t i = 0;
        float f = 0.0f;
        std::string text;
        PVarHandle id = nullptr;
        std::vector<PVarHandle> items;        // list
        std::vector<unsigned char> bytes;     // buffer
        std::int32_t itemSize = 1;            // buffer
        std::int32_t width = 0, height = 0;   // map
        std::int32_t mapType = 0;             // map
        std::vector<std::uint32_t> pixels;    // map
    };
    friend struct HostFunctionTable;

    static std::size_t Index(HostFn fn) { return static_cast<std::size_t>(fn); }
    // The live variable of a handle, or null; on every host call, so inline.
    Variable* Find(PVarHandle hVar) const {
        const auto value = reinterpret_cast<std::uintptr_t>(hVar);
        return value != 0 && value <= m_slots.size() ? m_slots[value - 1].get() : nullptr;
    }
    Variable* FindOf(PVarHandle hVar, std::int32_t type) const {
        Variable* var = Find(hVar);
        return var && var->type == type ? var : nullptr;
    }
    PVarHandle Create(std::int32_t type, std::string name, bool temporary);
    void Release(std::uint32_t slot);

    // The map and the buffer that "map.GetPixel" and "buffer.SetValue" last
    // found valid, with what those two need of them: their common path is one
    // comparison of handles and one of bounds. Emptied whenever that variable
    // goes or its storage changes, and whenever a switch is set; never filled
    // while the function is watched, so the switches cost nothing when off.
    // Empty, the bounds are 0 and every call takes the checked path.
    struct LastMap {
        PVarHandle handle = nullptr;
        const std::uint32_t* pixels = nullptr;
        std::uint32_t width = 0, height = 0;
    };
    struct LastBuffer {  // of one-byte items, the only kind the common path writes
        PVarHandle handle = nullptr;
        unsigned char* bytes = nullptr;
        std::uint32_t size = 0;
    };
    void Forget(PVarHandle hVar);
    void ForgetAll() {
        m_lastMap = {};
        m_lastBuffer = {};
    }

    // Per function: recording or refusing, so the plain path is one test.
    bool Watched(HostFn fn) const { return m_watch[Index(fn)] != 0; }
    bool Refusing(HostFn fn) const { return (m_watch[Index(fn)] & kRefuse) != 0; }
    void Note(HostFn fn, const std::string& args, const std::string& result = {});

    // Host functions, called by the module through the table.
    void ReportError(const char* text);
    PVarHandle CreateTemp(std::int32_t type);
    bool GetValueEx(PVarHandle hVar, std::int32_t type, void* out);
    bool SetValueEx(PVarHandle hVar, std::int32_t type, const void* in);
    const char* GetText(PVarHandle hStr);
    PVarHandle CreateItem(PVarHandle hList, std::int32_t type, const char* name);
    PVarHandle GetItemI(PVarHandle hList, std::int32_t index);
    bool DelAll(PVarHandle hList);
    bool LoadFuncEx(const char* scriptName, const char* exportName, std::int32_t returnType,
                    PVarHandle hArgList);
    bool InitBuffer(PVarHandle hBuf, std::int32_t count, std::int32_t itemSize);

    static constexpr std::uint8_t kRecord = 1;
    static constexpr std::uint8_t kRefuse = 2;

    LastMap m_lastMap;
    LastBuffer m_lastBuffer;
    std::vector<std::unique_ptr<Variable>> m_slots;  // a handle is its slot number + 1; null: free
    std::vector<std::uint32_t> m_freeSlots;
    std::size_t m_liveCount = 0;

    bool m_hidden[kHostFunctionCount] = {};
    std::uint8_t m_watch[kHostFunctionCount] = {};
    bool m_recording = false;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_reports;
    std::function<void(const char*)> m_reportSink;

    FunctionRegistry m_functions;
    EntryLookup m_entryLookup;
};

}  // namespace pellox
