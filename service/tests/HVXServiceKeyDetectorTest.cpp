#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <vector>

#include "Harmovexia/shell/HVXServiceInputs.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "service/HVXLocalAnalysisService.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXSongRenderer.h"

namespace {

QString keywheel(int row) { return HVXKeyString(row, HVXKeyNotationKeywheel); }

// The bar key features the analysis operation sends for the song: every bar of four beats,
// counted from the first beat, added into block (bar mod 4).
std::vector<double> barKeyFeatures(const HVXRenderedSong& song) {
    HVXNewKeyAnalyzer analyzer;
    constexpr size_t kBlock = 512;
    const size_t frames = song.samples.size() / 2;
    for (size_t frame = 0; frame < frames; frame += kBlock) {
        const UInt32 count = UInt32(std::min(kBlock, frames - frame));
        AudioBufferList list{1,
                             {{2, UInt32(count * 2 * sizeof(float)),
                               const_cast<float*>(song.samples.data() + 2 * frame)}}};
        analyzer.analyzeFrames(count, &list);
    }
    EXPECT_TRUE(analyzer.finishAnalysis());
    const double duration = double(frames) / HVXSongSampleRate;
    std::vector<double> beats;
    for (double beat = 0.0; beat <= duration + 60.0 / song.tempo; beat += 60.0 / song.tempo) {
        beats.push_back(beat);
    }
    HVXAnalysisSegment segment;
    for (const HVXBarKeyRange& bar : HVXBarKeyRanges(beats, 0.0, 0.0, duration)) {
        analyzer.accumulateRawResultForTimeRange(segment, bar.featureOffset, bar.startTime,
                                                 bar.endTime, true);
    }
    const QList<double> features = segment.features().value_or(QList<double>());
    return std::vector<double>(features.begin(), features.end());
}

// The key summary the service answers for one whole-song segment.
QJsonObject keySummary(const std::vector<double>& features, double duration) {
    QJsonArray featureArray;
    for (double value : features) featureArray.append(value);
    const QJsonObject request{
        {"Segments", QJsonArray{QJsonObject{
                         {"StartTime", 0.0}, {"EndTime", duration}, {"Features", featureArray}}}},
        {"DurationInSeconds", duration}};
    int status = 0;
    const QByteArray answer = HVXLocalAnalysisService::analyzeSong(
        QJsonDocument(request).toJson(QJsonDocument::Compact), &status);
    EXPECT_EQ(status, 200) << answer.constData();
    return QJsonDocument::fromJson(answer).object().value("KeySummary").toObject();
}

double durationOf(const HVXRenderedSong& song) {
    return double(song.samples.size() / 2) / HVXSongSampleRate;
}

constexpr HVXChord kTonicMinor{0, true}, kTonicMajor{0, false};

TEST(HVXServiceKeyDetector, RenderedSongsGetTheirKey) {
    struct Case {
        const char* name;
        HVXSongDescription song;
        int expectedRow;
    };
    HVXSongDescription naturalMinor;  // A minor: Am F C G
    naturalMinor.key = {9, HVXScale::NaturalMinor};
    naturalMinor.progression = {kTonicMinor, {8, false}, {3, false}, {10, false}};
    naturalMinor.bars = 5;
    HVXSongDescription relativeMajor;  // C major, the same chords in another order: C Am F G
    relativeMajor.key = {0, HVXScale::Major};
    relativeMajor.progression = {kTonicMajor, {9, true}, {5, false}, {7, false}};
    relativeMajor.bars = 5;
    HVXSongDescription piano;  // F-sharp minor without drums
    piano.style = HVXSongStyle::Piano;
    piano.key = {6, HVXScale::HarmonicMinor};
    piano.bars = 5;
    const Case cases[] = {
        {"natural minor, tonic in the bass", naturalMinor, 12},
        {"relative major, same chords", relativeMajor, 3},
        {"piano in F-sharp minor", piano, 21},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const HVXRenderedSong song = HVXRenderSong(row.song);
        ASSERT_FALSE(song.samples.empty()) << "FluidSynth or its SoundFont is missing";
        const QJsonObject summary = keySummary(barKeyFeatures(song), durationOf(song));
        EXPECT_EQ(summary.value("MainKey").toString(), keywheel(row.expectedRow));
        EXPECT_FALSE(summary.value("IsSingleNote").toBool());
    }
    EXPECT_EQ(keywheel(21), "11A");
}

TEST(HVXServiceKeyDetector, SongChangingKeyHalfWayGetsBothKeys) {
    HVXSongDescription song;  // E-flat minor, then G-sharp minor
    song.style = HVXSongStyle::KeyChange;
    song.key = {3, HVXScale::NaturalMinor};
    song.secondKey = {8, HVXScale::HarmonicMinor};
    song.bars = 8;
    const HVXRenderedSong rendered = HVXRenderSong(song);
    ASSERT_FALSE(rendered.samples.empty());
    const QJsonObject summary = keySummary(barKeyFeatures(rendered), durationOf(rendered));
    const QStringList found = {summary.value("MainKey").toString(),
                               summary.value("SecondKey").toString()};
    EXPECT_TRUE(
        found == QStringList({keywheel(song.key.keyRow()), keywheel(song.secondKey.keyRow())}) ||
        found == QStringList({keywheel(song.secondKey.keyRow()), keywheel(song.key.keyRow())}))
        << found.join(", ").toStdString();
}

TEST(HVXServiceKeyDetector, StretchesInSeveralKeysGiveTheKeyHoldingMostTimeFirst) {
    HVXSongDescription major;  // D major
    major.key = {2, HVXScale::Major};
    major.bars = 4;
    HVXSongDescription minor = major;  // B-flat minor
    minor.key = {10, HVXScale::HarmonicMinor};
    const HVXService::KeyEvidence inMajor =
        HVXService::keyEvidence({}, barKeyFeatures(HVXRenderSong(major)));
    const HVXService::KeyEvidence inMinor =
        HVXService::keyEvidence({}, barKeyFeatures(HVXRenderSong(minor)));
    ASSERT_EQ(HVXService::decideKey(inMajor).mainKey, major.key.keyRow());
    ASSERT_EQ(HVXService::decideKey(inMinor).mainKey, minor.key.keyRow());

    const HVXService::KeyDecision mostlyMinor = HVXService::decideSongKey(
        {{0.0, 30.0, inMinor}, {30.0, 70.0, inMajor}, {70.0, 130.0, inMinor}});
    EXPECT_EQ(mostlyMinor.mainKey, minor.key.keyRow());
    EXPECT_EQ(mostlyMinor.secondKey, major.key.keyRow());
    const HVXService::KeyDecision briefMajor =
        HVXService::decideSongKey({{0.0, 100.0, inMinor}, {100.0, 110.0, inMajor}});
    EXPECT_EQ(briefMajor.mainKey, minor.key.keyRow());
    EXPECT_EQ(briefMajor.secondKey, -1);
}

// Silence gives key 0; a single note gets the minor key it is the fifth of and the major key on it
// as the second key, as the service always answered.
TEST(HVXServiceKeyDetector, SilenceAndSingleNotesKeepTheirAnswer) {
    const struct {
        const char* name;
        int note;  // of the 88, -1 for silence
        int expectedRow;
        int expectedSecondRow;
    } cases[] = {
        {"silence", -1, 0, -1}, {"A4", 48, 17, 0}, {"C5", 51, 20, 3}, {"F-sharp2", 21, 14, 9}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<double> features(4 * 88, 0.0);
        if (row.note >= 0) features[size_t(88 + row.note)] = 5000.0;
        const QJsonObject summary = keySummary(features, 60.0);
        EXPECT_EQ(summary.value("MainKey").toString(), keywheel(row.expectedRow));
        if (row.expectedSecondRow < 0) {
            EXPECT_TRUE(summary.value("SecondKey").isNull());
        } else {
            EXPECT_EQ(summary.value("SecondKey").toString(), keywheel(row.expectedSecondRow));
        }
        EXPECT_EQ(summary.value("IsSingleNote").toBool(), row.note >= 0);
    }
}

TEST(HVXServiceKeyDetector, TheSameSongRendersTheSameSamples) {
    HVXSongDescription first;
    first.bars = 2;
    HVXSongDescription other = first;
    other.style = HVXSongStyle::Waltz;
    other.seed = 2;
    const HVXRenderedSong song = HVXRenderSong(first);
    ASSERT_FALSE(song.samples.empty());
    HVXRenderSong(other);
    EXPECT_TRUE(HVXRenderSong(first).samples == song.samples);
}

// Unusable values count as silence: none at all gives key 0, else what remains decides.
TEST(HVXServiceKeyDetector, BadFeaturesGiveKeyZeroOrTheKeyOfWhatRemains) {
    HVXSongDescription description;
    description.key = {2, HVXScale::Major};  // D major
    description.bars = 4;
    const HVXRenderedSong song = HVXRenderSong(description);
    ASSERT_FALSE(song.samples.empty());
    const std::vector<double> features = barKeyFeatures(song);
    ASSERT_EQ(features.size(), 4u * 88u);
    const int songKey = HVXService::decideKey(HVXService::keyEvidence({}, features)).mainKey;
    EXPECT_EQ(songKey, 5);

    auto decide = [](const std::vector<double>& values) {
        return HVXService::decideSongKey({{0.0, 8.0, HVXService::keyEvidence({}, values)}});
    };
    auto everyThird = [&features](double value, size_t first) {
        std::vector<double> changed = features;
        for (size_t i = first; i < changed.size(); i += 3) changed[i] = value;
        return changed;
    };
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"minus infinite", -std::numeric_limits<double>::infinity()},
        {"negative", -1.0},
        {"zero", 0.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const HVXService::KeyDecision none =
            decide(std::vector<double>(features.size(), row.value));
        EXPECT_EQ(none.mainKey, 0);
        EXPECT_EQ(none.secondKey, -1);
        EXPECT_EQ(none.confidence, 0.0);
        const HVXService::KeyDecision partly = decide(everyThird(row.value, 1));
        const HVXService::KeyDecision remaining = decide(everyThird(0.0, 1));
        EXPECT_EQ(partly.mainKey, remaining.mainKey);
        EXPECT_EQ(partly.secondKey, remaining.secondKey);
        EXPECT_EQ(partly.confidence, remaining.confidence);
    }

    // Less than one bar, stretches out of order, overlapping or far outside the song.
    const std::vector<double> part(features.begin(), features.begin() + 50);
    const HVXService::KeyDecision shortDecision =
        HVXService::decideSongKey({{0.0, 1.0, HVXService::keyEvidence({}, part)}});
    EXPECT_GE(shortDecision.mainKey, 0);
    EXPECT_LT(shortDecision.mainKey, 24);
    const HVXService::KeyEvidence evidence = HVXService::keyEvidence({}, features);
    const HVXService::KeyDecision scattered =
        HVXService::decideSongKey({{1e12, 1e12 + 4.0, evidence},
                                   {-50.0, -40.0, evidence},
                                   {-1e300, 1e300, evidence},
                                   {3.0, 2.0, evidence}});
    EXPECT_EQ(scattered.mainKey, songKey);
}

}  // namespace
