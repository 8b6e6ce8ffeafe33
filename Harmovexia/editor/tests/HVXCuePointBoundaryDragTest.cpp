/*
 * Pins down which beat a dragged cue-point boundary lands on and which beat lists may be snapped
 * to at all. The first test feeds times and bounds to the snapping function, the second feeds
 * damaged lists to the function that prepares them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Harmovexia/editor/HVXCuePointBoundaryDrag.h"
#include "analysis/HVXBeats.h"

namespace {

using namespace HVXCuePointBoundaryDrag;

TEST(HVXCuePointBoundaryDrag, SnapsToTheNearestBeatWithinTheBounds) {
    const auto beats = HVXBeats::beatsWithBeatTimes({1, 2, 3, 4, 5, 6, 7, 8});
    // Stands for no upper bound, so those rows test the minimum and the nearest beat alone.
    const double none = std::numeric_limits<double>::max();
    const struct {
        double time, minimum, maximum, expected;
    } rows[] = {
        {3.4, 0, none, 3}, {3.6, 0, none, 4}, {3.4, 5, none, 5},
        {7.6, 0, 6.5, 6},  {3.4, 6, 2, 3},  // bounds crossed: the nearest beat
        {0.2, 0, none, 1},                  // never before the first beat
        {9.9, 0, none, 8},                  // nor after the last
        {9.9, 9, 9.5, 8},                   // no beat inside the bounds
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(beatSnappedTime(beats.get(), 10.0, row.time, row.minimum, row.maximum),
                  row.expected);
    }
    EXPECT_EQ(beatSnappedTime(nullptr, 10.0, 3.4, 0, none), 3.4);
}

TEST(HVXCuePointBoundaryDrag, OnlyDistinctFiniteSortedBeatsSnap) {
    const double nan = std::nan("");
    const auto messy = HVXBeats::beatsWithBeatTimes({4, nan, 2, 2, 3});
    EXPECT_EQ(usableBeats(messy)->beatTimes(), (QList<double>{2, 3, 4}));
    const auto clean = HVXBeats::beatsWithBeatTimes({2, 3, 4});
    // Compares pointers: a list that is already usable comes back as the same object, not a
    // rebuilt copy.
    EXPECT_EQ(usableBeats(clean), clean);
    EXPECT_EQ(usableBeats(HVXBeats::beatsWithBeatTimes({nan})), nullptr);
    EXPECT_EQ(usableBeats(nullptr), nullptr);
}

}  // namespace
