#include <gtest/gtest.h>

#include <limits>

#include "Harmovexia/analysisqueue/HVXServiceInputs.h"

TEST(HVXServiceInputs, BarsAreCountedFromTheDownbeat) {
    std::vector<double> beats;
    for (double t = 0.25; t < 10.3; t += 0.5) beats.push_back(t);
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 1.25), 2.0);
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 0.0), -0.5);
    EXPECT_DOUBLE_EQ(fractionalBeatIndexForTime(beats, 10.0), 19.5);
    EXPECT_DOUBLE_EQ(timeForFractionalBeatIndex(beats, -2.0), -0.75);
    EXPECT_DOUBLE_EQ(timeForFractionalBeatIndex(beats, 22.0), 11.25);

    const QList<HVXBarKeyRange> bars = HVXBarKeyRanges(beats, 1.25, 0.0, 10.0);
    ASSERT_EQ(bars.size(), 6);
    struct Expected {
        qint32 bar;
        int offset;
        double start, end;
    };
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
    ASSERT_EQ(exact.size(), 4);
    EXPECT_EQ(exact.first().bar, 0);
    EXPECT_EQ(exact.last().bar, 3);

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
    for (const auto& row : nothing) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(HVXKeyFeatureRanges({}, 0.0, row.start, row.length).isEmpty());
    }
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
    EXPECT_EQ(untagged.size(), 8);
    EXPECT_EQ(untagged.value("LengthSeconds").toDouble(), 201.0);
    EXPECT_EQ(untagged.value("FileName").toString(), "Artist - Title");
    EXPECT_EQ(untagged.value("FileType").toString(), "mp3");
    EXPECT_EQ(untagged.value("Tempo").toFloat(), 124.0f);
    for (const char* key : {"ArtistName", "AlbumName", "Genre", "SongName"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(untagged.value(key).isNull());
        EXPECT_TRUE(untagged.contains(key));
    }

    const QVariantMap tagged = HVXTrackInformation(
        10.0, "/music/song.flac", 120.0f,
        HVXTrackTags{"8A - 128 - Artist", "Album - 8A", "", "Title - Energy 7"});
    EXPECT_EQ(tagged.value("ArtistName").toString(), "Artist");
    EXPECT_EQ(tagged.value("AlbumName").toString(), "Album - 8A");
    EXPECT_TRUE(tagged.value("Genre").isNull());
    EXPECT_EQ(tagged.value("SongName").toString(), "Title");
}
