// The product's limits of a file's RIFFs (see AviLayout.h).
#include "format/AviLayout.h"

namespace avi {

const std::uint64_t kAvi10SizeLimit = 0xFFFFFFFFu;
const std::uint64_t kRiffSizeLimit = std::uint64_t{1} << 30;

}  // namespace avi
