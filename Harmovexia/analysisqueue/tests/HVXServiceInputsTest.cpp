/*
 * Checks how a beat grid and a downbeat turn into bars, stretches of bars and key features, and
 * how energy pairs and track information are put together. The tests go from beat index arithmetic
 * to bars, then to stretches, and then feed a rendered song through a real key analyzer to compare
 * the stretches with the whole file. Each bar carries an offset into one shared feature list that
 * depends on its number modulo four, so a stretch has to keep the file's bar numbering. The last
 * two tests need no beat grid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Harmovexia/analysisqueue/HVXServiceInputs.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "tests/support/HVXSongRenderer.h"

TEST(HVXServiceInputs, BarsAreCountedFromTheDownbeat) {
    std::vector<double> beats;
    // Gives 21 beats, from 0.25 s to 10.25 s. Quarters and halves have exact binary values, so the
    // repeated addition adds no rounding error.
    for (double t = 0.25; t < 10.3; t += 0.5) beats.push_back(t);
    // Between beats the index is interpolated; outside the grid the half-second spacing goes on.
    // 0.0 s lies half a step before beat 0 and gives -0.5, and index 22 lies two steps after beat
    // 20 and gives 10.25 + 1.0 = 11.25 s.
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 1.25), 2.0);
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 0.0), -0.5);
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 10.0), 19.5);
    EXPECT_DOUBLE_EQ(timeForFractionalBeatIndex(beats, -2.0), -0.75);
    EXPECT_DOUBLE_EQ(timeForFractionalBeatIndex(beats, 22.0), 11.25);

    // Four beats make a bar of 2 s. The range from 0 to 10 s begins inside bar -1 and ends inside
    // bar 4; both are kept whole, so the outer bars reach beyond the range.
    const QList<HVXBarKeyRange> bars = HVXBarKeyRanges(beats, 1.25, 0.0, 10.0);
    ASSERT_EQ(bars.size(), 6);
    struct Expected {
        qint32 bar;
        int offset;
        double start, end;
    };
    // The offset is 88 times the bar number modulo four, with the remainder kept non-negative: bar
    // -1 takes position 3 and offset 264, and bar 4 is back at 0.
    const Expected expected[] = {{-1, 264, -0.75, 1.25}, {0, 0, 1.25, 3.25},   {1, 88, 3.25, 5.25},
                                 {2, 176, 5.25, 7.25},   {3, 264, 7.25, 9.25}, {4, 0, 9.25, 11.25}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].bar);
        EXPECT_EQ(bars[i].bar, expected[i].bar);
        EXPECT_EQ(bars[i].featureOffset, expected[i].offset);
        EXPECT_NEAR(bars[i].startTime, expected[i].start, 1e-9);
        EXPECT_NEAR(bars[i].endTime, expected[i].end, 1e-9);
    }

    // Boundaries on bar lines add no bar at either end.
    const QList<HVXBarKeyRange> exact = HVXBarKeyRanges(beats, 1.25, 1.25, 8.0);
    // 1.25 s plus 8.0 s ends at 9.25 s, exactly where bar 4 would start, so bars 0 to 3 remain.
    ASSERT_EQ(exact.size(), 4);
    EXPECT_EQ(exact.first().bar, 0);
    EXPECT_EQ(exact.last().bar, 3);

    // Fewer than two beats give no spacing to measure, so both conversions answer 0 and there are
    // no bars.
    for (const std::vector<double>& few : {std::vector<double>{}, std::vector<double>{1.0}}) {
        EXPECT_EQ(fractionalBeatIndexForTime(few, 5.0), 0.0);
        EXPECT_EQ(timeForFractionalBeatIndex(few, 5.0), 0.0);
        EXPECT_TRUE(HVXBarKeyRanges(few, 0.0, 0.0, 10.0).isEmpty());
    }
    EXPECT_TRUE(HVXBarKeyRanges(beats, 1.25, 0.0, 1e300).isEmpty());
}

TEST(HVXServiceInputs, WithoutABeatGridKeyFeaturesComeFromFixedBars) {
    std::vector<double> beats;
    for (double t = 0.25; t < 10.3; t += 0.5) beats.push_back(t);
    // With a usable grid both functions must agree, so that only the fallback checked below
    // differs.
    const QList<HVXBarKeyRange> gridBars = HVXKeyFeatureRanges(beats, 1.25, 0.0, 10.0);
    const QList<HVXBarKeyRange> bars = HVXBarKeyRanges(beats, 1.25, 0.0, 10.0);
    ASSERT_EQ(gridBars.size(), bars.size());
    for (qsizetype i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(gridBars[i].featureOffset, bars[i].featureOffset);
        EXPECT_EQ(gridBars[i].startTime, bars[i].startTime);
    }

    // 9 s from 1 s: five stand-in bars, the last reaching past the end like a grid's last bar.
    for (const std::vector<double>& few : {std::vector<double>{}, std::vector<double>{3.0}}) {
        SCOPED_TRACE(few.size());
        const QList<HVXBarKeyRange> blocks = HVXKeyFeatureRanges(few, 0.0, 1.0, 9.0);
        ASSERT_EQ(blocks.size(), 5);
        const int offsets[] = {0, 88, 176, 264, 0};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(blocks[i].bar, i);
            EXPECT_EQ(blocks[i].featureOffset, offsets[i]);
            EXPECT_DOUBLE_EQ(blocks[i].startTime, 1.0 + HVXBeatlessBarSeconds * i);
            EXPECT_DOUBLE_EQ(blocks[i].endTime, blocks[i].startTime + HVXBeatlessBarSeconds);
        }
        // A length of whole bars adds none after its end.
        EXPECT_EQ(HVXKeyFeatureRanges(few, 0.0, 0.0, 4.0 * HVXBeatlessBarSeconds).size(), 4);
    }

    // NaN makes every ordered comparison false, so a plain check for a length at or below zero
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double start, length;
    } nothing[] = {
        {"empty", 0.0, 0.0},
        {"negative", 0.0, -5.0},
        {"NaN length", 0.0, nan},
        {"NaN start", nan, 10.0},
        {"infinite", 0.0, infinity},
        {"absurdly long", 0.0, 1e300},
        {"infinite start", -infinity, 10.0},
    };
    // The empty grid sends each row down the fixed-bar path, which needs its own limits on start
    // and length.
    for (const auto& row : nothing) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(HVXKeyFeatureRanges({}, 0.0, row.start, row.length).isEmpty());
    }
}

// Beats every half second from 0.25 s, the downbeat at 1.25 s: bar -1 starts at -0.75 s.
std::vector<double> halfSecondBeats(double until) {
    std::vector<double> beats;
    for (double t = 0.25; t < until; t += 0.5) beats.push_back(t);
    return beats;
}

TEST(HVXServiceInputs, StretchesStartAtMultiplesOfEightBarsFromTheDownbeat) {
    // 45 s of half-second beats; a later downbeat gives a longer lead-in before bar 0.
    const std::vector<double> beats = halfSecondBeats(46.0);
    // The start and length are cut to the file while the bars are not: bar -1 begins at -0.75 s,
    // yet its stretch begins at 0.0.
    struct Expected {
        qint32 firstBar, lastBar;
        double start, length;
    };
    // With the downbeat at 1.25 s, bar 8 starts at 1.25 + 8 * 2 = 17.25 s. Bar 16 would start at
    // 33.25 s with only six bars left, so these join bars 8 to 15. At the front, one or three bars
    // join the next stretch, while four stand alone.
    const struct {
        const char* name;
        double downbeat;
        std::vector<Expected> stretches;
    } rows[] = {
        {"a one-bar lead-in joins bars 0 to 7", 1.25, {{-1, 7, 0.0, 17.25}, {8, 21, 17.25, 27.75}}},
        {"a three-bar lead-in joins bars 0 to 7",
         5.25,
         {{-3, 7, 0.0, 21.25}, {8, 19, 21.25, 23.75}}},
        {"a four-bar lead-in is a stretch",
         7.25,
         {{-4, -1, 0.0, 7.25}, {0, 7, 7.25, 16.0}, {8, 18, 23.25, 21.75}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<HVXKeyStretch> stretches = HVXKeyStretches(beats, row.downbeat, 0.0, 45.0);
        ASSERT_EQ(size_t(stretches.size()), row.stretches.size());
        // Joining the stretches' bars in order shows a bar that was lost, repeated or renumbered.
        QList<HVXBarKeyRange> together;
        for (size_t i = 0; i < row.stretches.size(); ++i) {
            SCOPED_TRACE(i);
            const HVXKeyStretch& stretch = stretches[qsizetype(i)];
            EXPECT_EQ(stretch.bars.first().bar, row.stretches[i].firstBar);
            EXPECT_EQ(stretch.bars.last().bar, row.stretches[i].lastBar);
            EXPECT_NEAR(stretch.startTime, row.stretches[i].start, 1e-9);
            EXPECT_NEAR(stretch.length, row.stretches[i].length, 1e-9);
            together.append(stretch.bars);
        }
        // Every bar once, with the offset and times it has in the whole file.
        const QList<HVXBarKeyRange> bars = HVXKeyFeatureRanges(beats, row.downbeat, 0.0, 45.0);
        ASSERT_EQ(together.size(), bars.size());
        for (qsizetype i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(together[i].bar, bars[i].bar);
            EXPECT_EQ(together[i].featureOffset, bars[i].featureOffset);
            EXPECT_EQ(together[i].startTime, bars[i].startTime);
        }
    }
    // Bar -1 comes first in its stretch but keeps offset 264; counting offsets within the stretch
    // would give 0.
    EXPECT_EQ(HVXKeyStretches(beats, 1.25, 0.0, 45.0)[0].bars.first().featureOffset, 264);

    // Each of these stays in one piece. In the third row the four-bar lead-in is long enough to
    // stand alone, but bars 0 to 6 are one short of eight, so nothing is split off. A NaN length
    // still gives one stretch, with no bars in it.
    const struct {
        const char* name;
        std::vector<double> beats;
        double downbeat, start, length;
        qsizetype bars;
    } single[] = {
        {"fewer than eight bars", beats, 1.25, 0.0, 14.0, 8},
        {"bars -1 to 9, no whole stretch from bar 8", beats, 1.25, 0.0, 20.0, 11},
        {"a four-bar lead-in and bars 0 to 6", beats, 7.25, 0.0, 20.0, 11},
        {"no beat grid", {}, 1.25, 2.0, 30.0, 15},
        {"no bars", beats, 1.25, 0.0, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& row : single) {
        SCOPED_TRACE(row.name);
        const QList<HVXKeyStretch> one =
            HVXKeyStretches(row.beats, row.downbeat, row.start, row.length);
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one[0].bars.size(), row.bars);
        EXPECT_EQ(one[0].startTime, row.start);
    }
}

// The stretches' features add up to the features of the whole file read bar by bar; every
// stretch carries the file's pitch and volume.
TEST(HVXServiceInputs, StretchFeaturesAddUpToTheWholeFile) {
    HVXSongDescription description;
    description.bars = 20;
    const HVXRenderedSong song = HVXRenderSong(description);
    ASSERT_FALSE(song.samples.empty()) << "FluidSynth or its SoundFont is missing";
    HVXNewKeyAnalyzer analyzer;
    constexpr size_t kBlock = 512;
    // The samples are interleaved stereo, two per frame; the last block takes only the frames that
    // are left.
    const size_t frames = song.samples.size() / 2;
    for (size_t frame = 0; frame < frames; frame += kBlock) {
        const UInt32 count = UInt32(std::min(kBlock, frames - frame));
        AudioBufferList list{1,
                             {{2, UInt32(count * 2 * sizeof(float)),
                               const_cast<float*>(song.samples.data() + 2 * frame)}}};
        analyzer.analyzeFrames(count, &list);
    }
    ASSERT_TRUE(analyzer.finishAnalysis());
    const double duration = double(frames) / HVXSongSampleRate;
    std::vector<double> beats;
    for (double beat = 0.1; beat <= duration + 1.0; beat += 60.0 / song.tempo) {
        beats.push_back(beat);
    }
    // Two beats come before the downbeat, so the song opens partway through bar -1.
    const double downbeat = beats[2];

    HVXAnalysisSegment wholeFile;
    wholeFile.setLength(duration);
    wholeFile.setVolume(0.7f);
    // Bars four apart share an offset, so their features add up in the same entries.
    for (const HVXBarKeyRange& bar : HVXKeyFeatureRanges(beats, downbeat, 0.0, duration)) {
        analyzer.accumulateRawResultForTimeRange(wholeFile, bar.featureOffset, bar.startTime,
                                                 bar.endTime, true);
    }
    const QList<double> expected = wholeFile.features().value_or(QList<double>());
    ASSERT_EQ(expected.size(), 4 * HVXBarKeyFeatureCount);

    const QList<std::shared_ptr<HVXAnalysisSegment>> stretches =
        HVXKeyStretchSegments(wholeFile, analyzer, beats, downbeat);
    ASSERT_GE(stretches.size(), 2);
    // Each stretch returns a full-length list laid out like the whole file's, so entries of equal
    // index can be added.
    QList<double> sum(expected.size(), 0.0);
    for (const std::shared_ptr<HVXAnalysisSegment>& stretch : stretches) {
        EXPECT_EQ(stretch->pitch(), wholeFile.pitch());
        EXPECT_EQ(stretch->volume(), 0.7f);
        const QList<double> features = stretch->features().value_or(QList<double>());
        ASSERT_EQ(features.size(), expected.size());
        for (qsizetype i = 0; i < features.size(); ++i) sum[i] += features[i];
    }
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Adding in another grouping rounds differently, so the tolerance is relative above 1 and
        // absolute below it.
        ASSERT_NEAR(sum[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i]))) << i;
    }
    EXPECT_EQ(stretches.first()->startTime(), 0.0);
    EXPECT_NEAR(stretches.last()->startTime() + stretches.last()->length(), duration, 1e-9);
}

TEST(HVXServiceInputs, EnergyPairsAreSortedByStartTime) {
    auto energy = [](double start, int level) {
        return HVXEnergySegment::segmentWithJSONDictionary(
            QVariantMap{{"StartTime", start}, {"EndTime", start + 30}, {"EnergyLevel", level}});
    };
    const auto pairs = HVXCuePointEnergyPairs({energy(60, 7), energy(0, 3), energy(30, 5)});
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].time, 0.0);
    EXPECT_EQ(pairs[0].energy, 3);
    EXPECT_EQ(pairs[2].time, 60.0);
    EXPECT_EQ(pairs[2].energy, 7);
}

TEST(HVXServiceInputs, TrackInformation) {
    const QVariantMap untagged =
        HVXTrackInformation(200.5, "/music/128 - 8A - Artist - Title.MP3", 124.0f, std::nullopt);
    // Four entries describe the file and four hold tags; the tag entries exist even when no tags
    // were read.
    EXPECT_EQ(untagged.size(), 8);
    EXPECT_EQ(untagged.value("LengthSeconds").toDouble(), 201.0);
    // The leading tempo and key parts of the name are dropped along with the extension. The tempo
    // reported is the 124 passed in, not the 128 in the name.
    EXPECT_EQ(untagged.value("FileName").toString(), "Artist - Title");
    EXPECT_EQ(untagged.value("FileType").toString(), "mp3");
    EXPECT_EQ(untagged.value("Tempo").toFloat(), 124.0f);
    for (const char* key : {"ArtistName", "AlbumName", "Genre", "SongName"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(untagged.value(key).isNull());
        // value() also returns a null variant for an absent key, so only contains() shows that the
        // key is there.
        EXPECT_TRUE(untagged.contains(key));
    }

    // The artist loses its leading key and tempo and the title its trailing energy, while the
    // album stays as it is. An empty genre becomes null.
    const QVariantMap tagged = HVXTrackInformation(
        10.0, "/music/song.flac", 120.0f,
        HVXTrackTags{"8A - 128 - Artist", "Album - 8A", "", "Title - Energy 7"});
    EXPECT_EQ(tagged.value("ArtistName").toString(), "Artist");
    EXPECT_EQ(tagged.value("AlbumName").toString(), "Album - 8A");
    EXPECT_TRUE(tagged.value("Genre").isNull());
    EXPECT_EQ(tagged.value("SongName").toString(), "Title");
}
