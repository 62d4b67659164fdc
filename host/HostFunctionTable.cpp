// The host functions as the module calls them, and the resolver that hands
// them out by name.
//
// Each function finds its Host through hID. Its plain path makes one test of
// the function's switches; recording and refusing take the slow path. The two
// called per pixel first try the variable they found last.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "PelloxHost.h"

namespace pellox {

namespace {

// Null prints as the bare word null, without quotes, so a record tells a null pointer from the
// text "null".
std::string Quote(const char* text) {
    if (!text) return "null";
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// The functions the module never calls: each stops the process, naming
// itself, because a call would mean the module uses the host in a way it
// should not.
template <std::size_t I>
void PELLOX_API UncalledFunction() {
    std::fprintf(stderr, "stand-in host: the module called %s, which it never should\n", kHostFunctionNames[I]);
    std::abort();
}

// The pack makes one instance of UncalledFunction per index, so slot k holds the function that
// names entry k of kHostFunctionNames.
template <std::size_t... I>
constexpr std::array<void*, kHostFunctionCount> UncalledTable(std::index_sequence<I...>) {
    return {reinterpret_cast<void*>(&UncalledFunction<I>)...};
}

// How arguments appear in a recorded call.
struct Var {
    PVarHandle h;
};
struct Text {
    const char* s;
};
struct ByteAt {  // the one byte an in-pointer points at
    const void* p;
};

std::string Arg(Var v) { return Host::Name(v.h); }
std::string Arg(Text t) { return Quote(t.s); }
std::string Arg(ByteAt b) { return b.p ? std::to_string(*static_cast<const unsigned char*>(b.p)) : "null"; }
// Has to be declared before Args: an integer has no namespace for argument-dependent lookup, so an
// overload placed later would not be found.
std::string Arg(std::int32_t i) { return std::to_string(i); }

// Joins in argument order: Args(Var{h}, 31), with h named #4, gives "#4, 31". At least one
// argument is needed.
template <typename First, typename... Rest>
std::string Args(First first, Rest... rest) {
    std::string text = Arg(first);
    ((text += ", ", text += Arg(rest)), ...);
    return text;
}

}  // namespace

// Friend of Host: the entry points with the host's calling convention.
struct HostFunctionTable {
    // Precondition: hID is the pointer that Host::ID gave out, for a Host still alive.
    static Host& Of(PHostID hID) { return *static_cast<Host*>(hID); }

    // The slow path of a watched function: records the call and tells
    // whether it is refused. Kept out of line so the plain path stays short.
    template <typename... A>
    [[gnu::noinline, gnu::cold]] static bool Refused(Host& h, HostFn fn, A... args) {
        // Noted before the refusal test, so a refused call goes to Note as well. This runs before
        // the work is done, which is why a wrapper that also records a result handle cannot use
        // it.
        h.Note(fn, Args(args...));
        return h.Refusing(fn);
    }

    static void PELLOX_API app_ReportError(PHostID hID, const char* text) {
        Host& h = Of(hID);
        // The && keeps the plain path short: unless the function is watched, Refused is not called
        // and no argument text is built.
        if (h.Watched(HostFn::app_ReportError) && Refused(h, HostFn::app_ReportError, Text{text})) return;
        h.ReportError(text);
    }

    static PVarHandle PELLOX_API var_CreateTemp(PHostID hID, std::int32_t type) {
        Host& h = Of(hID);
        if (!h.Watched(HostFn::var_CreateTemp)) return h.CreateTemp(type);
        // Note has to follow the work here, because it takes the new handle's name. A refusal
        // makes no variable and is noted with a null handle.
        PVarHandle result = h.Refusing(HostFn::var_CreateTemp) ? nullptr : h.CreateTemp(type);
        h.Note(HostFn::var_CreateTemp, Args(type), Host::Name(result));
        return result;
    }

    static bool PELLOX_API var_Delete(PHostID hID, PVarHandle hVar) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::var_Delete) && Refused(h, HostFn::var_Delete, Var{hVar})) return false;
        return h.DeleteVariable(hVar);
    }

    static bool PELLOX_API var_GetValueEx(PHostID hID, PVarHandle hVar, std::int32_t type, void* out) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::var_GetValueEx) && Refused(h, HostFn::var_GetValueEx, Var{hVar}, type)) return false;
        return h.GetValueEx(hVar, type, out);
    }

    static bool PELLOX_API var_SetValueEx(PHostID hID, PVarHandle hVar, std::int32_t type, void* in) {
        Host& h = Of(hID);
        // The module stores only one-byte booleans: the byte is recorded.
        if (h.Watched(HostFn::var_SetValueEx) && Refused(h, HostFn::var_SetValueEx, Var{hVar}, type, ByteAt{in}))
            return false;
        return h.SetValueEx(hVar, type, in);
    }

    static const char* PELLOX_API str_GetText(PHostID hID, PVarHandle hStr) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::str_GetText) && Refused(h, HostFn::str_GetText, Var{hStr})) return nullptr;
        return h.GetText(hStr);
    }

    static PVarHandle PELLOX_API list_CreateItem(PHostID hID, PVarHandle hList, std::int32_t type,
                                                 const char* name) {
        Host& h = Of(hID);
        if (!h.Watched(HostFn::list_CreateItem)) return h.CreateItem(hList, type, name);
        PVarHandle result = h.Refusing(HostFn::list_CreateItem) ? nullptr : h.CreateItem(hList, type, name);
        h.Note(HostFn::list_CreateItem, Args(Var{hList}, type, Text{name}), Host::Name(result));
        return result;
    }

    static PVarHandle PELLOX_API list_GetItemI(PHostID hID, PVarHandle hList, std::int32_t index) {
        Host& h = Of(hID);
        if (!h.Watched(HostFn::list_GetItemI)) return h.GetItemI(hList, index);
        PVarHandle result = h.Refusing(HostFn::list_GetItemI) ? nullptr : h.GetItemI(hList, index);
        h.Note(HostFn::list_GetItemI, Args(Var{hList}, index), Host::Name(result));
        return result;
    }

    static bool PELLOX_API list_DelAll(PHostID hID, PVarHandle hList) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::list_DelAll) && Refused(h, HostFn::list_DelAll, Var{hList})) return false;
        return h.DelAll(hList);
    }

    // map.GetMapType, map.GetWidth, map.GetHeight: one field of a map.
    template <HostFn F, std::int32_t Host::Variable::*Field>
    static std::int32_t PELLOX_API MapField(PHostID hID, PVarHandle hMap) {
        Host& h = Of(hID);
        if (h.Watched(F) && Refused(h, F, Var{hMap})) return 0;
        // A handle that is not a live map gives 0, the same answer as a refusal.
        const Host::Variable* map = h.FindOf(hMap, VARTYPE_MAP);
        return map ? map->*Field : 0;
    }

    // The common path: the map found last, a pixel inside it.
    static bool PELLOX_API map_GetPixel(PHostID hID, PVarHandle hMap, std::int32_t x, std::int32_t y, void* out) {
        // No switch is tested on this path, so any new switch for this function has to empty
        // m_lastMap, or it would go unnoticed for the map found last.
        const Host::LastMap& last = Of(hID).m_lastMap;
        // The casts fold the negative test into the upper bound: x = -1 becomes 4294967295, which
        // is not below any width. With m_lastMap empty, a null hMap equals its handle, yet width 0
        // still sends the call to the checked path.
        if (hMap != last.handle || static_cast<std::uint32_t>(x) >= last.width ||
            static_cast<std::uint32_t>(y) >= last.height) [[unlikely]]
            return GetPixelChecked(Of(hID), hMap, x, y, out);
        if (!out) [[unlikely]]
            return false;
        // In 32 bits: only maps of fewer than 2^32 pixels are kept.
        std::memcpy(out, &last.pixels[static_cast<std::uint32_t>(y) * last.width + static_cast<std::uint32_t>(x)], 4);
        return true;
    }

    [[gnu::noinline]] static bool GetPixelChecked(Host& h, PVarHandle hMap, std::int32_t x, std::int32_t y,
                                                   void* out) {
        if (h.Watched(HostFn::map_GetPixel) && Refused(h, HostFn::map_GetPixel, Var{hMap}, x, y)) return false;
        const Host::Variable* map = h.FindOf(hMap, VARTYPE_MAP);
        if (!map || !out || x < 0 || y < 0 || x >= map->width || y >= map->height) return false;
        // A map is kept only after one of its pixels proved valid. Keeping it while watched would
        // let later calls escape recording and refusal.
        if (!h.Watched(HostFn::map_GetPixel) && map->pixels.size() <= UINT32_MAX)
            h.m_lastMap = {hMap, map->pixels.data(), static_cast<std::uint32_t>(map->width),
                           static_cast<std::uint32_t>(map->height)};
        // Pixels lie row by row: in a map 100 wide, x = 5 and y = 2 read pixel 205. The product is
        // taken in std::size_t because maps too large for the common path come here too.
        std::memcpy(out, &map->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(map->width) +
                                      static_cast<std::size_t>(x)],
                    4);
        return true;
    }

    static bool PELLOX_API buffer_Init(PHostID hID, PVarHandle hBuf, std::int32_t count, std::int32_t itemSize) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::buffer_Init) && Refused(h, HostFn::buffer_Init, Var{hBuf}, count, itemSize)) return false;
        return h.InitBuffer(hBuf, count, itemSize);
    }

    // The common path: the buffer found last, one byte inside it.
    static bool PELLOX_API buffer_SetValue(PHostID hID, PVarHandle hBuf, std::int32_t index, void* in) {
        const Host::LastBuffer& last = Of(hID).m_lastBuffer;
        if (hBuf != last.handle || static_cast<std::uint32_t>(index) >= last.size) [[unlikely]]
            return SetValueChecked(Of(hID), hBuf, index, in);
        if (!in) [[unlikely]]
            return false;
        // Item index and byte offset are the same here, as only buffers of one-byte items are
        // kept. The reference last is const, but bytes points to writable storage.
        last.bytes[static_cast<std::uint32_t>(index)] = *static_cast<const unsigned char*>(in);
        return true;
    }

    [[gnu::noinline]] static bool SetValueChecked(Host& h, PVarHandle hBuf, std::int32_t index, void* in) {
        if (h.Watched(HostFn::buffer_SetValue) && Refused(h, HostFn::buffer_SetValue, Var{hBuf}, index, ByteAt{in}))
            return false;
        Host::Variable* buf = h.FindOf(hBuf, VARTYPE_BUFFER);
        if (!buf || !in || index < 0) return false;
        const auto size = static_cast<std::size_t>(buf->itemSize);
        const auto offset = static_cast<std::size_t>(index) * size;
        // The whole item has to fit: with 16 bytes and items of 4, index 3 ends at 16 and passes,
        // while index 4 would end at 20 and is refused.
        if (offset + size > buf->bytes.size()) return false;
        // Larger items stay on this path, because the common path writes a single byte. With
        // one-byte items InitBuffer makes at most 2147483647 bytes, so the size fits in 32 bits.
        if (size == 1 && !h.Watched(HostFn::buffer_SetValue))
            h.m_lastBuffer = {hBuf, buf->bytes.data(), static_cast<std::uint32_t>(buf->bytes.size())};
        std::memcpy(buf->bytes.data() + offset, in, size);
        return true;
    }

    static std::int32_t PELLOX_API buffer_MemSize(PHostID hID, PVarHandle hBuf) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::buffer_MemSize) && Refused(h, HostFn::buffer_MemSize, Var{hBuf})) return 0;
        const Host::Variable* buf = h.FindOf(hBuf, VARTYPE_BUFFER);
        // Bytes, not items: after buffer_Init with count 10 and itemSize 4 this gives 40.
        return buf ? static_cast<std::int32_t>(buf->bytes.size()) : 0;
    }

    static void* PELLOX_API buffer_GetPtr(PHostID hID, PVarHandle hBuf) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::buffer_GetPtr) && Refused(h, HostFn::buffer_GetPtr, Var{hBuf})) return nullptr;
        Host::Variable* buf = h.FindOf(hBuf, VARTYPE_BUFFER);
        // data() of an empty vector may be non-null, so emptiness is tested to give null. The
        // pointer holds until the buffer is initialised again or deleted.
        return buf && !buf->bytes.empty() ? buf->bytes.data() : nullptr;
    }

    static bool PELLOX_API pelloxfunc_LoadFuncEx(PHostID hID, const char* scriptName, const char* exportName,
                                                 std::int32_t returnType, PVarHandle hArgList) {
        Host& h = Of(hID);
        if (h.Watched(HostFn::pelloxfunc_LoadFuncEx) &&
            Refused(h, HostFn::pelloxfunc_LoadFuncEx, Text{scriptName}, Text{exportName}, returnType, Var{hArgList}))
            return false;
        return h.LoadFuncEx(scriptName, exportName, returnType, hArgList);
    }

    // What the resolver hands out, by position in the host function list.
    static std::array<void*, kHostFunctionCount> Build() {
        auto table = UncalledTable(std::make_index_sequence<kHostFunctionCount>{});
        // The enum value is the slot, and PositionsByName numbers the names by position, so HostFn
        // and kHostFunctionNames have to keep the same order.
        auto set = [&table](HostFn fn, void* impl) { table[static_cast<std::size_t>(fn)] = impl; };
// The inner static_cast makes the compiler check the signature against the PFN_ type;
// reinterpret_cast alone would take any function. The three map fields are set without the macro,
// since their implementation is MapField and not a function named after fn.
#define PELLOX_PROVIDE(fn) set(HostFn::fn, reinterpret_cast<void*>(static_cast<PFN_##fn>(&fn)))
        PELLOX_PROVIDE(app_ReportError);
        PELLOX_PROVIDE(var_CreateTemp);
        PELLOX_PROVIDE(var_Delete);
        PELLOX_PROVIDE(var_GetValueEx);
        PELLOX_PROVIDE(var_SetValueEx);
        PELLOX_PROVIDE(str_GetText);
        PELLOX_PROVIDE(list_CreateItem);
        PELLOX_PROVIDE(list_GetItemI);
        PELLOX_PROVIDE(list_DelAll);
        PELLOX_PROVIDE(map_GetPixel);
        PELLOX_PROVIDE(buffer_Init);
        PELLOX_PROVIDE(buffer_SetValue);
        PELLOX_PROVIDE(buffer_MemSize);
        PELLOX_PROVIDE(buffer_GetPtr);
        PELLOX_PROVIDE(pelloxfunc_LoadFuncEx);
#undef PELLOX_PROVIDE
        set(HostFn::map_GetMapType, reinterpret_cast<void*>(static_cast<PFN_map_GetMapType>(
                                        &MapField<HostFn::map_GetMapType, &Host::Variable::mapType>)));
        set(HostFn::map_GetWidth, reinterpret_cast<void*>(static_cast<PFN_map_GetWidth>(
                                      &MapField<HostFn::map_GetWidth, &Host::Variable::width>)));
        set(HostFn::map_GetHeight, reinterpret_cast<void*>(static_cast<PFN_map_GetHeight>(
                                       &MapField<HostFn::map_GetHeight, &Host::Variable::height>)));
        // Every function the module calls has its implementation here.
        const auto uncalled = UncalledTable(std::make_index_sequence<kHostFunctionCount>{});
        for (HostFn fn : kCalledHostFunctions) {
            // An instance of UncalledFunction has the same address in both tables, so equality
            // means set did not reach this slot. The stop comes while the table is built, before
            // the module gets the pointer.
            if (table[static_cast<std::size_t>(fn)] == uncalled[static_cast<std::size_t>(fn)]) {
                std::fprintf(stderr, "stand-in host: %s is not implemented\n", HostFunctionName(fn));
                std::abort();
            }
        }
        return table;
    }
};

namespace {

const std::array<void*, kHostFunctionCount>& Implementations() {
    // Built once, on first use, and shared by all Hosts: the functions hold no Host of their own
    // but take it from hID.
    static const auto table = HostFunctionTable::Build();
    return table;
}

const std::unordered_map<std::string_view, std::size_t>& PositionsByName() {
    static const auto positions = [] {
        std::unordered_map<std::string_view, std::size_t> map;
        // The keys are views, not copies, so the texts in kHostFunctionNames have to outlive the
        // map.
        for (std::size_t k = 0; k < kHostFunctionCount; ++k) map.emplace(kHostFunctionNames[k], k);
        return map;
    }();
    return positions;
}

}  // namespace

void* PELLOX_API Host::Resolve(PHostID hID, const char* name) {
    if (!hID || !name) return nullptr;
    const auto& positions = PositionsByName();
    auto it = positions.find(name);
    // m_hidden is looked at here and not by the functions, so hiding one does not affect a pointer
    // handed out earlier. A function without an implementation still resolves, and stops the
    // process when called.
    if (it == positions.end() || static_cast<Host*>(hID)->m_hidden[it->second]) return nullptr;
    return Implementations()[it->second];
}

// --- The work behind the host functions ------------------------------------------

void Host::ReportError(const char* text) {
    m_reports.emplace_back(text ? text : "");
    // The sink gets the collected copy, not the caller's pointer; it holds until m_reports
    // changes.
    if (m_reportSink) m_reportSink(m_reports.back().c_str());
}

PVarHandle Host::CreateTemp(std::int32_t type) { return Create(type, {}, true); }

// Types have to match, with one exception: an int variable can be read as a float. On failure out
// is left as it was.
bool Host::GetValueEx(PVarHandle hVar, std::int32_t type, void* out) {
    const Variable* var = Find(hVar);
    if (!var || !out) return false;
    if (type == VARTYPE_BOOL && var->type == VARTYPE_BOOL) {
        *static_cast<unsigned char*>(out) = var->b ? 1 : 0;
    } else if (type == VARTYPE_INT && var->type == VARTYPE_INT) {
        std::memcpy(out, &var->i, sizeof var->i);
    } else if (type == VARTYPE_FLOAT && (var->type == VARTYPE_FLOAT || var->type == VARTYPE_INT)) {
        // An int of 7 is read as 7.0. Above 2^24 a float cannot hold every int: 16777217 comes out
        // as 16777216.
        const float value = var->type == VARTYPE_FLOAT ? var->f : static_cast<float>(var->i);
        std::memcpy(out, &value, sizeof value);
    } else if (type == VARTYPE_VARID && var->type == VARTYPE_VARID) {
        std::memcpy(out, &var->id, sizeof var->id);
    } else {
        return false;
    }
    return true;
}

// Stricter than GetValueEx: an int variable refuses a float, and a float variable refuses an int.
bool Host::SetValueEx(PVarHandle hVar, std::int32_t type, const void* in) {
    Variable* var = Find(hVar);
    if (!var || !in || var->type != type) return false;
    switch (type) {
        // Any non-zero byte stores true, so a stored 2 is read back as 1.
        case VARTYPE_BOOL: var->b = *static_cast<const unsigned char*>(in) != 0; return true;
        case VARTYPE_INT: std::memcpy(&var->i, in, sizeof var->i); return true;
        case VARTYPE_FLOAT: std::memcpy(&var->f, in, sizeof var->f); return true;
        case VARTYPE_VARID: std::memcpy(&var->id, in, sizeof var->id); return true;
        default: return false;
    }
}

const char* Host::GetText(PVarHandle hStr) {
    const Variable* str = FindOf(hStr, VARTYPE_STRING);
    // Points into the variable's own text, so it holds until that text changes or the variable is
    // deleted.
    return str ? str->text.c_str() : nullptr;
}

PVarHandle Host::CreateItem(PVarHandle hList, std::int32_t type, const char* name) {
    // Tested before Create, so a wrong list handle leaves no stray variable behind.
    if (!FindOf(hList, VARTYPE_LIST)) return nullptr;
    PVarHandle hItem = Create(type, name ? name : "", false);
    if (!hItem) return nullptr;
    // The link goes both ways: the item knows its list and the list holds the item. Both have to
    // be undone when the item is deleted.
    Find(hItem)->parent = hList;
    Find(hList)->items.push_back(hItem);
    return hItem;
}

PVarHandle Host::GetItemI(PVarHandle hList, std::int32_t index) {
    const Variable* list = FindOf(hList, VARTYPE_LIST);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->items.size()) return nullptr;
    return list->items[static_cast<std::size_t>(index)];
}

bool Host::DelAll(PVarHandle hList) {
    // The loop below ends only if DeleteVariable takes the item out of items, so it reads back()
    // afresh on every turn. An empty list is a success.
    Variable* list = FindOf(hList, VARTYPE_LIST);
    if (!list) return false;
    while (!list->items.empty()) DeleteVariable(list->items.back());
    return true;
}

bool Host::LoadFuncEx(const char* scriptName, const char* exportName, std::int32_t returnType,
                      PVarHandle hArgList) {
    if (!scriptName || !exportName) return false;
    // The prototype is copied now: the module empties and reuses the list.
    ScriptFunction function{exportName, returnType, {}};
    // A handle that is not a live list counts as no arguments, not as a failure: the function is
    // registered with empty args.
    if (const Variable* list = FindOf(hArgList, VARTYPE_LIST)) {
        for (PVarHandle hItem : list->items) {
            const Variable& item = *Find(hItem);
            function.args.emplace_back(item.name, item.type);
        }
    }
    // Registering a script name again replaces the earlier function.
    m_functions.insert_or_assign(scriptName, std::move(function));
    return true;
}

bool Host::InitBuffer(PVarHandle hBuf, std::int32_t count, std::int32_t itemSize) {
    Variable* buf = FindOf(hBuf, VARTYPE_BUFFER);
    if (!buf || count < 0 || itemSize < 1) return false;
    // Has to come before assign: a kept pointer to the old bytes would let buffer_SetValue write
    // to freed memory.
    Forget(hBuf);  // its bytes move
    // Called from inside the module: a buffer too large for memory is a
    // refusal, never an exception through the module's frames.
    try {
        // Old content is dropped: 10 items of 4 give 40 zero bytes. Both factors are widened
        // first, so the product is not computed in 32-bit int.
        buf->bytes.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(itemSize), 0);
    } catch (const std::bad_alloc&) {
        // Leaves the buffer empty, whatever it held before, so later writes to it are refused.
        buf->bytes.clear();
        return false;
    }
    buf->itemSize = itemSize;
    return true;
}

}  // namespace pellox
