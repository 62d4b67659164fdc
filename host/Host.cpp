// The stand-in host's variables, switches and script calls.
#include <cstdint>
#include <cstring>

#include "PelloxHost.h"

namespace pellox {

// Each factory sets the type tag and the one value member that belongs to it.
ScriptArg ScriptArg::Bool(bool v) {
    ScriptArg a;
    a.type = VARTYPE_BOOL;
    a.b = v;
    return a;
}
ScriptArg ScriptArg::Int(std::int32_t v) {
    ScriptArg a;
    a.type = VARTYPE_INT;
    a.i = v;
    return a;
}
ScriptArg ScriptArg::Float(float v) {
    ScriptArg a;
    a.type = VARTYPE_FLOAT;
    a.f = v;
    return a;
}
ScriptArg ScriptArg::String(std::string v) {
    ScriptArg a;
    a.type = VARTYPE_STRING;
    a.s = std::move(v);
    return a;
}
// Carries only the handle: the variable it names is not copied, and deleting an argument list
// leaves it alive.
ScriptArg ScriptArg::VarId(PVarHandle v) {
    ScriptArg a;
    a.type = VARTYPE_VARID;
    a.id = v;
    return a;
}

namespace {

bool IsVariableType(std::int32_t type) {
    switch (type) {
        case VARTYPE_BOOL:
        case VARTYPE_INT:
        case VARTYPE_FLOAT:
        case VARTYPE_STRING:
        case VARTYPE_BUFFER:
        case VARTYPE_VARID:
        case VARTYPE_LIST:
        case VARTYPE_MAP:
            return true;
        default:
            return false;
    }
}

// A handle is the slot number plus one, so slot 0 becomes handle 1 and null stands for no slot.
PVarHandle HandleOf(std::uint32_t slot) { return reinterpret_cast<PVarHandle>(std::uintptr_t{slot} + 1); }

std::uint32_t SlotOf(PVarHandle hVar) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hVar) - 1); }

}  // namespace

Host::Host() = default;
Host::~Host() = default;

// --- Variables ---------------------------------------------------------------

PVarHandle Host::Create(std::int32_t type, std::string name, bool temporary) {
    // Checked before a slot is taken, so an unknown type yields null and changes nothing.
    if (!IsVariableType(type)) return nullptr;
    std::uint32_t slot;
    // The slot freed last is reused first, so a handle kept after deletion can name a newer
    // variable: once #2 is deleted, the next one created is #2 again.
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    // Each variable has its own allocation, so references to it stay valid when m_slots grows.
    m_slots[slot] = std::make_unique<Variable>();
    Variable& var = *m_slots[slot];
    var.temporary = temporary;
    var.type = type;
    var.name = std::move(name);
    ++m_liveCount;
    return HandleOf(slot);
}

// The slot must hold a variable, and a parent list is not updated here; DeleteVariable does that.
// The handle is forgotten because its slot will be reused, and a remembered map or buffer would
// then stand for another variable.
void Host::Release(std::uint32_t slot) {
    // Items go with their list.
    Forget(HandleOf(slot));
    // Empties the slot before the items are released. For list #1 with items #2 and #3, slots 1, 2
    // and 0 become free in that order, and the live count falls by three.
    const std::unique_ptr<Variable> var = std::move(m_slots[slot]);
    for (PVarHandle item : var->items) Release(SlotOf(item));
    m_freeSlots.push_back(slot);
    --m_liveCount;
}

PVarHandle Host::NewVariable(std::int32_t type, std::string name) { return Create(type, std::move(name), false); }

PVarHandle Host::NewColourMap(std::int32_t width, std::int32_t height, std::int32_t mapType) {
    PVarHandle hMap = Create(VARTYPE_MAP, {}, false);
    Variable& map = *Find(hMap);
    map.width = width;
    map.height = height;
    map.mapType = mapType;
    // A zero or negative side gives no pixels, though width and height keep the values passed.
    // Both sides are widened before multiplying, so the product is not computed in 32-bit int.
    map.pixels.assign(static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0), 0);
    return hMap;
}

PVarHandle Host::NewArgList(const std::vector<ScriptArg>& args, const ScriptFunction* prototype) {
    PVarHandle hList = Create(VARTYPE_LIST, {}, false);
    for (std::size_t k = 0; k < args.size(); ++k) {
        const ScriptArg& arg = args[k];
        std::string name = "arg";
        // Arguments beyond the prototype are named by position: with one declared argument and
        // three passed, the last is "arg2".
        if (prototype && k < prototype->args.size()) name = prototype->args[k].first;
        else name += std::to_string(k);
        PVarHandle hItem = CreateItem(hList, arg.type, name.c_str());
        Variable& item = *Find(hItem);
        item.b = arg.b;
        item.i = arg.i;
        item.f = arg.f;
        item.text = arg.s;
        item.id = arg.id;
    }
    return hList;
}

bool Host::DeleteVariable(PVarHandle hVar) {
    Variable* var = Find(hVar);
    if (!var) return false;
    // Otherwise the list would release this slot a second time when it is deleted itself, perhaps
    // after another variable has taken it.
    if (Variable* list = Find(var->parent)) std::erase(list->items, hVar);  // out of its list first
    Release(SlotOf(hVar));
    return true;
}

bool Host::IsLive(PVarHandle hVar) const { return Find(hVar) != nullptr; }

std::int32_t Host::TypeOf(PVarHandle hVar) const {
    const Variable* var = Find(hVar);
    return var ? var->type : 0;
}

// False also for a handle that names nothing or a variable of another type.
bool Host::BoolValue(PVarHandle hVar) const {
    const Variable* var = Find(hVar);
    return var && var->type == VARTYPE_BOOL && var->b;
}

void Host::SetPixel(PVarHandle hMap, std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    Variable& map = *FindOf(hMap, VARTYPE_MAP);
    // Rows follow one another without padding: in a map 4 wide, x 1 and y 2 give index 9. The
    // caller keeps x and y within the map.
    map.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) + static_cast<std::size_t>(x)] = rgb;
}

// The map keeps ownership, so the pointer is good only until the map is deleted.
std::uint32_t* Host::Pixels(PVarHandle hMap) { return FindOf(hMap, VARTYPE_MAP)->pixels.data(); }

// --- Switches ------------------------------------------------------------------

void Host::Forget(PVarHandle hVar) {
    if (hVar == m_lastMap.handle) m_lastMap = {};
    if (hVar == m_lastBuffer.handle) m_lastBuffer = {};
}

void Host::Refuse(HostFn fn) {
    m_watch[Index(fn)] |= kRefuse;
    ForgetAll();
}

// Clears the refusal bit alone, so a function being recorded stays recorded.
void Host::Allow(HostFn fn) { m_watch[Index(fn)] &= static_cast<std::uint8_t>(~kRefuse); }

void Host::Record(bool on) {
    m_recording = on;
    ForgetAll();
    // Only the record bit changes, so refusals survive. Calls already noted are kept when
    // recording is switched either way.
    for (std::uint8_t& watch : m_watch)
        watch = static_cast<std::uint8_t>(on ? (watch | kRecord) : (watch & ~kRecord));
}

// Builds "name(args) -> result", leaving out the arrow when the result is empty.
void Host::Note(HostFn fn, const std::string& args, const std::string& result) {
    if (!m_recording) return;
    std::string call = std::string(HostFunctionName(fn)) + "(" + args + ")";
    if (!result.empty()) call += " -> " + result;
    m_calls.push_back(std::move(call));
}

std::string Host::Name(PVarHandle hVar) {
    if (!hVar) return "null";
    std::string name = "#";
    name += std::to_string(reinterpret_cast<std::uintptr_t>(hVar));
    return name;
}

// --- Script functions ------------------------------------------------------------

const ScriptFunction* Host::Function(std::string_view scriptName) const {
    auto it = m_functions.find(scriptName);
    return it == m_functions.end() ? nullptr : &it->second;
}

// The result is complete before both variables are deleted, and the list takes its items with it,
// so the call itself leaves nothing behind. An unregistered name still gets a list, with
// positional argument names, but no entry runs.
ScriptResult Host::Call(std::string_view scriptName, const std::vector<ScriptArg>& args) {
    PVarHandle hArgList = NewArgList(args, Function(scriptName));
    PVarHandle hRval = Create(VARTYPE_BOOL, "rval", false);
    ScriptResult result = CallEntry(scriptName, hRval, hArgList);
    DeleteVariable(hRval);
    DeleteVariable(hArgList);
    return result;
}

ScriptResult Host::CallEntry(std::string_view scriptName, PVarHandle hRval, PVarHandle hArgList) {
    ScriptResult result;
    const ScriptFunction* function = Function(scriptName);
    // An unknown name, an unset lookup or a missing export returns the default result; only a call
    // that reaches the entry sets called.
    if (!function || !m_entryLookup) return result;
    ScriptEntry entry = m_entryLookup(function->exportName);
    if (!entry) return result;
    result.called = true;
    result.entry = entry(hRval, hArgList);
    // The script's answer is read from hRval, separately from what the entry returned. The entry
    // must therefore have run first.
    result.value = BoolValue(hRval);
    return result;
}

}  // namespace pellox
