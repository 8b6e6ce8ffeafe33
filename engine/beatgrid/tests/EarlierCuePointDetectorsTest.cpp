/*
 * Tests the two list-producing cue point detectors, and how they and the record-producing one cope
 * with short songs and damaged input. The newer list detector and the old one take the same
 * features, beat grid and time-level pairs, but they differ in how they treat the requested count
 * and in the order of their results. A synthetic song with six sections supplies the known
 * answers. Damaged input has to end in default records or bounded lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/beatgrid/EarlierCuePointDetectors.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using HVX::AudioFileBeats;
using namespace HVX::tarvon;

namespace {

constexpr double kPeriod = 0.5;  // 120 BPM, downbeat at 0 s

std::vector<double> Beats(int count) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(i * kPeriod);
    return beats;
}

// 40 near-silent beats, then six 32-beat sections of changing level; 116 s.
HVXWaveformRecordBuilder SectionSong() {
    const float melody[] = {1.0f, 3.0f, 1.5f, 4.0f, 0.8f, 2.5f};
    const float onsets[] = {2.0f, 5.0f, 3.0f, 6.0f, 2.0f, 4.0f};
    HVXWaveformRecordBuilder builder(116.0);
    builder.onsetFloor(0.01f).melody(0, 20, 0.01f);
    for (int s = 0; s < 6; ++s) {
        const int first = 40 + 32 * s;
        builder.melodyBeats(120, 0.0, first, first + 32, melody[s]);
        for (int b = first; b < first + 32; ++b) builder.onsetAt(b * kPeriod, onsets[s]);
    }
    return builder;
}

// The pairs from 20 s onward are 16 s apart, exactly one 32-beat section each, so they change
// level on the section boundaries.
const AudioFileBeats kSongGrid(Beats(233), 120, 116.0);
const std::vector<TimeEnergyPair> kSongPairs = {{0.0, 2},  {20.0, 5}, {36.0, 7}, {52.0, 4},
                                                {68.0, 9}, {84.0, 3}, {100.0, 6}};

// An empty list passes this check, so callers that need cues must assert the size themselves.
void ExpectLevelsInRange(const std::vector<TimeEnergyPair>& cues) {
    for (const auto& cue : cues) {
        EXPECT_GE(cue.second, 1);
        EXPECT_LE(cue.second, 10);
    }
}

}  // namespace

TEST(EarlierCuePointDetectorsTest, DetectLikelyCuePointsPasses) {
    const auto features = SectionSong().features();
    // Without pairs both detectors return nothing, although the grid and features are usable.
    EXPECT_TRUE(DetectLikelyCuePoints(features, kSongGrid, {}, 8, false).empty());
    EXPECT_TRUE(DetectLikelyCuePointsOld(features, kSongGrid, {}, 8).empty());

    // The start granule is the first loud beat (granule 72, beat 40, 20 s).
    for (int count : {1, 0, -3}) {
        SCOPED_TRACE(count);
        const auto one = DetectLikelyCuePoints(features, kSongGrid, kSongPairs, count, false);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_DOUBLE_EQ(one[0].first, 20.0);
        EXPECT_EQ(one[0].second, 6);  // median level from there to the end
    }

    // A request for 30 is capped at 24 cues. With the last argument false the cues come back in
    // time order.
    const auto sorted = DetectLikelyCuePoints(features, kSongGrid, kSongPairs, 30, false);
    EXPECT_GE(sorted.size(), 2u);
    EXPECT_LE(sorted.size(), 24u);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    ExpectLevelsInRange(sorted);

    // With the last argument true the start cue comes first and time order is not promised. The
    // times are therefore sorted before the comparison: the flag may change the order, but not
    // which times are chosen.
    const auto found = DetectLikelyCuePoints(features, kSongGrid, kSongPairs, 30, true);
    ASSERT_EQ(found.size(), sorted.size());
    EXPECT_DOUBLE_EQ(found[0].first, 20.0);
    auto times = [](std::vector<TimeEnergyPair> cues) {
        std::vector<double> t;
        for (const auto& cue : cues) t.push_back(cue.first);
        std::sort(t.begin(), t.end());
        return t;
    };
    EXPECT_EQ(times(found), times(sorted));

    // Levels from hostile pairs are clamped to 1 to 10.
    const auto clamped =
        DetectLikelyCuePoints(features, kSongGrid, {{0.0, -5}, {40.0, 1000000000}}, 8, false);
    ASSERT_FALSE(clamped.empty());
    ExpectLevelsInRange(clamped);
}

TEST(EarlierCuePointDetectorsTest, DeadZonesOfPassFive) {
    // The dead zone is subtracted, not just used as a cut-off: at 5 a rise of 1.0 loses 0.2 and a
    // fall of 1.0 loses 0.3. Differences exactly on the edge of the zone, 0.2 and -0.3, become 0.
    EXPECT_DOUBLE_EQ(DeadZoneEnergyDifference(1.0, 5), 0.8);
    EXPECT_DOUBLE_EQ(DeadZoneEnergyDifference(-1.0, 5), -0.7);
    EXPECT_EQ(DeadZoneEnergyDifference(0.2, 5), 0.0);
    EXPECT_EQ(DeadZoneEnergyDifference(-0.3, 5), 0.0);
    // The zone varies with the second argument: at 1 a fall passes unchanged, and at 12 a rise
    // loses 0.84.
    EXPECT_DOUBLE_EQ(DeadZoneEnergyDifference(-1.0, 1), -1.0);
    EXPECT_DOUBLE_EQ(DeadZoneEnergyDifference(2.0, 12), 2.0 - 0.84);
}

TEST(EarlierCuePointDetectorsTest, OldDetectorRanksSegmentsByTransition) {
    // Six 32-beat segments with flat melody and onset levels; only the onset level changes
    // count: into 2 a large rise, into 5 a small rise, into 4 a fall, into 1 and 3 nothing.
    const float onsets[] = {1.0f, 1.0f, 6.0f, 6.0f, 3.0f, 4.0f};
    HVXWaveformRecordBuilder builder(97.0);
    builder.melody(0, 97, 1.0f);
    for (int s = 0; s < 6; ++s) {
        for (int b = 32 * s; b < 32 * (s + 1); ++b) builder.onsetAt(b * kPeriod, onsets[s]);
    }
    const AudioFileBeats grid(Beats(195), 120, 97.0);
    const std::vector<TimeEnergyPair> pairs = {{0.0, 3}, {48.0, 8}};
    const auto cues = DetectLikelyCuePointsOld(builder.features(), grid, pairs, 4);
    ASSERT_EQ(cues.size(), 4u);
    // Segments last 16 s, so these times are segments 0, 2, 5 and 4. The opening segment leads,
    // then the rise from 1 to 6, then the rise from 3 to 4, and the fall from 6 to 3 comes last:
    // the sign counts, so a small rise beats a larger fall. The result is in rank order, not time
    // order.
    const double expected[] = {0.0, 32.0, 80.0, 64.0};
    for (size_t i = 0; i < cues.size(); ++i) EXPECT_DOUBLE_EQ(cues[i].first, expected[i]) << i;
    ExpectLevelsInRange(cues);
    // A huge count yields no more than the six segments, and a count of 0 yields none, unlike the
    // newer detector, which still returns one cue.
    EXPECT_EQ(DetectLikelyCuePointsOld(builder.features(), grid, pairs, 1000000).size(), 6u);
    EXPECT_TRUE(DetectLikelyCuePointsOld(builder.features(), grid, pairs, 0).empty());

    // Returned early (no usable record), the pairs move to the nearest 32-beat boundary.
    auto noRate = builder.features();
    noRate.sampleRate = 0.0;
    // 9 s is beat 18 and 23 s is beat 46; both are nearest to beat 32, which is 16 s. The two
    // pairs then share a time but are not merged.
    const auto moved = DetectLikelyCuePointsOld(noRate, grid, {{9.0, 3}, {23.0, 8}}, 4);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_DOUBLE_EQ(moved[0].first, 16.0);
    EXPECT_DOUBLE_EQ(moved[1].first, 16.0);
}

TEST(EarlierCuePointDetectorsTest, ShortSongsReadNoGranulePastTheList) {
    // Anchor at beat 40 puts granule 0 at beat 32; ends between beats 48 and 79 give lists of
    // 64 granules (32 without padding), and a late loud start pushes the candidate to the end.
    for (int lastBeat = 48; lastBeat < 80; lastBeat += 3) {
        SCOPED_TRACE(lastBeat);
        HVXWaveformRecordBuilder builder(lastBeat * kPeriod + 1);
        builder.melody(31.0, lastBeat * kPeriod, 3.0f).onsetPulses(120, 31.0, 4.0f);
        const AudioFileBeats grid(Beats(lastBeat + 1), 120, lastBeat * kPeriod);
        const std::vector<TimeEnergyPair> pairs = {{20.0, 4}, {30.0, 6}};
        const auto features = builder.features();
        const auto record = DetectLikelyCuePointsV3(features, grid, pairs, 8, false);
        EXPECT_EQ(record->scoreCurve.size(), 64u);
        ExpectLevelsInRange(DetectLikelyCuePoints(features, grid, pairs, 8, false));
        ExpectLevelsInRange(DetectLikelyCuePointsOld(features, grid, pairs, 8));
    }
}

TEST(EarlierCuePointDetectorsTest, DegenerateInputForAllDetectors) {
    // The constants are constexpr so that the lambdas below can use them without a capture; a
    // lambda with a capture would not convert to the function pointer in Row.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto song = SectionSong();
    struct Row {
        const char* name;
        std::vector<double> beats;
        double duration;
        std::vector<TimeEnergyPair> pairs;
        int32_t count;
        void (*damage)(WaveformFeatures&);
        bool defaults;  // the record keeps its defaults
    };
    auto none = [](WaveformFeatures&) {};
    const std::vector<double> beats = Beats(233);
    const Row rows[] = {
        {"rate 0", beats, 116, kSongPairs, 8, [](WaveformFeatures& d) { d.sampleRate = 0; }, true},
        {"rate nan", beats, 116, kSongPairs, 8, [](WaveformFeatures& d) { d.sampleRate = nan; },
         true},
        {"hop 0", beats, 116, kSongPairs, 8, [](WaveformFeatures& d) { d.hopSize = 0; }, true},
        {"hop negative", beats, 116, kSongPairs, 8, [](WaveformFeatures& d) { d.hopSize = -4; },
         true},
        {"short arrays", beats, 116, kSongPairs, 8,
         [](WaveformFeatures& d) {
             d.arrays[1].values.resize(100);
             d.arrays[2].values.clear();
         },
         false},
        {"no beats", {}, 116, kSongPairs, 8, none, true},
        {"one beat", {3.0}, 116, kSongPairs, 8, none, true},
        {"nan beats", {0, nan, 1, nan, 2}, 116, kSongPairs, 8, none, true},
        {"nan pair time", beats, 116, {{nan, 4}, {20, 6}}, 8, none, false},
        {"nan duration", beats, nan, kSongPairs, 8, none, true},
        {"infinite duration", beats, inf, kSongPairs, 8, none, true},
        {"negative duration", beats, -50, kSongPairs, 8, none, true},
        {"duration of 2^21 beats", beats, 1048576, kSongPairs, 8, none, true},
        {"unsorted hostile pairs",
         beats,
         116,
         {{60, -5}, {0, 1000000000}, {30, 7}},
         8,
         none,
         false},
        {"count 1e6", beats, 116, kSongPairs, 1000000, none, false},
        {"count negative", beats, 116, kSongPairs, -1, none, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps the damage of one row from reaching the next.
        auto features = song.features();
        row.damage(features);
        const AudioFileBeats grid(row.beats, 120, row.duration);
        const auto record = DetectLikelyCuePointsV3(features, grid, row.pairs, row.count, false);
        // Rows marked false are not required to differ from the defaults; they only have to keep
        // the size limits below.
        if (row.defaults) {
            EXPECT_TRUE(record->preAnalysisScores.empty());
            EXPECT_EQ(record->startBeat, 0);
        }
        // The limit is 2^20 granules plus 32 of padding. The row with 1048576 s at 0.5 s per beat
        // asks for 2^21 beats and must fall back to the defaults.
        EXPECT_LE(record->scoreCurve.size(), (1u << 20) + 32);
        const auto cues = DetectLikelyCuePoints(features, grid, row.pairs, row.count, false);
        // The pair count is part of the bound because an early return can hand back the pairs
        // themselves instead of a capped selection.
        EXPECT_LE(cues.size(), std::max<size_t>(24, row.pairs.size()));
        const auto old = DetectLikelyCuePointsOld(features, grid, row.pairs, row.count);
        EXPECT_LE(old.size(), std::max<size_t>(24, row.pairs.size()));
    }

    // The exported function over the same kind of damage.
    auto record = song.record();
    record->hopSize = -1;
    HVXNewWaveform damaged(record);
    const auto info = HVXDetectCuePointInfo({{nan, 3}}, &damaged, {nan, 1.0}, -5, nan, nan, inf);
    // Damaged input still gives a result, with a start of 0 and no scores, so callers have to
    // check for empty scores as well as for a missing result.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->startBeat(), 0);
    EXPECT_TRUE(info->preAnalysisScores().empty());
}
