/*
 * Checks the zoom arithmetic as pure functions, without a view. Song duration gives the maximum
 * width, a requested width is snapped and limited between the visible and maximum widths, and the
 * result gives the scale. Zero and NaN inputs are included because an editor without a song has no
 * usable duration. The wheel accumulator is the one part with state, so the order of its calls
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Harmovexia/editor/HVXEditorZoom.h"

namespace Zoom = HVXEditorZoom;

TEST(HVXEditorZoom, MaximumWidthIs95PointsPerSecondRounded) {
    // 300 s at 95 points per second are 28500 points; no duration or NaN gives 0, which the width
    // rules below also have to take.
    EXPECT_FLOAT_EQ(Zoom::maxZoomWidth(300.0), 28500.0f);
    EXPECT_FLOAT_EQ(Zoom::maxZoomWidth(1020.0), 96900.0f);
    EXPECT_FLOAT_EQ(Zoom::maxZoomWidth(0.01), 1.0f) << "0.95 rounds half away from zero";
    EXPECT_FLOAT_EQ(Zoom::maxZoomWidth(0.0), 0.0f);
    EXPECT_FLOAT_EQ(Zoom::maxZoomWidth(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST(HVXEditorZoom, RequestedWidthsSnapAndRound) {
    struct Row {
        double requested, visible, maximum, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Five percent of 1000 puts the lower snap limit at 1050, between the first two rows. Five
    // percent of 28500 is 1425, so the upper limit of 27075 lies between the next two.
    const Row rows[] = {
        {1040, 1000, 28500, 1000},    // within 5 % above the visible width
        {1060, 1000, 28500, 1060},    // past it
        {27200, 1000, 28500, 28500},  // within 5 % below the maximum
        {27000, 1000, 28500, 27000},
        {500, 1000, 28500, 1000},     // never narrower than the visible area
        {1020, 1000, 1030, 1000},     // both snaps apply: the visible width wins
        {2000.5, 1000, 28500, 2001},  // halves away from zero
        {0, 1000, 0, 1000},           // no duration: the visible width
        {nan, 1000, 0, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.requested << " in " << row.visible << " max " << row.maximum);
        EXPECT_DOUBLE_EQ(Zoom::widthForRequest(row.requested, row.visible, row.maximum),
                         row.expected);
    }
}

TEST(HVXEditorZoom, ScaleAndFactorsNeverDivideByZero) {
    EXPECT_DOUBLE_EQ(Zoom::pointsPerSecondForWidth(28500, 300), 95.0);
    // Without a duration the width comes back unchanged, as if the song lasted one second.
    EXPECT_DOUBLE_EQ(Zoom::pointsPerSecondForWidth(1000, 0), 1000.0);
    EXPECT_DOUBLE_EQ(Zoom::pointsPerSecondForWidth(1000, std::nan("")), 1000.0);
    EXPECT_DOUBLE_EQ(Zoom::widthForFactor(2000, 1.25, 1000, 28500), 2500);
    EXPECT_DOUBLE_EQ(Zoom::widthForFactor(2000, 0.0, 1000, 28500), 1000);
    EXPECT_DOUBLE_EQ(Zoom::widthForFactor(27000, 2.0, 1000, 28500), 28500);
    EXPECT_FLOAT_EQ(Zoom::pinchFactor(-0.8), 0.0f);
    EXPECT_FLOAT_EQ(Zoom::pinchFactor(-1.0), 0.0f);
    // Fits 1 + 1.3 × 0.5. The same rule gives -0.04 for -0.8, which is held at 0.
    EXPECT_FLOAT_EQ(Zoom::pinchFactor(0.5), 1.65f);
    // 150 s is 20 s past the anchor, or 200 points at scale 10. At scale 20 those 200 points cover
    // 10 s, hence 140.
    EXPECT_DOUBLE_EQ(Zoom::timeKeptAt(150, 130, 10, 20), 140) << "130 s stays in place";
    EXPECT_DOUBLE_EQ(Zoom::timeKeptAt(150, 130, 0, 20), 150) << "before the first zoom";
}

TEST(HVXEditorZoom, ZoomFlagsNeedASong) {
    EXPECT_FALSE(Zoom::canZoomIn(false, 1000, 28500));
    EXPECT_TRUE(Zoom::canZoomIn(true, 1000, 28500));
    EXPECT_FALSE(Zoom::canZoomIn(true, 28500, 28500));
    EXPECT_FALSE(Zoom::canZoomOut(true, 1000, 1000));
    // One point above the visible width is enough to zoom out.
    EXPECT_TRUE(Zoom::canZoomOut(true, 1001, 1000));
    EXPECT_FALSE(Zoom::canZoomOut(false, 2000, 1000));
}

TEST(HVXEditorZoom, WheelZoomsOneStepPerEventPastTheDeadZone) {
    Zoom::WheelAccumulator wheel;
    EXPECT_FALSE(wheel.add(0.0005));
    EXPECT_DOUBLE_EQ(wheel.sum(), 0.0005) << "the motion waits for the next event";
    // The sum of 0.0011 leaves the dead zone, and the step empties it, so no remainder carries
    // over.
    EXPECT_EQ(wheel.add(0.0006), Zoom::kWheelZoomOut);
    EXPECT_DOUBLE_EQ(wheel.sum(), 0.0);
    EXPECT_EQ(wheel.add(-250.0), Zoom::kWheelZoomIn) << "huge deltas are one step";
    EXPECT_EQ(wheel.add(0.125), Zoom::kWheelZoomOut) << "a high-resolution fraction";
    EXPECT_FALSE(wheel.add(std::numeric_limits<double>::infinity()));
    EXPECT_DOUBLE_EQ(wheel.sum(), 0.0);
}
