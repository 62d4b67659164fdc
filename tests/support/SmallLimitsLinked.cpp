// The tests of a binary linked with the small limits of a file's RIFFs
// count on them: its run fails before any test when it was linked with
// other limits.
#include <gtest/gtest.h>

#include "support/SmallSizeLimits.h"

namespace {

class CSmallLimitsLinked final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(small_limits::Linked()) << "these tests need the format linked with its small test limits";
    }
};

// The framework owns what it is given.
::testing::Environment* const kCheck = ::testing::AddGlobalTestEnvironment(new CSmallLimitsLinked);

}  // namespace
