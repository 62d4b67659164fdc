// The small limits of a file's RIFFs that a test build links in place of
// the product's (SmallSizeLimits.cpp), for the tests that count on them.
#pragma once

#include <cstdint>

#include "format/AviLayout.h"

namespace small_limits {

constexpr std::uint64_t kAvi10 = 32768;
constexpr std::uint64_t kRiff = 16384;

// Whether the program was linked with them.
inline bool Linked() { return avi::kAvi10SizeLimit == kAvi10 && avi::kRiffSizeLimit == kRiff; }

}  // namespace small_limits
