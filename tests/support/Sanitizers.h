// Whether this test was built with AddressSanitizer, whose shadow memory
// takes terabytes of address space (limits on it cannot be tried there) and
// whose checked build runs many times slower, and whose runtime writes
// memory of its own into a pipe to learn whether it can read it (16 bytes for
// each object type that the check of a dynamic type meets first: a few
// hundred bytes in a process), which the kernel counts as the process's.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MIRELTIO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRELTIO_ASAN 1
#endif
#endif

#if defined(MIRELTIO_ASAN)
constexpr bool kCanLimitMemory = false;
constexpr unsigned kSlowdown = 10;  // for limits on processor time
constexpr std::uint64_t kRuntimeWrites = 4096;
#else
constexpr bool kCanLimitMemory = true;
constexpr unsigned kSlowdown = 1;
constexpr std::uint64_t kRuntimeWrites = 0;
#endif
