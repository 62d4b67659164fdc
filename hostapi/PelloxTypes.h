// Types and constants of the host's Pellox extension interface, as this
// module sees them.
#pragma once

// io/, format/, probe/, examine/, repair/ and join/ are compiled with
// MIRELTIO_HOST_FREE: the file, its layout and its checks never reach the host.
#ifdef MIRELTIO_HOST_FREE
#error "a host-free room (io, format, probe, examine, repair, join) includes the host interface"
#endif

#include <cstdint>

// Calling convention of every host function, of the resolver and of the
// module's entry points: the Windows API convention on 32-bit Windows, the
// platform's default everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define PELLOX_API __stdcall
#else
#define PELLOX_API
#endif

// Opaque, pointer-sized handles; null means none.
using PHostID = void*;  // the host's identity handle, first argument of every host call
using PVarHandle = void*;  // names one host variable

// Type IDs of host variables.
enum : std::int32_t {
    VARTYPE_BOOL = 3,     // value: one byte
    VARTYPE_INT = 7,      // value: 32-bit signed
    VARTYPE_FLOAT = 9,    // value: 32-bit IEEE float
    VARTYPE_STRING = 11,
    VARTYPE_BUFFER = 15,
    VARTYPE_VARID = 25,   // value: a variable handle
    VARTYPE_LIST = 31,
    VARTYPE_MAP = 60,
};

// Map type of a colour map: 32-bit pixels, red in byte 0, green 1, blue 2.
constexpr std::int32_t MAPTYPE_COLOUR = 3;

// The host's resolver: the host function of that name, or null.
using PFN_GetFuncHandle = void*(PELLOX_API*)(PHostID hID, const char* name);
