/*
 * Checks the beat grid correction on beat lists and onset records whose right answer can be worked
 * out by hand. The cases start with its parts, the extension back to time zero and the score of
 * one period and phase, then run the whole correction on synthetic pulses and on input it cannot
 * use. Tracker beats go in as an AudioFileBeats, and the corrected beats, tempo and downbeat are
 * read back from a second one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/beatgrid/FixBeatGrid.h"
#include "engine/beatgrid/Hanning.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using HVX::AudioFileBeats;
using namespace HVX::tarvon;

namespace {

// Multiplying by the index instead of adding up the step keeps rounding from building along the
// list, so two calls with equal arguments can be compared exactly.
std::vector<double> Steps(double first, double step, int count) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * step);
    return beats;
}

// Counts intervals, not beats: 65 beats spanning 30 s give 60 * 64 / 30 = 128 BPM. The list needs
// at least two beats at different times.
double GridTempo(const std::vector<double>& beats) {
    return 60.0 * (beats.size() - 1) / (beats.back() - beats.front());
}

}  // namespace

TEST(FixBeatGridTest, ExtendsToTheBeginning) {
    const struct {
        // The rows pin how far before zero a beat may fall. From 0.99 s, two steps of 0.5 s reach
        // -0.01 s, which is kept; from 0.97 s they would reach -0.03 s, which is dropped, so just
        // 0.47 s is added.
        double first;
        std::vector<double> prepended;
    } rows[] = {{1.02, {0.02, 0.52}}, {0.99, {-0.01, 0.49}}, {0.97, {0.47}}, {0.3, {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        const AudioFileBeats input(Steps(row.first, 0.5, 10), 120, 30);
        AudioFileBeats output;
        ExtendBeatGridToBeginning(input, output);
        const std::vector<double>& beats = output.GetBeats();
        ASSERT_EQ(beats.size(), 10 + row.prepended.size());
        for (size_t i = 0; i < row.prepended.size(); ++i) {
            EXPECT_NEAR(beats[i], row.prepended[i], 1e-12);
        }
        // The downbeat stays on the tracker's first beat even when earlier beats have been put in
        // front of it.
        EXPECT_EQ(output.GetDownbeatTime(), row.first);
        EXPECT_EQ(output.GetOverallTempo(), 120);
    }
    // A list of four beats comes back unchanged, and passing one object as both input and output
    // is allowed.
    AudioFileBeats four(Steps(3.0, 0.5, 4), 120, 30);
    ExtendBeatGridToBeginning(four, four);
    EXPECT_EQ(four.GetBeats(), Steps(3.0, 0.5, 4));
}

TEST(FixBeatGridTest, ExtensionBelowOneHundredStepsInHalfBeats) {
    // 90 BPM: the extension steps in half beats, and an odd count keeps the off-beat positions.
    const double period = 60.0 / 90;
    AudioFileBeats output;
    // The first beat lies at 1.01 s and a half beat is 0.333 s, so the steps back land on 0.677,
    // 0.343 and 0.01 s. Rebuilt in whole beats from 0.01 s, the grid has 11 marks, the last at
    // 6.677 s.
    ExtendBeatGridToBeginning(AudioFileBeats(Steps(1.5 * period + 0.01, period, 10), 90, 30),
                              output);
    // Three half beats prepended: the rebuilt grid starts on the off-beat 0.01 s.
    ASSERT_EQ(output.GetBeats().size(), 11u);
    EXPECT_NEAR(output.GetBeats()[0], 0.01, 1e-9);
    EXPECT_NEAR(output.GetBeats()[1], 0.01 + period, 1e-9);
}

TEST(FixBeatGridTest, CalculateBeatScoreSumsSquaresNearEachBeat) {
    AlignedVector<double> values(100, 0.0);
    values[20] = 2.0;  // beat 1 of period 20, phase 0
    values[30] = 5.0;  // between beats: weight 0
    AlignedVector<double> perBeat;
    EXPECT_DOUBLE_EQ(CalculateBeatScore(values, 20.0, 0.0, 0.0, perBeat), 4.0);
    // Frame 99 gives 99 / 20 + 0.5 = 5.45, which rounds down to beat 5, hence six entries counting
    // beat 0.
    ASSERT_EQ(perBeat.size(), 6u);  // frame 99 lies in beat 5's half
    EXPECT_DOUBLE_EQ(perBeat[1], 4.0);
    // A period of 0 scores 0 rather than being divided by.
    EXPECT_EQ(CalculateBeatScore(values, 0.0, 0.0, 0.0, perBeat), 0.0);
}

TEST(FixBeatGridTest, BeatScoreSkippingZeroWeightsIsBitIdentical) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 3.0);
    // As long as the longest song's onset record, so that frames lie many beats out.
    AlignedVector<double> values(60000);
    for (double& v : values) v = value(random);
    // Periods whose window edge (period/24) falls on, just inside and just outside whole frames.
    std::vector<double> periods = {8.0,  9.7,  21.533203125, 21.6,        43.07,
                                   48.0, 72.0, 24.000000001, 23.99999999, 400.0};
    std::uniform_real_distribution<double> anyPeriod(8.0, 60.0);
    for (int i = 0; i < 6; ++i) periods.push_back(anyPeriod(random));
    for (double period : periods) {
        for (double phase : {0.0, 0.13, 0.5, 0.9921875, 1.0 / 3.0}) {
            SCOPED_TRACE(testing::Message() << period << " " << phase);
            // The reference weighs every frame in the plain way, including those whose weight is
            // zero. Comparisons are exact, so the engine must add the same products in the same
            // order: per beat first, then over the beats.
            AlignedVector<double> reference;
            const double shift = phase * period;
            for (size_t i = 0; i < values.size(); ++i) {
                const double e = (i - shift) / period + 0.5;
                const double k = std::floor(e);
                // With a phase above one half, the first frames belong to a beat before beat 0 and
                // count for nothing: at phase 0.9921875, frame 0 gives e = -0.49 and k = -1.
                if (k < 0) continue;
                if (reference.size() < k + 1) reference.resize(k + 1, 0.0);
                reference[k] += values[i] * values[i] * HVX::Hanning((e - k - 0.5) * 12 + 0.5);
            }
            double sum = 0.0;
            for (double v : reference) sum += v;
            AlignedVector<double> perBeat;
            EXPECT_EQ(CalculateBeatScore(values, period, phase, 0.0, perBeat), sum);
            EXPECT_EQ(perBeat, reference);
        }
    }
}

TEST(FixBeatGridTest, RatioTableTurnsTheEstimateIntoTheTrackerTempo) {
    const struct {
        double tracker, pulses, expected;
    } rows[] = {{128, 96, 128}, {150, 112.5, 112.5}, {90, 130, 90}, {120, 240, 120}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tracker << "/" << row.pulses);
        HVXWaveformRecordBuilder builder(70.0);
        builder.onsetFloor(0.01f).onsetPulses(row.pulses, 0.2);
        const AudioFileBeats input(Steps(0.2, 60.0 / row.tracker, 120), row.tracker, 70);
        AudioFileBeats output;
        EXPECT_TRUE(FixBeatGrid(input, output, *builder.record()));
        EXPECT_NEAR(output.GetOverallTempo(), row.expected, 0.05);
    }
}

TEST(FixBeatGridTest, FallbacksKeepTheTrackerGrid) {
    // Beats at 120 BPM from 0.3 s: the extension adds nothing, so kept beats come back as given.
    std::vector<double> tracker = Steps(0.3, 0.5, 80);
    HVXWaveformRecordBuilder pulses(45.0);
    pulses.onsetFloor(0.01f).onsetPulses(128, 0.1);

    auto noRate = pulses.features();
    noRate.sampleRate = 0.0;
    AudioFileBeats output;
    FixBeatGrid(AudioFileBeats(tracker, 120, 45), output, noRate);
    EXPECT_EQ(output.GetBeats(), tracker);

    std::vector<double> close = tracker;
    // Two beats 10 microseconds apart also make the correction give way to the tracker's list,
    // although the record holds clear pulses at 128 BPM.
    close[40] = close[39] + 0.00001;
    FixBeatGrid(AudioFileBeats(close, 120, 45), output, pulses.features());
    EXPECT_EQ(output.GetBeats(), close);

    // Neither tempo usable: 128 BPM laid at the tracker's first beat (0.3 s rounds to the grid
    // beat at 0.46875 s, then extended to 0), tempo 0.
    FixBeatGrid(AudioFileBeats(Steps(0.3, 0.6, 40), 0, 30), output,
                HVXWaveformRecordBuilder(30.0).features());
    EXPECT_EQ(output.GetOverallTempo(), 0.0);
    ASSERT_GT(output.GetBeats().size(), 40u);
    EXPECT_NEAR(output.GetBeats()[0], 0.0, 1e-12);
    EXPECT_NEAR(output.GetBeats()[1] - output.GetBeats()[0], 0.46875, 1e-12);
    EXPECT_NEAR(GridTempo(output.GetBeats()), 128.0, 1e-6);
}

// The number is pinned here, so raising it in the engine needs the same edit in this test.
TEST(FixBeatGridTest, Version) { EXPECT_EQ(GetFixBeatGridVersion(), 4); }
