#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "engine/beatgrid/LagProducts.h"

using namespace HVX::tarvon;

// Each lag's sum has the bits of its products added one by one, also where the window runs past
// the curve's end for some lags of a block or for all of them.
TEST(LagProductsTest, EachLagSumsItsProductsInOrder) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    AlignedVector<float> curve(3000);
    for (float& v : curve) v = value(random) * value(random) * 1e3f;
    const struct {
        int64_t start, length, first;
    } rows[] = {{0, 2728, 0},   {0, 2728, 40},   {100, 2728, 168}, {0, 3000, 2992},
                {2990, 500, 0}, {0, 2728, 2996}, {0, 2728, 4088},  {0, 0, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " " << row.length << " " << row.first);
        double sums[kLagBlock];
        LagProducts(curve, row.start, row.length, row.first, sums);
        for (int l = 0; l < kLagBlock; ++l) {
            const int64_t lag = row.first + l;
            const int64_t count = std::min<int64_t>(row.length, 3000 - row.start - lag);
            double expected = 0.0;
            for (int64_t i = 0; i < count; ++i)
                expected += static_cast<double>(curve[row.start + i]) * curve[row.start + i + lag];
            EXPECT_EQ(std::bit_cast<uint64_t>(sums[l]), std::bit_cast<uint64_t>(expected))
                << "lag " << lag;
        }
    }
}
