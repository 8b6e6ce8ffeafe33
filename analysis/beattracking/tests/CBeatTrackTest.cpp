/*
 * Drives the beat tracker directly on hand-made onsets at 44100 Hz, without audio. Onsets go into
 * one store, the tracker keeps seven tempo hypotheses over them, and its full passes write beats
 * into a second store. The tests follow that path from the first hypotheses through matching and
 * the choice of an anchor to the finished marks. Index 2 of the grid is the base period, half a
 * beat long, and the other periods are multiples of it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analysis/beattracking/CBeatTrack.h"

namespace {

// The stores are declared before the tracker because it is constructed with their addresses and
// reads onsets added later; members are built in this order and destroyed in reverse.
struct Fixture {
    CBeatMarks onsets;
    CBeatMarks beats;
    CBeatTrack tracker;
    explicit Fixture(float tempo) : tracker(&onsets, &beats, tempo, 44100) {}
    void evenOnsets(int count, int spacing, float energy = 0.5f) {
        for (int i = 0; i < count; ++i) onsets.AddMark(1000 + i * spacing, energy);
    }
    const stBeatGrid* grid() {
        stBeatGrid* g = nullptr;
        float exponent = 0.0f;
        EXPECT_EQ(tracker.GetState(g, exponent), 7);
        return g;
    }
};

TEST(CBeatTrack, InitialHypothesesFromTheTempo) {
    Fixture f(120.0f);
    f.evenOnsets(10, 11025);
    f.tracker.PreProcessData();
    // A beat at 120 BPM is 22050 samples, so the base period is 11025; the rest are 4, 2, 0.5, 6,
    // 3 and 1.5 times that.
    const float periods[7] = {44100, 22050, 11025, 5512.5f, 66150, 33075, 16537.5f};
    const stBeatGrid* grid = f.grid();
    for (int j = 0; j < 7; ++j) {
        SCOPED_TRACE(j);
        EXPECT_FLOAT_EQ(grid[j].fPeriod, periods[j]);
        EXPECT_FLOAT_EQ(grid[j].fBeatPos, 1000.0f);
        EXPECT_FLOAT_EQ(grid[j].fScore, 0.4f);
    }
}

TEST(CBeatTrack, InitialPeriodFromTheFirstOnsets) {
    // 0.1 s apart: 300 BPM is too fast, so the second interval is added (150 BPM).
    Fixture f(0.0f);
    f.evenOnsets(10, 4410);
    f.tracker.PreProcessData();
    // The period is half a beat: 8820 samples are 0.2 s, so a beat lasts 0.4 s, which is 150 BPM.
    EXPECT_FLOAT_EQ(f.grid()[2].fPeriod, 8820.0f);
    EXPECT_FLOAT_EQ(f.grid()[2].fTempo, 150.0f);
    // Coincident onsets give no interval; the tracker still starts.
    Fixture same(0.0f);
    for (int i = 0; i < 8; ++i) same.onsets.AddMark(500, 1.0f);
    same.tracker.PreProcessData();
    EXPECT_GT(same.grid()[2].fPeriod, 0.0f);
    EXPECT_EQ(same.tracker.PreProcessData(), -1);
}

TEST(CBeatTrack, MatchValuesAndTies) {
    Fixture f(0.0f);
    f.evenOnsets(11, 1000, 0.6f);  // onsets at 1000 ... 11000
    f.tracker.SetUseEnergyRatio(0.5f);
    stBeatGrid grid[7] = {};
    for (int j = 0; j < 7; ++j) {
        grid[j] = {0, 0.0f, 1000.0f, 90000.0f, 1.0f, 1.0f, 120.0f, 0.0f, 0.0f};
    }
    grid[1].fNextPos = 6000.0f;  // exactly on onset 5
    grid[3].fNextPos = 6000.0f;  // the same: a tie
    float best = 0.0f, dev = 0.0f, adev = 0.0f;
    // The starting values differ from the expected 1 and 5, so a search that sets nothing would
    // fail the test.
    int bestIndex = 4, bestOnset = -1;
    f.tracker.Reset(0.0f, 1.0f, grid, 1.0f, 1000);
    f.tracker.FindBest(grid, 0, best, dev, adev, bestIndex, bestOnset);
    // Energy and closeness weigh half each: 0.6 * 0.5 plus a perfect position's 0.5 gives 0.8.
    // Hypothesis 3 scores the same, and the lower index wins.
    EXPECT_FLOAT_EQ(grid[1].fMatch, 0.6f * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(grid[3].fMatch, grid[1].fMatch);
    EXPECT_EQ(bestIndex, 1);
    EXPECT_EQ(bestOnset, 5);
    EXPECT_FLOAT_EQ(dev, 0.0f);
    // An onset a whole period of the hypothesis away matches nothing.
    grid[6].fNextPos = 8500.0f;
    grid[6].fPeriod = 500.0f;
    f.tracker.FindBest(grid, 0, best, dev, adev, bestIndex, bestOnset);
    EXPECT_EQ(grid[6].fMatch, 0.0f);
}

TEST(CBeatTrack, OnsetOffsetFindsTheStrongestPhase) {
    Fixture f(120.0f);
    // Every fourth mark from index 1 is strong, so a cycle of four has phase 1.
    for (int i = 0; i < 16; ++i) f.beats.AddMark(i * 11025, i % 4 == 1 ? 0.9f : 0.2f, 120.0f, 0.8f);
    EXPECT_EQ(f.tracker.GetOnsetOffset(4), 1);
    EXPECT_EQ(f.tracker.GetOnsetOffset(0), 0);
    EXPECT_EQ(f.tracker.GetOnsetOffset(-2), 0);
    Fixture empty(120.0f);
    EXPECT_EQ(empty.tracker.GetOnsetOffset(4), 0);
}

// With 100 onsets the candidates are indices 5 to 24. A strongest onset at 4 or 25 is ignored, and
// onset 5 wins with its energy of 0.3 over the 0.1 of the others.
TEST(CBeatTrack, AnchorIsChosenAmongTheFifthToQuarterOnsets) {
    const struct {
        int strongest;  // index given the largest energy
        int expected;   // index of the anchor onset
    } rows[] = {{12, 12}, {4, 5}, {25, 5}, {24, 24}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strongest);
        Fixture f(120.0f);
        for (int i = 0; i < 100; ++i)
            f.onsets.AddMark(1000 + i * 11025, i == row.strongest ? 1.0f : (i == 5 ? 0.3f : 0.1f));
        stBeatGrid grid[7] = {};
        const float factors[7] = {4, 2, 1, 0.5f, 6, 3, 1.5f};
        for (int j = 0; j < 7; ++j) grid[j].fFactor = factors[j];
        f.tracker.Reset(120.0f, grid, 1.0f, 0, false);
        EXPECT_FLOAT_EQ(f.grid()[2].fBeatPos, 1000.0f + row.expected * 11025);
    }
}

TEST(CBeatTrack, PassesPlaceMarksHalfABeatApart) {
    Fixture f(120.0f);
    f.evenOnsets(40, 22050, 0.8f);  // one onset per beat at 120 BPM
    f.tracker.SetUseEnergyRatio(0.0f);
    f.tracker.PreProcessData();
    f.tracker.PreProcessData();
    stBeatGrid grid[7];
    stBeatGrid* state = nullptr;
    float exponent = 1.0f;
    f.tracker.GetState(state, exponent);
    // The hypotheses are copied so that Reset reads a grid owned by the test, not the memory
    // GetState handed out.
    std::copy(state, state + 7, grid);
    f.tracker.Reset(120.0f, 2.0f, grid, exponent, 0);
    f.beats.Reset();
    f.tracker.SetBPMAdapt(false);
    f.tracker.ProcessDataBkwd();
    // Dropping the backward marks leaves only those of the forward pass to be counted.
    f.beats.Reset();
    f.tracker.ProcessData();
    // The 40 onsets span 39 beats, or 78 half beats, so about 79 marks are possible; the limit
    // leaves room for a few lost at the ends.
    ASSERT_GT(f.beats.GetNumOfMarks(), 70);
    EXPECT_LE(f.beats.GetMark(0), 1000 + 11025);
    for (int i = 1; i < f.beats.GetNumOfMarks(); ++i)
        EXPECT_NEAR(f.beats.GetDist(i - 1), 11025, 30) << i;
}

}  // namespace
