/*
 * Checks the tempo estimate made from an onset envelope, and the two interpolating readers of
 * autocorrelation and table values. Synthetic records supply pulses of known tempo, while the
 * readers are compared with values worked out by hand.
 */
#include <gtest/gtest.h>

#include "engine/beatgrid/OnsetTempo.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using namespace HVX::tarvon;

TEST(OnsetTempoTest, FindsPulseTempoWithoutOctaveErrors) {
    // The tolerance of 0.01 BPM also rules out half and double tempo, such as 60 or 240 for 120.
    for (double bpm : {85.0, 95.0, 120.0, 128.0, 174.0}) {
        SCOPED_TRACE(bpm);
        HVXWaveformRecordBuilder builder(40.0);
        builder.onsetFloor(0.01f).onsetPulses(bpm, 0.2);
        EXPECT_NEAR(EstimateOnsetTempo(builder.features()), bpm, 0.01);
    }
}

TEST(OnsetTempoTest, EmptyAndSilentOnsets) {
    WaveformFeatures empty;
    // Features without content give -1, whereas a silent record or a hop size of 1 gives 0.
    EXPECT_EQ(EstimateOnsetTempo(empty), -1.0);
    EXPECT_EQ(EstimateOnsetTempo(*HVXWaveformRecordBuilder(30.0).record()), 0.0);
    auto noHop = HVXWaveformRecordBuilder(30.0).onsetPulses(120, 0.2).features();
    noHop.hopSize = 1;
    EXPECT_EQ(EstimateOnsetTempo(noHop), 0.0);
}

TEST(OnsetTempoTest, ReadAutoCorrelationMirrorsNegativeLags) {
    const AlignedVector<float> ac = {4.0f, 3.0f, 1.0f, 0.5f, 0.25f, 0.0f};
    // lag -0.5: t = 0.5 over ac[2], ac[1], ac[0], ac[1]
    const double t = 0.5;
    // The four cubic weights at t = 0.5 are -0.0625, 0.5625, 0.5625 and -0.0625, which gives
    // 3.6875.
    const double expected =
        1.0 * (-0.5 * t + t * t - 0.5 * t * t * t) + 3.0 * (1 - 2.5 * t * t + 1.5 * t * t * t) +
        4.0 * (0.5 * t + 2 * t * t - 1.5 * t * t * t) + 3.0 * (-0.5 * t * t + 0.5 * t * t * t);
    EXPECT_DOUBLE_EQ(ReadAutoCorrelation(ac, -0.5), expected);
    EXPECT_DOUBLE_EQ(ReadAutoCorrelation(ac, 2.0), 1.0);
    // Lag 4 gives 0 and not the stored 0.25: the cubic also needs two values after it, and only
    // one is there.
    EXPECT_EQ(ReadAutoCorrelation(ac, 4.0), 0.0);
    EXPECT_EQ(ReadAutoCorrelation(ac, -1.5), 0.0);
    EXPECT_EQ(ReadAutoCorrelation(ac, std::nan("")), 0.0);
    EXPECT_EQ(ReadAutoCorrelation(AlignedVector<float>{1, 2, 3}, 0.5), 0.0);
}

// A position from 0 to 1 spans the table, so 0.4 of four steps is index 1.6, and positions outside
// are clamped to the ends.
TEST(OnsetTempoTest, LookupValueInterpolates) {
    const AlignedVector<float> table = {1, 2, 4, 8, 16};
    EXPECT_FLOAT_EQ(LookupValue(table, 0.4), 2.0 + 2.0 * 0.6);  // index 1.6
    EXPECT_EQ(LookupValue(table, -1.0), 1.0);
    EXPECT_EQ(LookupValue(table, 2.0), 16.0);
    EXPECT_EQ(LookupValue(AlignedVector<float>{}, 0.5), 0.0);
    EXPECT_EQ(LookupValue(AlignedVector<float>{7}, 0.5), 7.0);
}
