// Whether this test runs with AddressSanitizer's runtime: the sanitizer
// build, whose product is instrumented while the tests' own code may not be,
// so that the runtime, not the test's compiler, tells. Its shadow memory
// takes terabytes of address space (limits on it cannot be tried there), its
// checked build runs many times slower, and its runtime writes memory of its
// own into a pipe to learn whether it can read it (16 bytes for each object
// type that the check of a dynamic type meets first: a few hundred bytes in a
// process), which the kernel counts as the process's.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

inline bool RunsSanitized() {
#if defined(_WIN32)
    return false;
#else
    static const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
    return sanitized;
#endif
}

inline bool CanLimitMemory() { return !RunsSanitized(); }
inline unsigned Slowdown() { return RunsSanitized() ? 10 : 1; }  // for limits on processor time
inline std::uint64_t RuntimeWrites() { return RunsSanitized() ? 4096 : 0; }
