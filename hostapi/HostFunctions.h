// Everything derived from the host function list: an index per function,
// its pointer type and its name as the resolver receives it.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "HostFunctionList.h"

// Position of each host function in the list: HostFn::var_CreateTemp, ...
enum class HostFn : std::size_t {
#define PELLOX_ENUM_ENTRY(group, name, Result, Params) group##_##name,
    PELLOX_HOST_FUNCTIONS(PELLOX_ENUM_ENTRY)
#undef PELLOX_ENUM_ENTRY
};

constexpr std::size_t kHostFunctionCount = 0
#define PELLOX_COUNT_ENTRY(group, name, Result, Params) +1
    PELLOX_HOST_FUNCTIONS(PELLOX_COUNT_ENTRY)
#undef PELLOX_COUNT_ENTRY
    ;

// Pointer type of each host function: PFN_var_CreateTemp, ...
#define PELLOX_PFN_TYPE(group, name, Result, Params) \
    using PFN_##group##_##name = Result(PELLOX_API*) Params;
PELLOX_HOST_FUNCTIONS(PELLOX_PFN_TYPE)
#undef PELLOX_PFN_TYPE

// Names in resolution order: "app.ReportError", "app.WriteToLog", ...
inline constexpr const char* kHostFunctionNames[] = {
#define PELLOX_NAME_ENTRY(group, name, Result, Params) #group "." #name,
    PELLOX_HOST_FUNCTIONS(PELLOX_NAME_ENTRY)
#undef PELLOX_NAME_ENTRY
};

static_assert(sizeof(kHostFunctionNames) / sizeof(kHostFunctionNames[0]) == kHostFunctionCount);

constexpr const char* HostFunctionName(HostFn fn) {
    return kHostFunctionNames[static_cast<std::size_t>(fn)];
}

// The functions the module calls are those listed with a signature of their
// own; the rest carry the placeholder.
using PFN_NotCalled = void(PELLOX_API*)();

inline constexpr bool kModuleCalls[] = {
#define PELLOX_CALLED_ENTRY(group, name, Result, Params) !std::is_same_v<PFN_##group##_##name, PFN_NotCalled>,
    PELLOX_HOST_FUNCTIONS(PELLOX_CALLED_ENTRY)
#undef PELLOX_CALLED_ENTRY
};

constexpr std::size_t kCalledHostFunctionCount = [] {
    std::size_t n = 0;
    for (bool called : kModuleCalls) n += called ? 1 : 0;
    return n;
}();

// The host functions the module calls, in list order.
inline constexpr std::array<HostFn, kCalledHostFunctionCount> kCalledHostFunctions = [] {
    std::array<HostFn, kCalledHostFunctionCount> called{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < kHostFunctionCount; ++k)
        if (kModuleCalls[k]) called[n++] = static_cast<HostFn>(k);
    return called;
}();
