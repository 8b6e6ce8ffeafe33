#include "platform/assert/HVXAssert.h"
#include "tests/support/HVXTestSupport.h"

namespace {
int half(int even) {
    HVX_ASSERT(even % 2 == 0);
    return even / 2;
}
}  // namespace

TEST(HVXAssertDeathTest, FailingAssertionNamesFileFunctionAndExpression) {
    EXPECT_EQ(half(4), 2);
    EXPECT_DEATH(half(3), "HVXAssertTest.cpp:[0-9]+: half: assertion failed: even % 2 == 0");
}
