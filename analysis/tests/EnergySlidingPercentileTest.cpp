/*
 * Checks EnergySlidingPercentile against a plain reference that copies and sorts a fresh window
 * for each entry. Seeded random values go through both, and the results are compared as raw bits,
 * so even a rounding difference fails. The reference takes its percentile from LookupValue, so the
 * test covers which values fall into a window and not the percentile formula itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/EnergySlidingPercentile.h"

namespace {

// Every window sorted afresh: what the sliding percentile must give, bit for bit.
std::vector<float> sortedEveryWindow(const std::vector<float>& values, int maxWidth,
                                     double fraction) {
    const int count = int(values.size());
    std::vector<float> out(values.size());
    for (int t = 0; t < count; ++t) {
        // The window is centred and odd, and shrinks near both ends to stay inside the data. With
        // count 8 and maxWidth 20, t = 2 gives min(3, 20, 6) = 3, so half is 1 and the window
        // holds entries 1 to 3. Half rounds down, so a maxWidth of 20 uses at most 19 entries.
        const int half = (std::min({t + 1, maxWidth, count - t}) - 1) / 2;
        std::vector<float> window(values.begin() + t - half, values.begin() + t + half + 1);
        std::sort(window.begin(), window.end());
        out[t] = float(LookupValue(window.data(), int(window.size()), fraction));
    }
    return out;
}

TEST(EnergySlidingPercentile, EqualsSortingEveryWindow) {
    struct Case {
        int count;
        int maxWidth;
        double fraction;
        int distinctValues;  // few distinct values give many ties
    };
    const Case cases[] = {
        {1025, 20, 0.3, 1000000}, {1025, 20, 0.3, 3},       {300, 14, 0.4, 1000000},
        {300, 14, 0.4, 2},        {57, 20, 0.3, 1000000},   {8, 20, 0.3, 100},
        {1, 20, 0.3, 100},        {0, 20, 0.3, 100},        {200, 1, 0.5, 100},
        {200, 2, 0.0, 100},       {200, 40, 1.0, 100},      {200, 9, 0.99, 5},
        {333, 33, 0.5, 1000000},  {2000, 20, 0.9, 1000000}, {1025, 8, 0.5, 1000000},
        {500, 6, 0.3, 4},         {97, 20, 0.3, 1000000},   {90, 33, 0.2, 1000000},
    };
    // One generator runs through the whole table, so adding or moving a case changes the values
    // drawn for the later ones.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "count " << c.count << ", width " << c.maxWidth << ", fraction "
                     << c.fraction << ", distinct " << c.distinctValues);
        std::uniform_int_distribution<int> pick(0, c.distinctValues - 1);
        std::vector<float> values(size_t(c.count));
        for (float& value : values) value = float(pick(random)) * 0.37f - 5.0f;
        std::vector<float> out(values.size(), -1.0f);
        std::vector<float> scratch;
        EnergySlidingPercentile(values.data(), c.count, c.maxWidth, c.fraction, out.data(),
                                scratch);
        const std::vector<float> expected = sortedEveryWindow(values, c.maxWidth, c.fraction);
        for (int t = 0; t < c.count; ++t) {
            ASSERT_EQ(std::memcmp(&out[t], &expected[t], sizeof(float)), 0)
                << "entry " << t << ": " << out[t] << " instead of " << expected[t];
        }
    }
}

}  // namespace
