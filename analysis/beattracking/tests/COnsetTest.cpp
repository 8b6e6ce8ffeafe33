/*
 * Tests the onset and period analysis of one frequency band. onsOnsetComp turns successive spectra
 * into onset strengths, onsOnsetProc finds the strongest period in a whole onset curve, and the
 * later calls read the beat interval, start and loop length from that state. Most curves are
 * synthetic pulses with a known period and offset, so the expected frames can be given exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/beattracking/COnset.h"

namespace {

// Smooth pulses every `period` frames from `start`: the autocorrelation has a valley between
// its peaks. Low noise gives the comb sums valleys before the pulse too.
std::vector<float> pulses(int length, int period, int start, float noiseLevel = 0.0f) {
    std::vector<float> onsets(length);
    BeatTestSignals::Noise noise(3);
    for (int i = 0; i < length; ++i) {
        // The second addition of period keeps the phase non-negative for frames before start,
        // where C++'s % gives a negative remainder.
        const int phase = ((i - start) % period + period) % period;
        const int distance = std::min(phase, period - phase);
        onsets[i] = std::exp(-distance * distance / 8.0f) + noiseLevel * (noise.next() + 1.0f);
    }
    return onsets;
}

TEST(COnset, BandLimitsAndTransformSize) {
    const float binWidth = 44100.0f / 2048.0f;
    // With bins 21.5 Hz wide, band 0 ends near 194 Hz, band 1 covers about 775 to 2196 Hz and band
    // 2 about 3983 to 15008 Hz. Index 7 gets the same limits as band 2.
    const struct {
        int band, lowest, highest;
    } rows[] = {{0, 0, 9}, {1, 36, 102}, {2, 185, 697}, {7, 185, 697}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.band);
        COnset onset(row.band, binWidth, 4, 512);
        EXPECT_EQ(onset.GetLowestBin(), row.lowest);
        EXPECT_EQ(onset.GetHighestBin(), row.highest);
    }
    EXPECT_EQ(COnset(0, binWidth, 4, 512).GetTransformSize(), 1024);
    // The size is the smallest power of two that holds twice the length: 600 needs 1200 and gets
    // 2048, and 4126 needs 8252 and gets 16384.
    EXPECT_EQ(COnset(0, binWidth, 4, 600).GetTransformSize(), 2048);
    EXPECT_EQ(COnset(0, binWidth, 4, 4126).GetTransformSize(), 16384);
}

TEST(COnset, OnsetStrengthStartsAtTheThirdFrame) {
    COnset onset(0, 44100.0f / 2048.0f, 4, 100);
    std::vector<float> quiet(1024, 0.0f), loud(1024, 1.0f);
    EXPECT_EQ(onset.onsOnsetComp(loud.data(), 1), 0.0f);
    EXPECT_EQ(onset.onsOnsetComp(loud.data(), 2), 0.0f);
    // Frames 2 and 3 back were loud: nothing new.
    EXPECT_EQ(onset.onsOnsetComp(loud.data(), 3), 0.0f);
    // The object remembers earlier spectra, so the second sequence needs a new one that has seen
    // no loud frame.
    COnset fresh(0, 44100.0f / 2048.0f, 4, 100);
    fresh.onsOnsetComp(quiet.data(), 1);
    fresh.onsOnsetComp(quiet.data(), 2);
    fresh.onsOnsetComp(loud.data(), 3);
    // Interior bins 1..8 of band 0 rose from 0 to 1 one frame back and stay up.
    EXPECT_FLOAT_EQ(fresh.onsOnsetComp(loud.data(), 4), 8.0f);
}

TEST(COnset, NoPeakLeavesNoPeriod) {
    COnset onset(0, 21.5f, 4, 400);
    std::vector<float> flat(400, 0.0f);
    EXPECT_FLOAT_EQ(onset.onsOnsetProc(flat.data()), 1.0f);
    EXPECT_EQ(onset.GetBestLag(), -1);
    EXPECT_EQ(onset.onsGetStart(flat.data()), 0);
    // With no period found, the conversion to samples must leave the -1 marker alone instead of
    // scaling it by 256.
    onset.onsGetIntersec(100000, 256);
    EXPECT_EQ(onset.onsGetBeatInterval(), -1);
}

TEST(COnset, HarmonicFamily) {
    // The family holds the lag's half and third where they divide evenly, the lag, and its
    // multiples up to four that fit the limit. For 26 that is 13, 26, 52 and 78, since 26 / 3 is
    // not whole and 104 is too long.
    const struct {
        int lag;
        std::vector<int> family;
    } rows[] = {{25, {25, 50, 75, 100}}, {26, {13, 26, 52, 78}}, {60, {20, 30, 60}}, {-1, {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lag);
        int lags[16];
        const int count = COnset::HarmonicLags(row.lag, 101, lags);
        EXPECT_EQ(std::vector<int>(lags, lags + count), row.family);
    }
}

TEST(COnset, BeatIntervalIsTheStrongestPeriod) {
    for (int period : {25, 26, 60}) {
        SCOPED_TRACE(period);
        std::vector<float> onsets = pulses(1000, period, 5);
        COnset onset(0, 21.5f, 4, 1000);
        EXPECT_GE(onset.onsOnsetProc(onsets.data()), 1.0f);
        EXPECT_EQ(onset.onsGetBeatInterval(), period);
    }
}

TEST(COnset, StartAndIntersection) {
    const int length = 2000;
    std::vector<float> onsets = pulses(length, 100, 40, 0.02f);
    COnset onset(0, 21.5f, 4, length);
    onset.onsOnsetProc(onsets.data());
    EXPECT_EQ(onset.onsGetBeatInterval(), 100);
    EXPECT_EQ(onset.onsGetStart(onsets.data()), 40);
    // A beat of 100 frames is 25600 samples, and 39 of them (998400) are the most that fit in
    // 1000000.
    EXPECT_EQ(onset.onsGetIntersec(1000000, 256), 39 * 25600);
    // onsGetIntersec also changes the stored interval from frames to samples, so the frame value
    // had to be read before it.
    EXPECT_EQ(onset.onsGetBeatInterval(), 25600);
}

}  // namespace
