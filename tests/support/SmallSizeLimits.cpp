// The small limits of a file's RIFFs that the tests and fuzzers of many
// RIFFs are linked with in place of the product's: AVI 1.0 up to a 32 KiB
// RIFF, then OpenDML RIFFs of at most 16 KiB, so that every path of the
// large layout is taken by files of a few hundred kilobytes.
#include "support/SmallSizeLimits.h"

namespace avi {

const std::uint64_t kAvi10SizeLimit = small_limits::kAvi10;
const std::uint64_t kRiffSizeLimit = small_limits::kRiff;

}  // namespace avi
