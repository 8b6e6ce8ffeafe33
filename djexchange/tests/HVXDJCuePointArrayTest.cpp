/*
 * Checks the two functions that reshape a cue list, one snapping cues to beat times and one
 * sorting them by time. Both are also fed a time that is not a number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "djexchange/HVXDJCuePointArray.h"

using namespace HVXDJ;

TEST(HVXDJCuePointArrayTest, SnapsToTheNearestBeatScanningFromTheFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<double> beats;
        double time;
        double expected;
    };
    // In the row with beats 1, 5 and 2, beat 5 is 3 away from time 2 and beat 1 only 1 away, so
    // the scan ends there and never reaches the exact match.
    const Row rows[] = {
        {"one beat", {2}, 9, 2},
        {"midway goes to the earlier beat", {10, 10.5}, 10.25, 10},
        {"before the first beat", {1, 2, 3}, -1, 1},
        {"after the last beat", {1, 2, 3}, 7, 3},
        {"nearest inside", {1, 2, 3}, 2.4, 2},
        {"the scan stops at the first beat not nearer", {1, 5, 2}, 2, 1},
        {"not a number keeps its time", {1, 2}, nan, nan},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<HVXTagCuePoint> adjusted =
            cuePointsAdjustedToBeatTimes({{row.time, "Cue"}}, row.beats);
        ASSERT_EQ(adjusted.size(), 1);
        EXPECT_EQ(adjusted[0].name(), "Cue");
        // NaN is unequal even to itself, so an equality check could not pass here.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(adjusted[0].time()));
        } else {
            EXPECT_DOUBLE_EQ(adjusted[0].time(), row.expected);
        }
    }
    // Without beats the list comes back as it was, its order included: 3.3 stays ahead of 1.1.
    const QList<HVXTagCuePoint> unsnapped{{3.3, "A"}, {1.1, "B"}};
    EXPECT_EQ(cuePointsAdjustedToBeatTimes(unsnapped, {}), unsnapped);
}

TEST(HVXDJCuePointArrayTest, SortsByTimeKeepingTiesAndPuttingNaNLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<HVXTagCuePoint> sorted =
        sortedCuePoints({{3, "C"}, {nan, "N"}, {1, "A"}, {3, "D"}, {-2, "Z"}});
    QStringList names;
    for (const HVXTagCuePoint& cue : sorted) names.append(cue.name());
    EXPECT_EQ(names, QStringList({"Z", "A", "C", "D", "N"}));
    EXPECT_TRUE(sortedCuePoints({}).isEmpty());
}
