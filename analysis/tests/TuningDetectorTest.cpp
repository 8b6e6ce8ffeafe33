/*
 * Checks how TuningDetector turns the sinusoids of successive frames into a curve of tuning
 * deviations in semitones. AddPitches is called once per frame and fills a 16-bin histogram for
 * it; Finish then fits the curve, which GetCurve returns with one value per frame. The first tests
 * feed synthetic notes with a known deviation and compare the curve with it. The last one
 * recomputes the region score and the parameter search by hand and demands identical results.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/TuningDetector.h"

namespace {

// Width of one FFT bin, about 10.77 Hz. Frequencies are handed over in bins, so A440 becomes
// roughly 40.87.
constexpr float kBinHz = float(44100.0 / 4096.0);

// One frame's sinusoids: the given semitones above A440, all shifted by deviation semitones.
std::vector<SineWave> frame(std::initializer_list<int> semitones, double deviation) {
    std::vector<SineWave> sines;
    for (int s : semitones) {
        const double hz = 440.0 * std::pow(2.0, (s + deviation) / 12.0);
        sines.push_back({float(hz / kBinHz), 100.0f});
    }
    return sines;
}

TEST(TuningDetector, HistogramOfA440) {
    TuningDetector detector;
    detector.AddPitches(frame({0}, 0.0), kBinHz);
    // A frame without sines still takes its place, with an all-zero histogram, so that frame
    // numbers stay in step with the audio.
    detector.AddPitches({}, kBinHz);
    const float* h = detector.GetHistogram(0);
    for (int r = 0; r < 16; ++r) {
        SCOPED_TRACE(r);
        // The histogram is circular: bins 10 to 15 lie 6 to 1 steps below bin 0. An in-tune note
        // thus peaks at bin 0, reaches six bins to either side and leaves only 7, 8 and 9 empty.
        EXPECT_EQ(h[r] > 0.0f, r <= 6 || r >= 10);
        EXPECT_LE(h[r], h[0]);
        EXPECT_EQ(detector.GetHistogram(1)[r], 0.0f);
    }
}

TEST(TuningDetector, FittedCurves) {
    struct Row {
        const char* name;
        double deviation;
    };
    const Row rows[] = {{"in tune", 0.0}, {"quarter semitone sharp", 0.25}, {"0.2 flat", -0.2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TuningDetector detector;
        for (int f = 0; f < 80; ++f) {
            // The notes differ by whole semitones, so they all share one deviation and support the
            // same curve.
            detector.AddPitches(frame({-12, -5, 0, 4, 7}, row.deviation), kBinHz);
        }
        detector.Finish();
        ASSERT_EQ(detector.GetCurve().size(), 80u);
        // The first 16 values are not held to the tolerance.
        for (size_t f = 16; f < 80; ++f) {
            EXPECT_NEAR(detector.GetCurve()[f], row.deviation, 0.03) << f;
        }
    }
}

TEST(TuningDetector, DriftAcrossASemitoneBoundaryStaysContinuous) {
    TuningDetector detector;
    const int frames = 240;
    for (int f = 0; f < frames; ++f) {
        // The deviation climbs from 0.3 to 0.7 in steps of about 0.0017. A curve folded back into
        // half a semitone either side would jump by nearly 1 at 0.5, which the limit of 0.1
        // between neighbours rules out.
        detector.AddPitches(frame({-12, 0, 7}, 0.3 + 0.4 * f / (frames - 1)), kBinHz);
    }
    detector.Finish();
    const std::vector<double>& curve = detector.GetCurve();
    bool throughHalf = false;
    for (size_t f = 1; f < curve.size(); ++f) {
        EXPECT_LT(std::fabs(curve[f] - curve[f - 1]), 0.1) << f;
        throughHalf = throughHalf || std::fabs(curve[f] - 0.5) < 0.03;
    }
    EXPECT_TRUE(throughHalf);
    // The end must read 0.7 and not its equivalent -0.3 relative to the next semitone.
    EXPECT_NEAR(curve.back(), 0.7, 0.06);
}

TEST(TuningDetector, ShortAndEmptyStreams) {
    TuningDetector empty;
    empty.Finish();
    EXPECT_TRUE(empty.GetCurve().empty());

    TuningDetector shortStream;
    // Five frames are fewer than the 16 left unchecked in the longer streams, yet the curve must
    // still have one value per frame.
    for (int f = 0; f < 5; ++f) {
        shortStream.AddPitches(frame({0}, 0.1), kBinHz);
    }
    shortStream.Finish();
    ASSERT_EQ(shortStream.GetCurve().size(), 5u);
    EXPECT_NEAR(shortStream.GetCurve()[0], 0.1, 0.05);
}

}  // namespace

TEST(TuningDetector, RegionScoresSumTheirFramesInOrder) {
    TuningDetector detector;
    for (int u = 0; u < 40; ++u)
        detector.AddPitches(frame({0, 3, 7 + u % 5}, 0.03 * u - 0.4), kBinHz);
    // The region score spelt out: each frame's weight times its histogram read on the curve.
    const auto expected = [&](int start, double p0, double p1, double p2) {
        double score = 0.0;
        for (int i = -16; i <= 16; ++i) {
            // x runs from -1 to 1 over the 33 frames, so p2 is the deviation at the centre frame
            // and p1 and p0 add slope and bend.
            const double x = double(i) / 16;
            // Dividing by 17 instead of 16 keeps the argument between about 0.03 and 0.97, short
            // of both ends of the window.
            const float weight = TuningDetector::Hanning(float(0.5 * i / 17 + 0.5));
            score += weight * detector.CalculateScoreSlice(start + i, p0 * x * x + p1 * x + p2);
        }
        return score;
    };
    struct Row {
        const char* name;
        int start;
        double p0, p1, p2;
    } rows[] = {{"inside", 20, 0.03, -0.2, 0.31},    {"first frames", 3, -0.01, 0.4, -2.7},
                {"last frames", 35, 0.0, 0.0, 0.0},  {"past the end", 60, 0.1, 0.1, 0.1},
                {"far off", 20, 0.0, 0.0, 1e14},     {"beyond reading", 20, 0.0, 0.0, 1e16},
                {"not a number", 20, 0.0, 0.0, NAN}, {"negative whole", 20, 0.0, -1.0, -3.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double score = detector.CalculateScoreRegion(row.start, 16, row.p0, row.p1, row.p2);
        const double wanted = expected(row.start, row.p0, row.p1, row.p2);
        // Comparing the bytes makes this stricter than ==: the order of the additions and the
        // float weight matter, and a NaN equals a NaN of the same bits.
        EXPECT_EQ(std::memcmp(&score, &wanted, sizeof score), 0) << score << " " << wanted;
    }
    // Candidates scored together choose as one by one.
    std::array<double, 3> together = {0.01, 0.1, 0.2};
    // The array is both the centre of the search and its result. Each range is divided by its step
    // count, so 0.05, 0.4 and 0.2 over 2 steps give the increments 0.025, 0.2 and 0.1 used below,
    // for 5 x 5 x 5 = 125 candidates.
    detector.TryParameters(20, 16, together, 0.05, 2, 0.4, 2, 0.2, 2);
    std::array<double, 3> alone = {0.01, 0.1, 0.2};
    double best = -1e9;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            for (int k = -2; k <= 2; ++k) {
                const std::array<double, 3> p = {0.01 + i * 0.025, 0.1 + j * 0.2, 0.2 + k * 0.1};
                const double score = expected(20, p[0], p[1], p[2]);
                // The strict comparison keeps the first of equally good candidates, so the nesting
                // order of the loops decides ties.
                if (score > best) {
                    best = score;
                    alone = p;
                }
            }
        }
    }
    EXPECT_EQ(together, alone);
}
