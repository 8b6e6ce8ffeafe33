/*
 * Checks VolumeHistogramMultipleLimiters, which keeps its own volume histogram and, once limiters
 * are enabled, nine more that measure the same samples at different limiter gains. Sample pairs
 * enter through AddHist, and GetLimiterGainPrediction uses the measured volumes to estimate the
 * gain that reaches a target. Limiters have to be enabled before the audio is fed, as they do not
 * see earlier samples. The interpolation behind the gain curve is tested separately on a handmade
 * curve.
 */
#include <cmath>

#include "analysis/VolumeHistogramMultipleLimiters.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

void FeedSine(VolumeHistogramMultipleLimiters& histograms, float amplitude, int frames) {
    for (int i = 0; i < frames; ++i) {
        // At 441 Hz a period is exactly 100 samples, and the phase starts again at zero with each
        // call.
        const float v = amplitude * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / 44100));
        histograms.AddHist(v, v);
    }
}

uint64_t Total(const VolumeHistogram& histogram) {
    uint64_t total = 0;
    for (int k = 0; k < histogram.GetSize(); ++k) total += histogram.GetValue(k);
    return total;
}

}  // namespace

TEST(VolumeHistogramMultipleLimiters, LimitersAreBuiltOnceAndSeeLaterSamples) {
    VolumeHistogramMultipleLimiters histograms;
    EXPECT_EQ(histograms.GetLimiterGainPrediction(-10), 0.0);
    FeedSine(histograms, 0.1f, 1000);
    histograms.SetEnableLimiters(true);
    // The repeated call must neither rebuild nor append: there have to be nine limiters
    // afterwards, not 18.
    histograms.SetEnableLimiters(true);
    ASSERT_EQ(histograms.limiterHistograms().size(), 9u);
    const double gains[] = {3, 6, 9, 12, 15, 18, 21, 27, 50};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(histograms.limiterHistograms()[i].GetGain(), gains[i]);
    FeedSine(histograms, 0.1f, 500);
    uint64_t base = 0;
    for (int k = 0; k < histograms.GetSize(); ++k) base += histograms.GetValue(k);
    // 1000 pairs before and 500 after enabling make 1500 pairs, or 3000 values.
    EXPECT_EQ(base, 3000u);  // two magnitudes per pair
    for (const VolumeHistogram& limiter : histograms.limiterHistograms()) {
        // Only the 500 pairs fed after enabling arrive here, as two values each.
        EXPECT_EQ(Total(limiter), 1000u);
    }
    histograms.SetEnableLimiters(false);
    EXPECT_TRUE(histograms.limiterHistograms().empty());
    // Without limiters there is nothing to predict from, so the answer is 0 whatever the target.
    EXPECT_EQ(histograms.GetLimiterGainPrediction(-10), 0.0);
}

TEST(VolumeHistogramMultipleLimiters, PredictsTheGainForATarget) {
    VolumeHistogramMultipleLimiters histograms;
    histograms.SetEnableLimiters(true);
    // Drums keep getting louder as the limiter flattens their peaks.
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.amplitude = 0.05;
    const std::vector<float> pcm = HVXSynthesize(drums);
    // The samples are interleaved stereo, so the loop steps by pairs, and the i + 1 check stops it
    // before an incomplete one.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) histograms.AddHist(pcm[i], pcm[i + 1]);
    // The reference for the targets below. Asking for 4 dB less than this needs no limiting, so
    // the gain is simply -4.
    const double unprocessed = histograms.GetVolume(0);
    // Already louder than the target: a plain cut.
    EXPECT_NEAR(histograms.GetLimiterGainPrediction(unprocessed - 4), -4.0, 1e-9);
    // A reachable target: the prediction lies between the two limited gains that measure either
    // side of it.
    const double target = unprocessed + 12;
    double below = 0;
    double above = 50;
    for (const VolumeHistogram& limiter : histograms.limiterHistograms()) {
        // The gains are in ascending order, so below ends as the largest gain that still misses
        // the target, while above is the smallest one that meets it.
        if (limiter.GetVolume(0) < target) below = limiter.GetGain();
        if (limiter.GetVolume(0) >= target && limiter.GetGain() < above) above = limiter.GetGain();
    }
    ASSERT_LT(below, above);
    const double gain = histograms.GetLimiterGainPrediction(target);
    EXPECT_GE(gain, below);
    EXPECT_LE(gain, above);
    // Unreachable: the largest gain searched, or close to it.
    EXPECT_GE(histograms.GetLimiterGainPrediction(20), 49.0);
}

TEST(VolumeHistogramMultipleLimiters, InterpolationFillsMidpointsBetweenNeighbours) {
    VolumeGainCurve curve;
    const double gains[] = {0, 3, 6, 9, 12, 15, 18, 21, 27, 50};
    const double levels[] = {-30, -27, -24, -21.5, -19, -17, -16, -15.5, -15, -14.9};
    for (int i = 0; i < 10; ++i) curve.emplace_back(gains[i], levels[i]);
    VolumeGainCurve fine = curve;
    for (int round = 0; round < 4; ++round) {
        const VolumeGainCurve coarse = fine;
        // A round puts one new point into each gap, so n points become 2n - 1: 10, 19, 37, 73 and
        // finally 145.
        fine = Interpolate(coarse);
        ASSERT_EQ(fine.size(), 2 * coarse.size() - 1);
        // Odd indices are the new points and even ones the old: fine[2] is coarse[1]. The bounds
        // on the levels hold as checked only because the input levels never fall.
        for (size_t i = 1; i + 1 < fine.size(); i += 2) {
            EXPECT_EQ(fine[i - 1], coarse[i / 2]);
            EXPECT_DOUBLE_EQ(fine[i].first, (fine[i - 1].first + fine[i + 1].first) / 2);
            EXPECT_GE(fine[i].second, fine[i - 1].second);
            EXPECT_LE(fine[i].second, fine[i + 1].second);
        }
    }
    EXPECT_EQ(fine.size(), 145u);

    struct Row {
        double gain;
        double expected;
    } rows[] = {{1.5, -28.5}, {-3, -33}, {30, -15 + 0.1 * 3 / 23}, {60, -14.9 + 0.1 * 10 / 23}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gain);
        EXPECT_NEAR(VolumeHistogramMultipleLimiters::GetRmsForGain(curve, row.gain), row.expected,
                    1e-9);
    }
}
