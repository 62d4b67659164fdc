// The header's inverse: from the bytes a file begins with, the stream plans
// whose header they may be, as opened or partly or wholly closed.
#include <algorithm>
#include <cstring>
#include <limits>

#include "format/AviFile.h"
#include "io/LittleEndian.h"

namespace avi {

namespace {

constexpr std::uint64_t kIndx = OdmlPlan::kSuperIndexOffset;

bool HasSuperIndex(const unsigned char* header) { return std::memcmp(header + kIndx, "indx", 4) == 0; }

// The declared frame counts that the header may have been opened with: the
// stream header's length until a close rewrites it; then the main header's
// total and the sizes of the RIFF and of movi for an AVI 1.0 file, and for
// an OpenDML file dmlh's grand total, the largest count with as many RIFFs
// as its super index has room for (all of which lay out the same file), and
// the count that the super index's last entry holds.
std::vector<std::uint32_t> DeclaredCounts(CByteSource& file, const unsigned char* header, std::int32_t nx,
                                          std::int32_t ny, std::uint32_t microSecPerFrame) {
    std::vector<std::uint32_t> counts;
    counts.reserve(7);
    counts.push_back(Le32(header + kLengthOffset));
    counts.push_back(Le32(header + kTotalFramesOffset));
    // A count of frames from a size that grows by `perFrame` from `base`, when it is one.
    auto fromSize = [&counts](std::uint64_t size, std::uint64_t base, std::uint64_t perFrame) {
        if (size >= base && (size - base) % perFrame == 0)
            counts.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>((size - base) / perFrame, 0xFFFFFFFFu)));
    };
    const Layout layout = LayoutFor(nx, ny);
    fromSize(Le32(header + kRiffSizeOffset), kHeaderSize, layout.ChunkSize() + kIndexEntrySize);
    fromSize(Le32(header + kMoviSizeOffset), layout.MoviSize(0), layout.ChunkSize());
    if (!HasSuperIndex(header)) return counts;
    const std::uint32_t indexSize = Le32(header + kIndx + 4);
    const std::uint64_t riffs = OdmlPlan::RiffsForSuperIndexSize(indexSize);
    if (riffs == 0) return counts;
    unsigned char grand[4];  // dmlh.dwGrandFrames
    if (file.Read(OdmlPlan::GrandFramesOffsetFor(indexSize), grand, sizeof grand)) counts.push_back(Le32(grand));
    // RIFFs of a count: none for AVI 1.0, and more than any when the super
    // index would no longer fit the first RIFF; in between they grow with it.
    auto riffsOf = [&](std::uint32_t n) -> std::uint64_t {
        const auto plan = PlanStream(nx, ny, n, microSecPerFrame);
        if (!plan) return std::numeric_limits<std::uint64_t>::max();
        return plan->odml ? plan->odml->Riffs() : 0;
    };
    // The largest count with that many RIFFs, so that the walk never stops
    // before a frame that the file holds.
    std::uint32_t lo = 1, hi = std::numeric_limits<std::int32_t>::max();
    if (riffsOf(lo) > riffs) return counts;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        if (riffsOf(mid) <= riffs) lo = mid;
        else hi = mid - 1;
    }
    if (riffsOf(lo) != riffs) return counts;
    counts.push_back(lo);
    // The last RIFF's entry in the super index, which may keep the declared
    // count after the stream header and dmlh have been rewritten.
    const auto plan = PlanStream(nx, ny, lo, microSecPerFrame);
    const auto last = static_cast<std::uint32_t>(riffs - 1);
    unsigned char duration[4];  // its dwDuration
    if (plan && plan->odml && file.Read(OdmlPlan::SuperIndexEntryOffset(last) + 12, duration, sizeof duration) &&
        Le32(duration) > 0)
        counts.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{plan->odml->FirstFrameOf(last)} + Le32(duration), 0xFFFFFFFFu)));
    return counts;
}

// Whether the file can hold the header of `plan` as far as its fixed fields
// tell, before any of it is compared: a claimed size never drives the work.
enum class Fit { Fits, HeaderCut, NotThisPlan };

Fit HeaderFits(const unsigned char* header, std::uint64_t fileSize, const StreamPlan& plan) {
    if (HasSuperIndex(header) != plan.odml.has_value()) return Fit::NotThisPlan;
    if (!plan.odml) return Fit::Fits;
    if (Le32(header + kIndx + 4) != plan.odml->SuperIndexSize()) return Fit::NotThisPlan;
    return OdmlPlan::HeaderBytesFor(plan.odml->Riffs()) <= fileSize ? Fit::Fits : Fit::HeaderCut;
}

}  // namespace

HeaderPlans PlansFromHeader(CByteSource& file, const unsigned char (&header)[kHeaderSize]) {
    HeaderPlans found;
    const std::uint32_t width = Le32(header + kWidthOffset), height = Le32(header + kHeightOffset);
    const std::uint32_t microSecPerFrame = Le32(header + kMicroSecPerFrameOffset);
    constexpr std::uint32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
    if (width - 1 >= kMaxInt || height - 1 >= kMaxInt) return found;  // both in 1 .. 2^31 - 1
    const auto nx = static_cast<std::int32_t>(width), ny = static_cast<std::int32_t>(height);
    std::vector<std::uint32_t> tried;
    for (const std::uint32_t declared : DeclaredCounts(file, header, nx, ny, microSecPerFrame)) {
        if (declared > kMaxInt || std::find(tried.begin(), tried.end(), declared) != tried.end()) continue;
        tried.push_back(declared);
        const auto plan = PlanStream(nx, ny, declared, microSecPerFrame);
        if (!plan) continue;
        const Fit fit = HeaderFits(header, file.Size(), *plan);
        found.headerCut = found.headerCut || fit == Fit::HeaderCut;
        if (fit == Fit::Fits) found.plans.push_back(*plan);
    }
    return found;
}

}  // namespace avi
