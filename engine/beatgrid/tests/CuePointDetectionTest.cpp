/*
 * Runs the cue point scoring on synthetic songs whose loud and quiet sections are known in
 * advance. A builder makes the waveform record, a beat grid maps time to beats, and the detector
 * scores one granule per beat; the tests use both the exported function and the underlying
 * detector and compare the two. Granule indexes are offset from beat positions by k0, the position
 * where the granule list begins, so with k0 at -32 beat 40 is granule 72. List lengths, start
 * granule and scores are all checked in that numbering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/beatgrid/CuePointDetection.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/analysis/WaveformAnalyzerFast.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using HVX::AudioFileBeats;
using namespace HVX::tarvon;

namespace {

constexpr double kPeriod = 0.5;  // 120 BPM, downbeat at 0 s
constexpr int kIntroBeats = 40;
constexpr int kSectionBeats = 32;
// Neighbouring sections differ in both melody and onset level, so each section boundary is a real
// change for the scores to find.
constexpr float kMelody[] = {1.0f, 3.0f, 1.5f, 4.0f, 0.8f, 2.5f};
constexpr float kOnsets[] = {2.0f, 5.0f, 3.0f, 6.0f, 2.0f, 4.0f};
constexpr int kSongBeats = kIntroBeats + kSectionBeats * 6;  // 232 beats, 116 s

std::vector<double> Beats(int count, double first = 0.0) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * kPeriod);
    return beats;
}

// A near-silent intro of 40 beats, then sections whose level changes every 32 beats.
HVXWaveformRecordBuilder SectionSong() {
    HVXWaveformRecordBuilder builder(kSongBeats * kPeriod);
    builder.onsetFloor(0.01f).melody(0, kIntroBeats * kPeriod, 0.01f);
    for (int s = 0; s < 6; ++s) {
        const int first = kIntroBeats + s * kSectionBeats;
        builder.melodyBeats(120, 0.0, first, first + kSectionBeats, kMelody[s]);
        for (int b = first; b < first + kSectionBeats; ++b)
            builder.onsetAt(b * kPeriod, kOnsets[s]);
    }
    return builder;
}

// One beat more than the song has intervals, so that the last beat falls on the song's end at 116
// s, position 232.
AudioFileBeats SongGrid() {
    return AudioFileBeats(Beats(kSongBeats + 1), 120, kSongBeats * kPeriod);
}

void ExpectEqualRecords(const CuePointDetectionData& a, const CuePointDetectionData& b) {
    EXPECT_EQ(a.scoreCurve, b.scoreCurve);
    EXPECT_EQ(a.preAnalysisScores, b.preAnalysisScores);
    EXPECT_EQ(a.startBeat, b.startBeat);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.beatLength, b.beatLength);
    EXPECT_EQ(a.granuleTracks, b.granuleTracks);
    EXPECT_EQ(a.granuleTracksStartTime, b.granuleTracksStartTime);
    EXPECT_EQ(a.granuleTracksBeatLength, b.granuleTracksBeatLength);
}

}  // namespace

TEST(CuePointDetectionTest, SectionSongStartsAtTheFirstLoudBeat) {
    const auto builder = SectionSong();
    HVXNewWaveform waveform(builder.record());
    const auto info = HVXDetectCuePointInfo({}, &waveform, Beats(kSongBeats + 1), 8, 120, 0.0,
                                            kSongBeats * kPeriod);
    ASSERT_TRUE(info.has_value());
    // The start is a granule index, not a beat position: beat 40 minus k0 of -32 gives 72.
    EXPECT_EQ(info->startBeat(), 32 + kIntroBeats);
    // endBeat 224 (232 rounded to 32), k0 -32, 32 empty granules.
    const std::vector<double>& scores = info->preAnalysisScores();
    ASSERT_EQ(scores.size(), 224u + 32 + 32);

    // Each section change inside the scored range scores highest within half a section, and
    // the best score of all is on one of them.
    const std::vector<int> changes = {104, 136, 168, 200};
    for (int change : changes) {
        SCOPED_TRACE(change);
        EXPECT_EQ(*std::max_element(scores.begin() + change - 16, scores.begin() + change + 16),
                  scores[change]);
    }
    const int best =
        static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    EXPECT_NE(std::find(changes.begin(), changes.end(), best), changes.end()) << best;

    const auto record = DetectLikelyCuePointsV3(*builder.record(), SongGrid(), {}, 8, false);
    // With a start of 72 and 288 granules the range is 88 to 207. The pre-analysis scores are zero
    // outside it, while the score curve keeps its values there; inside it the two are equal.
    const int first = record->startBeat + 16;
    const int last = static_cast<int>(scores.size()) - 81;
    for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record->preAnalysisScores[i], scores[i]);
        if (i >= first && i <= last) {
            EXPECT_EQ(record->scoreCurve[i], scores[i]);
        } else {
            EXPECT_EQ(scores[i], 0.0);
        }
    }
    EXPECT_GT(record->scoreCurve[kIntroBeats + 32], 0.0);  // outside the range, still scored
    EXPECT_EQ(record->startTime, -32 * kPeriod);
    EXPECT_EQ(record->beatLength, kPeriod);
    ASSERT_EQ(record->granuleTracks.size(), 3u);
    EXPECT_EQ(record->granuleTracks[1].size(), scores.size());
    EXPECT_TRUE(record->cuePoints.empty());
}

TEST(CuePointDetectionTest, QuietIntroThroughTheFastAnalyzer) {
    // 18 s of near silence, then drums at 120 BPM over a chord pad (drums alone carry too little
    // melodic loudness to end a quiet intro): the first loud beat is beat 36, granule 68.
    HVXSignal hiss;
    hiss.kind = HVXSignal::Kind::Noise;
    hiss.channels = 1;
    hiss.seconds = 18.0;
    hiss.amplitude = 0.0005;
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.channels = 1;
    drums.seconds = 60.0;
    drums.tempo = 120.0;
    // The pad starts as a copy of the drums so that both have the same duration and channel count;
    // the loop below adds them sample by sample and indexes the chord by the drum length.
    HVXSignal pad = drums;
    pad.kind = HVXSignal::Kind::Chord;
    pad.amplitude = 0.3;
    std::vector<float> samples = HVXSynthesize(hiss);
    const std::vector<float> beat = HVXSynthesize(drums);
    const std::vector<float> chord = HVXSynthesize(pad);
    for (size_t i = 0; i < beat.size(); ++i) samples.push_back(beat[i] + chord[i]);
    HVX::tarvon::WaveformAnalyzerFast analyzer(44100);
    // Audio is fed in blocks of 512 samples; the last block is cut to what remains so that the
    // analyzer does not read past the buffer.
    for (size_t at = 0; at < samples.size(); at += 512) {
        analyzer.AddAudio(samples.data() + at, 1,
                          static_cast<int>(std::min<size_t>(512, samples.size() - at)));
    }
    analyzer.Finished();
    HVXNewWaveform waveform(analyzer.GetWaveformData());
    const auto info = HVXDetectCuePointInfo({}, &waveform, Beats(157), 8, 120, 0.0, 78.0);
    ASSERT_TRUE(info.has_value());
    // 18 s at 120 BPM is beat 36, and 36 + 32 = 68. One granule of tolerance is allowed because
    // the loudness comes from analysed audio, not from exact record values.
    EXPECT_NEAR(info->startBeat(), 68, 1);
}

TEST(CuePointDetectionTest, GranuleGridFromTheAnchor) {
    const auto features = SectionSong().features();
    // Anchors before beat 32 start the list at -32, and beats 32 and 40 start it at 32. For an
    // anchor at beat 40 the length is 224 - 32 + 32 = 224 granules; for beat 0 it is 224 + 32 + 32
    // = 288.
    const struct {
        double anchorBeat;
        int k0;
    } rows[] = {{0, -32}, {40, 32}, {-100, -32}, {31, -32}, {32, 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.anchorBeat);
        const auto record = DetectLikelyCuePointsV3(features, SongGrid(),
                                                    {{row.anchorBeat * kPeriod, 5}}, 8, false);
        EXPECT_DOUBLE_EQ(record->granuleTracksStartTime, row.k0 * kPeriod);
        EXPECT_EQ(record->granuleTracks[0].size(), static_cast<size_t>(224 - row.k0 + 32));
    }

    // Last beat position 300: endBeat 288, then 32 empty granules.
    const AudioFileBeats longGrid(Beats(400), 120, 300 * kPeriod);
    // The record is loud for 200 s, well past the grid's end at 150 s, so zeros in the last 32
    // granules can only come from the padding and not from silence in the song.
    HVXWaveformRecordBuilder loud(200.0);
    loud.melody(0, 200, 1.0f).onsetFloor(1.0f);
    const auto record = DetectLikelyCuePointsV3(loud.features(), longGrid, {}, 8, false);
    const std::vector<double>& level2 = record->granuleTracks[0];
    ASSERT_EQ(level2.size(), 288u + 32 + 32);
    EXPECT_GT(level2[288 + 31], 0.0);  // the granule of positions 287 to 288
    for (size_t i = 288 + 32; i < level2.size(); ++i) EXPECT_EQ(level2[i], 0.0) << i;
}

TEST(CuePointDetectionTest, OnlyTheAnchorTimeOfThePairsMatters) {
    const auto features = SectionSong().features();
    const auto base =
        DetectLikelyCuePointsV3(features, SongGrid(), {{0.0, 5}, {30.0, 7}}, 8, false);
    // Differs from the first call in levels, later pair times, cue count and flag, but keeps the
    // first pair at 0 s. An empty pair list below gives the same record, as if the anchor were at
    // 0 s.
    const auto otherLevels =
        DetectLikelyCuePointsV3(features, SongGrid(), {{0.0, 1}, {70.0, 2}, {90.0, 9}}, 3, true);
    ExpectEqualRecords(*base, *otherLevels);
    const auto noPairs = DetectLikelyCuePointsV3(features, SongGrid(), {}, 8, false);
    ExpectEqualRecords(*base, *noPairs);
}

TEST(CuePointDetectionTest, StartBeatBounds) {
    // Loud melody from the song's start and no onsets: the walk back runs to the lower bound.
    HVXWaveformRecordBuilder builder(150.0);
    builder.melody(0, 150, 2.0f);
    HVXNewWaveform waveform(builder.record());
    // The bound is the granule that holds 0 s. A downbeat at 30 s puts the song's start at
    // position -60, which is granule 4 of a list beginning at -64; at 10 s it is position -20,
    // granule 12 of a list beginning at -32.
    const struct {
        double downbeat;
        int startBeat;
    } rows[] = {{30.0, 4}, {10.0, 12}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.downbeat);
        const auto info =
            HVXDetectCuePointInfo({}, &waveform, Beats(300), 8, 120, row.downbeat, 150);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->startBeat(), row.startBeat);
    }
}

TEST(CuePointDetectionTest, CuePointInfoEdgeCases) {
    const auto builder = SectionSong();
    HVXNewWaveform waveform(builder.record());
    const double duration = kSongBeats * kPeriod;
    // A missing waveform is the case that yields no result at all; the inputs below still return
    // one, if need be with default contents.
    EXPECT_FALSE(HVXDetectCuePointInfo({}, nullptr, Beats(233), 8, 120, 0, duration).has_value());

    // Pairs in the given order: the first one is the anchor, sorted or not.
    const auto unsorted =
        HVXDetectCuePointInfo({{40.0, 5}, {0.0, 3}}, &waveform, Beats(233), 8, 120, 0, duration);
    const auto sorted =
        HVXDetectCuePointInfo({{0.0, 3}, {40.0, 5}}, &waveform, Beats(233), 8, 120, 0, duration);
    EXPECT_EQ(unsorted->preAnalysisScores().size(), 224u - 32 + 32);  // anchor beat 80: k0 32
    EXPECT_EQ(sorted->preAnalysisScores().size(), 224u + 32 + 32);

    // 7.7 s is 15.4 beats, less than half of 32, so the end rounds to beat 0 and no granules are
    // left to score.
    const auto shortSong = HVXDetectCuePointInfo({}, &waveform, Beats(233), 8, 120, 0, 7.7);
    EXPECT_EQ(shortSong->startBeat(), 0);
    EXPECT_TRUE(shortSong->preAnalysisScores().empty());

    HVXNewWaveform empty;
    for (double downbeat : {0.0, 30.0}) {
        SCOPED_TRACE(downbeat);
        const auto silent =
            HVXDetectCuePointInfo({}, &empty, Beats(233), 8, 120, downbeat, duration);
        ASSERT_FALSE(silent->preAnalysisScores().empty());
        for (double score : silent->preAnalysisScores()) EXPECT_EQ(score, 0.0);
        // With nothing loud to find, the start is granule 32 for both downbeats and does not
        // follow the song's start as it does in StartBeatBounds.
        EXPECT_EQ(silent->startBeat(), 32);
    }

    const auto count3 = HVXDetectCuePointInfo({}, &waveform, Beats(233), 3, 120, 0, duration);
    const auto count8 = HVXDetectCuePointInfo({}, &waveform, Beats(233), 8, 120, 0, duration);
    EXPECT_EQ(count3->preAnalysisScores(), count8->preAnalysisScores());
    EXPECT_EQ(count3->startBeat(), count8->startBeat());
}

TEST(CuePointDetectionTest, WeightedAverageOfAFlatArray) {
    HVXWaveformRecordBuilder builder(10.0);
    builder.melody(0, 10, 1.0f);
    const auto features = builder.features();
    // The features hold the melody level multiplied by this factor, about 12.9, so a flat melody
    // of 1.0 has to average to the factor itself.
    const double scale = std::pow(44100.0 / 2048.0, 0.8333333333333334);
    // A window well inside the array: the mean of equal values is the value.
    EXPECT_NEAR(GranuleFeatures::WeightedAverage(features, 2, 2.0, 2.5, 6.0, 6.5, 0.0, 1.2), scale,
                scale * 0.02);
    EXPECT_NEAR(GranuleFeatures::WeightedAverage(features, 2, 2.0, 2.5, 6.0, 6.5, 0.0, 5.0), scale,
                scale * 0.02);
    // Below the threshold every value counts as 0.
    EXPECT_EQ(GranuleFeatures::WeightedAverage(features, 2, 2.0, 2.5, 6.0, 6.5, 1.5, 1.2), 0.0);
    // A span of zero length must give zeros instead of dividing by its length.
    const GranuleFeatures empty(features, 0.0, 0.0);
    EXPECT_EQ(empty.levelSum, 0.0);
    EXPECT_EQ(empty.peak1, 0.0);
}
