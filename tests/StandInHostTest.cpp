// The stand-in host's pixel-path functions, called through the pointers its
// resolver hands out, as the module calls them. Their common path trusts the
// map and the buffer it found last; these cases change that variable after
// a first call and check that the next call sees the change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "host/PelloxHost.h"
#include "support/Strings.h"

using pellox::Host;

namespace {

template <typename Fn>
Fn Resolved(Host& host, const char* name) {
    return reinterpret_cast<Fn>(Host::Resolve(host.ID(), name));
}

// A 4 × 3 map and a buffer of 6 one-byte items, each used once so that the
// host holds them as the ones found last.
struct PixelPath {
    Host host;
    PFN_map_GetPixel getPixel = Resolved<PFN_map_GetPixel>(host, "map.GetPixel");
    PFN_buffer_SetValue setValue = Resolved<PFN_buffer_SetValue>(host, "buffer.SetValue");
    PFN_buffer_Init init = Resolved<PFN_buffer_Init>(host, "buffer.Init");
    PFN_buffer_GetPtr getPtr = Resolved<PFN_buffer_GetPtr>(host, "buffer.GetPtr");
    PVarHandle hMap = host.NewColourMap(4, 3);
    PVarHandle hBuf = host.NewVariable(VARTYPE_BUFFER);

    PixelPath() {
        host.SetPixel(hMap, 3, 2, 0x00332211);
        init(host.ID(), hBuf, 6, 1);
        std::uint32_t pixel = 0;
        unsigned char byte = 1;
        EXPECT_TRUE(getPixel(host.ID(), hMap, 3, 2, &pixel));
        EXPECT_EQ(pixel, 0x00332211u);
        EXPECT_TRUE(setValue(host.ID(), hBuf, 5, &byte));
    }
    // What map.GetPixel answers for (x, y) of handle h.
    struct Got {
        bool answer;
        std::uint32_t pixel;  // 0xDEADBEEF if untouched
        bool Refused() const { return !answer && pixel == 0xDEADBEEF; }
        bool Is(std::uint32_t expected) const { return answer && pixel == expected; }
    };
    Got Pixel(PVarHandle h, std::int32_t x, std::int32_t y) {
        std::uint32_t pixel = 0xDEADBEEF;
        const bool answer = getPixel(host.ID(), h, x, y, &pixel);
        return {answer, pixel};
    }
    bool Set(PVarHandle h, std::int32_t index, unsigned char value) {
        return setValue(host.ID(), h, index, &value);
    }
};

struct PixelCase {
    const char* name;
    std::function<void(PixelPath&)> change;
    std::function<bool(PixelPath&)> call;  // the call after the change; true when it answered as it must
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class PixelPathAfterChange : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelPathAfterChange, AnswersForTheVariableAsItIsNow) {
    PixelPath p;
    GetParam().change(p);
    EXPECT_TRUE(GetParam().call(p));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelPathAfterChange,
    ::testing::Values(
        PixelCase{"MapDeleted", [](PixelPath& p) { p.host.DeleteVariable(p.hMap); },
                  [](PixelPath& p) { return p.Pixel(p.hMap, 3, 2).Refused(); }},
        // A new variable takes the freed slot, and so the same handle.
        PixelCase{"MapReplacedByBuffer",
                  [](PixelPath& p) {
                      p.host.DeleteVariable(p.hMap);
                      ASSERT_EQ(p.host.NewVariable(VARTYPE_BUFFER), p.hMap);
                  },
                  [](PixelPath& p) { return p.Pixel(p.hMap, 0, 0).Refused(); }},
        PixelCase{"MapReplacedBySmallerMap",
                  [](PixelPath& p) {
                      p.host.DeleteVariable(p.hMap);
                      ASSERT_EQ(p.host.NewColourMap(2, 2), p.hMap);
                      p.host.SetPixel(p.hMap, 1, 1, 0x00ABCDEF);
                  },
                  [](PixelPath& p) {
                      return p.Pixel(p.hMap, 3, 2).Refused() && p.Pixel(p.hMap, 1, 1).Is(0x00ABCDEF);
                  }},
        PixelCase{"PixelOutsideTheMap", [](PixelPath&) {},
                  [](PixelPath& p) {
                      return p.Pixel(p.hMap, 4, 0).Refused() && p.Pixel(p.hMap, 0, 3).Refused() &&
                             p.Pixel(p.hMap, -1, 0).Refused() && p.Pixel(p.hMap, 0, -1).Refused();
                  }},
        PixelCase{"NoPlaceForThePixel", [](PixelPath&) {},
                  [](PixelPath& p) { return !p.getPixel(p.host.ID(), p.hMap, 0, 0, nullptr); }},
        PixelCase{"GetPixelRefused", [](PixelPath& p) { p.host.Refuse(HostFn::map_GetPixel); },
                  [](PixelPath& p) { return p.Pixel(p.hMap, 3, 2).Refused(); }},
        PixelCase{"GetPixelRecorded", [](PixelPath& p) { p.host.Record(true); },
                  [](PixelPath& p) {
                      return p.Pixel(p.hMap, 3, 2).Is(0x00332211) && p.host.Calls() == Strings{"map.GetPixel(#1, 3, 2)"};
                  }},
        PixelCase{"BufferDeleted", [](PixelPath& p) { p.host.DeleteVariable(p.hBuf); },
                  [](PixelPath& p) { return !p.Set(p.hBuf, 0, 7); }},
        PixelCase{"BufferReplacedByMap",
                  [](PixelPath& p) {
                      p.host.DeleteVariable(p.hBuf);
                      ASSERT_EQ(p.host.NewColourMap(8, 8), p.hBuf);
                  },
                  [](PixelPath& p) { return !p.Set(p.hBuf, 0, 7); }},
        // The bytes move and shrink: an item of the old size is outside.
        PixelCase{"BufferMadeSmaller", [](PixelPath& p) { p.init(p.host.ID(), p.hBuf, 2, 1); },
                  [](PixelPath& p) {
                      const auto* bytes = static_cast<const unsigned char*>(p.getPtr(p.host.ID(), p.hBuf));
                      return !p.Set(p.hBuf, 5, 7) && p.Set(p.hBuf, 1, 9) && bytes[1] == 9;
                  }},
        // Items of two bytes: one call writes both.
        PixelCase{"BufferOfWiderItems", [](PixelPath& p) { p.init(p.host.ID(), p.hBuf, 3, 2); },
                  [](PixelPath& p) {
                      const unsigned char item[2] = {4, 5};
                      const auto* bytes = static_cast<const unsigned char*>(p.getPtr(p.host.ID(), p.hBuf));
                      return p.setValue(p.host.ID(), p.hBuf, 2, const_cast<unsigned char*>(item)) &&
                             bytes[4] == 4 && bytes[5] == 5 && !p.Set(p.hBuf, 3, 7);
                  }},
        PixelCase{"ItemOutsideTheBuffer", [](PixelPath&) {},
                  [](PixelPath& p) { return !p.Set(p.hBuf, 6, 7) && !p.Set(p.hBuf, -1, 7); }},
        PixelCase{"NoValueGiven", [](PixelPath&) {},
                  [](PixelPath& p) { return !p.setValue(p.host.ID(), p.hBuf, 0, nullptr); }},
        PixelCase{"SetValueRefused", [](PixelPath& p) { p.host.Refuse(HostFn::buffer_SetValue); },
                  [](PixelPath& p) {
                      const auto* bytes = static_cast<const unsigned char*>(p.getPtr(p.host.ID(), p.hBuf));
                      return !p.Set(p.hBuf, 0, 7) && bytes[0] == 0;
                  }},
        PixelCase{"SetValueRecorded", [](PixelPath& p) { p.host.Record(true); },
                  [](PixelPath& p) {
                      return p.Set(p.hBuf, 0, 7) && p.host.Calls() == Strings{"buffer.SetValue(#2, 0, 7)"};
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
