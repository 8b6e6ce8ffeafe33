/*
 * Checks which beat of a grid is chosen as the start, given a record with synthetic onsets and
 * melody. The builder places both by beat number on a 120 BPM grid, and the chosen start is read
 * back as a beat number of that same grid. Further cases cover grids and records that leave the
 * start alone, slow grids counted in half beats, and the melody loudness measure.
 */
#include <gtest/gtest.h>

#include "engine/beatgrid/StartBeat.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using HVX::AudioFileBeats;
using namespace HVX::tarvon;

namespace {

constexpr double kPhase = 0.2;  // time of beat 0
constexpr double kPeriod = 0.5;

// Beat i lies at 0.2 + 0.5 i seconds, so the default 100 beats end at 49.7 s, inside the 60 s
// duration.
AudioFileBeats Grid120(int count = 100) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(kPhase + i * kPeriod);
    return AudioFileBeats(beats, 120, 60);
}

// A strong onset placed 1.5 frames ahead of the beat, where the envelope puts onsets.
void StrongOnsetOnBeat(HVXWaveformRecordBuilder& builder, int beat) {
    builder.onsetAt(kPhase + beat * kPeriod - 1.5 * builder.frameTime(), 40.0f);
}

// Turns the first beat time of the result back into a beat number: a start at 1.7 s gives (1.7 -
// 0.2) / 0.5 = 3.
double StartOf(const AudioFileBeats& grid, const HVXWaveformRecordBuilder& builder) {
    const AudioFileBeats result = SelectStartBeat(grid, *builder.record());
    return (result.GetBeats().front() - kPhase) / kPeriod;
}

}  // namespace

TEST(StartBeatTest, WorkedCases) {
    {
        SCOPED_TRACE("onset on beat 35, melody before it: 35 -> 19 -> 3");
        HVXWaveformRecordBuilder builder(60.0);
        StrongOnsetOnBeat(builder, 35);
        builder.melodyBeats(120, kPhase, 0, 35, 1.0f);
        // Two steps of 16 beats lead from 35 to 3, and a third would fall before beat 0.
        EXPECT_NEAR(StartOf(Grid120(), builder), 3.0, 1e-9);
    }
    {
        SCOPED_TRACE("onset on beat 20, melody only over 13 to 19: 20 -> 12");
        HVXWaveformRecordBuilder builder(60.0);
        StrongOnsetOnBeat(builder, 20);
        builder.melodyBeats(120, kPhase, 13, 19, 0.5f);
        // The start moves back by 8 beats only. A step of 16 would have reached beat 4, where
        // there is no melody.
        EXPECT_NEAR(StartOf(Grid120(), builder), 12.0, 1e-9);
    }
    {
        SCOPED_TRACE("no onset, silence over six beats, then loud melody: 6");
        HVXWaveformRecordBuilder builder(60.0);
        builder.melodyBeats(120, kPhase, 6, 100, 2.0f);
        EXPECT_NEAR(StartOf(Grid120(), builder), 6.0, 1e-9);
    }
    {
        SCOPED_TRACE("onsets only between beats: melody rule with no limit");
        HVXWaveformRecordBuilder builder(60.0);
        // The onset lies at 5.385 s, 0.185 s after beat 10 and 0.315 s before beat 11, so it
        // belongs to neither.
        builder.onsetAt(kPhase + 10.37 * kPeriod, 40.0f);
        builder.melodyBeats(120, kPhase, 6, 100, 2.0f);
        EXPECT_NEAR(StartOf(Grid120(), builder), 6.0, 1e-9);
    }
    {
        SCOPED_TRACE("onset after 18 s: melody rule");
        HVXWaveformRecordBuilder builder(60.0);
        // Beat 35 of the first case is at 17.7 s, still below 18 s. Going back from 36 in steps of
        // 16 would end at 4, so the expected 0 shows that the onset was passed over.
        StrongOnsetOnBeat(builder, 36);  // 18.2 s
        builder.melodyBeats(120, kPhase, 0, 100, 1.0f);
        EXPECT_NEAR(StartOf(Grid120(), builder), 0.0, 1e-9);
    }
}

TEST(StartBeatTest, ShortGridsAndUnusableRecordsKeepTheFirstBeat) {
    HVXWaveformRecordBuilder builder(60.0);
    StrongOnsetOnBeat(builder, 3);
    // Two beats are too few to choose from, so the grid comes back as it was.
    const AudioFileBeats two({kPhase, kPhase + kPeriod}, 120, 60);
    EXPECT_EQ(SelectStartBeat(two, *builder.record()).GetBeats(), two.GetBeats());

    auto noHop = builder.features();
    noHop.hopSize = 0;
    EXPECT_EQ(SelectStartBeat(Grid120(), noHop).GetBeats(), Grid120().GetBeats());
}

TEST(StartBeatTest, HalfBeatGridsCountHalfBeats) {
    // 90 BPM: the selection works on half beats and returns them at the doubled tempo.
    std::vector<double> beats;
    for (int i = 0; i < 60; ++i) beats.push_back(kPhase + i * 60.0 / 90);
    HVXWaveformRecordBuilder builder(60.0);
    const AudioFileBeats result = SelectStartBeat(AudioFileBeats(beats, 90, 60), *builder.record());
    EXPECT_EQ(result.GetOverallTempo(), 180);
    // 60 beats have 59 midpoints between them, and nothing is added after the last. The record is
    // silent, so no beat is dropped from the front.
    EXPECT_EQ(result.GetBeats().size(), 119u);
}

TEST(StartBeatTest, MelodyLoudnessIsASumPerSecond) {
    HVXWaveformRecordBuilder builder(60.0);
    builder.melody(0.0, 60.0, 1.0f);
    const auto record = builder.record();
    const double frames = 1.0 / builder.frameTime();
    // With 1.0 in each frame, the sum per second is the frame rate, however long the span. The
    // tolerance of 1 allows for frames at the edges.
    EXPECT_NEAR(GetMelodyLoudnessBetweenBeats(Grid120(), *record, 2, 6), frames, 1.0);
    // A span of 0.01 beats is 5 ms and gives 0, as does a reversed one.
    EXPECT_EQ(GetMelodyLoudnessBetweenBeats(Grid120(), *record, 2, 2.01), 0.0);
    EXPECT_EQ(GetMelodyLoudnessBetweenBeats(Grid120(), *record, 6, 2), 0.0);
}
