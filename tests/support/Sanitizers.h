// Whether this test was built with AddressSanitizer, whose shadow memory
// takes terabytes of address space (limits on it cannot be tried there) and
// whose unoptimised checked build runs many times slower.
#pragma once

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
#else
constexpr bool kCanLimitMemory = true;
constexpr unsigned kSlowdown = 1;
#endif
