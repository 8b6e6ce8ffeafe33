#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Harmovexia/analysisqueue/HVXServiceInputs.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "service/HVXLocalAnalysisService.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXFolkTunes.h"
#include "tests/support/HVXPopSongs.h"
#include "tests/support/HVXSongRenderer.h"

namespace {

QString keywheel(int row) { return HVXKeyString(row, HVXKeyNotationKeywheel); }

// The bar key features the analysis operation sends for a stretch of the song: every bar of four
// beats, counted from the first beat, added into block (bar mod 4).
std::vector<double> barKeyFeatures(const std::vector<float>& samples, double tempo,
                                   double start = 0.0, double length = -1.0) {
    HVXNewKeyAnalyzer analyzer;
    constexpr size_t kBlock = 512;
    const size_t frames = samples.size() / 2;
    for (size_t frame = 0; frame < frames; frame += kBlock) {
        const UInt32 count = UInt32(std::min(kBlock, frames - frame));
        AudioBufferList list{1,
                             {{2, UInt32(count * 2 * sizeof(float)),
                               const_cast<float*>(samples.data() + 2 * frame)}}};
        analyzer.analyzeFrames(count, &list);
    }
    EXPECT_TRUE(analyzer.finishAnalysis());
    const double duration = double(frames) / HVXSongSampleRate;
    std::vector<double> beats;
    for (double beat = 0.0; beat <= duration + 60.0 / tempo; beat += 60.0 / tempo) {
        beats.push_back(beat);
    }
    HVXAnalysisSegment segment;
    for (const HVXBarKeyRange& bar :
         HVXBarKeyRanges(beats, 0.0, start, length < 0.0 ? duration - start : length)) {
        analyzer.accumulateRawResultForTimeRange(segment, bar.featureOffset, bar.startTime,
                                                 bar.endTime, true);
    }
    const QList<double> features = segment.features().value_or(QList<double>());
    return std::vector<double>(features.begin(), features.end());
}

std::vector<double> barKeyFeatures(const HVXRenderedSong& song) {
    return barKeyFeatures(song.samples, song.tempo);
}

QJsonArray jsonArray(const std::vector<double>& values) {
    QJsonArray array;
    for (double value : values) array.append(value);
    return array;
}

// The service's answer for stretches given as (start, end, features).
struct Stretch {
    double start, end;
    std::vector<double> features;
};

QJsonObject answerFor(const std::vector<Stretch>& stretches) {
    QJsonArray segments;
    for (const Stretch& stretch : stretches) {
        segments.append(QJsonObject{{"StartTime", stretch.start},
                                    {"EndTime", stretch.end},
                                    {"Features", jsonArray(stretch.features)}});
    }
    const QJsonObject request{{"Segments", segments}, {"DurationInSeconds", stretches.back().end}};
    int status = 0;
    const QByteArray answer = HVXLocalAnalysisService::analyzeSong(
        QJsonDocument(request).toJson(QJsonDocument::Compact), &status);
    EXPECT_EQ(status, 200) << answer.constData();
    return QJsonDocument::fromJson(answer).object();
}

// The key summary the service answers for one whole-song segment.
QJsonObject keySummary(const std::vector<double>& features, double duration) {
    return answerFor({{0.0, duration, features}}).value("KeySummary").toObject();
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

// A song changing key half-way, sent as one stretch, gets one of its keys and no second key: one
// stretch cannot tell how long each key holds. Sent as its two halves it gets both keys, and each
// key segment carries the key of its half.
TEST(HVXServiceKeyDetector, SongChangingKeyHalfWayGetsBothKeysOnlyFromItsHalves) {
    HVXSongDescription song;  // E-flat minor, then G-sharp minor
    song.style = HVXSongStyle::KeyChange;
    song.key = {3, HVXScale::NaturalMinor};
    song.secondKey = {8, HVXScale::HarmonicMinor};
    song.bars = 8;
    const HVXRenderedSong rendered = HVXRenderSong(song);
    ASSERT_FALSE(rendered.samples.empty());
    const QString first = keywheel(song.key.keyRow()), second = keywheel(song.secondKey.keyRow());

    const QJsonObject whole = answerFor({{0.0, durationOf(rendered), barKeyFeatures(rendered)}});
    const QString mainKey = whole.value("KeySummary").toObject().value("MainKey").toString();
    EXPECT_TRUE(mainKey == first || mainKey == second) << mainKey.toStdString();
    EXPECT_TRUE(whole.value("KeySummary").toObject().value("SecondKey").isNull());
    EXPECT_EQ(whole.value("Segments").toArray()[0].toObject().value("Key").toString(), mainKey);

    const double half = 4 * 4 * 60.0 / rendered.tempo;  // four bars
    const QJsonObject halves = answerFor(
        {{0.0, half, barKeyFeatures(rendered.samples, rendered.tempo, 0.0, half)},
         {half, durationOf(rendered), barKeyFeatures(rendered.samples, rendered.tempo, half)}});
    const QJsonObject summary = halves.value("KeySummary").toObject();
    const QStringList found = {summary.value("MainKey").toString(),
                               summary.value("SecondKey").toString()};
    EXPECT_TRUE(found == QStringList({first, second}) || found == QStringList({second, first}))
        << found.join(", ").toStdString();
    const QJsonArray segments = halves.value("Segments").toArray();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].toObject().value("Key").toString(), first);
    EXPECT_EQ(segments[1].toObject().value("Key").toString(), second);
}

// A song moving between keys far apart, sent as one stretch, fits neither key alone; its bass
// plays the pitch classes of both, and the answer is one of them, with the other as its second key
// if any, never a key in between.
TEST(HVXServiceKeyDetector, SongOfTwoDistantKeysSentAsOneStretchGetsItsKeys) {
    const struct {
        const char* name;
        HVXSongKey first, second;
        uint32_t seed;
    } cases[] = {
        {"C major, then F-sharp major", {0, HVXScale::Major}, {6, HVXScale::Major}, 3},
        {"A minor, then E-flat minor",
         {9, HVXScale::NaturalMinor},
         {3, HVXScale::HarmonicMinor},
         5},
        {"D major, then G-sharp minor", {2, HVXScale::Major}, {8, HVXScale::NaturalMinor}, 7},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVXSongDescription song;
        song.style = HVXSongStyle::KeyChange;
        song.key = row.first;
        song.secondKey = row.second;
        song.bars = 8;
        song.seed = row.seed;
        const HVXRenderedSong rendered = HVXRenderSong(song);
        ASSERT_FALSE(rendered.samples.empty());
        const QJsonObject summary = keySummary(barKeyFeatures(rendered), durationOf(rendered));
        const QString mainKey = summary.value("MainKey").toString();
        const QString first = keywheel(row.first.keyRow()), second = keywheel(row.second.keyRow());
        EXPECT_TRUE(mainKey == first || mainKey == second) << mainKey.toStdString();
        const QJsonValue secondKey = summary.value("SecondKey");
        EXPECT_TRUE(secondKey.isNull() ||
                    secondKey.toString() == (mainKey == first ? second : first))
            << secondKey.toString().toStdString();
    }
}

// Folk tunes as their authors wrote them (K: fields), rendered from ABC: two in major, two in
// minor and one that moves from G to D major, which may answer either key but only one.
TEST(HVXServiceKeyDetector, FolkTunesGetTheKeysTheirAuthorsWrote) {
    const struct {
        const char* title;
        double seconds;
    } cases[] = {{"Cuillin Reel", 20.0},
                 {"Da Brigg", 20.0},
                 {"The Drummer", 20.0},
                 {"Cavan Buck", 20.0},
                 {"Flop Ear'd Mule", 60.0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        const auto tune =
            std::find_if(HVXFolkTunes().begin(), HVXFolkTunes().end(),
                         [&row](const HVXFolkTune& tune) { return tune.title == row.title; });
        ASSERT_NE(tune, HVXFolkTunes().end()) << "the folk tunes fixture is missing";
        HVXTuneRendering rendering;
        rendering.melodyProgram = 40;  // violin
        rendering.maximumSeconds = row.seconds;
        const std::vector<float> samples = HVXRenderFolkTune(*tune, rendering);
        ASSERT_FALSE(samples.empty()) << "abc2midi, FluidSynth or the SoundFont is missing";
        const double duration = double(samples.size() / 2) / HVXSongSampleRate;
        const QJsonObject answer = answerFor({{0.0, duration, barKeyFeatures(samples, 120.0)}});
        const QJsonObject summary = answer.value("KeySummary").toObject();
        QStringList written;
        for (const HVXSongKey& key : tune->keys) written << keywheel(key.keyRow());
        EXPECT_TRUE(written.contains(summary.value("MainKey").toString()))
            << summary.value("MainKey").toString().toStdString() << " for "
            << written.join(" then ").toStdString();
        EXPECT_TRUE(summary.value("SecondKey").isNull());
        EXPECT_EQ(answer.value("Segments").toArray()[0].toObject().value("Key"),
                  summary.value("MainKey"));
    }
}

// Excerpts of pop arrangements with the keys people annotated: two in major, two in minor, and a
// minor song whose chords dwell on its relative major longer than on its own tonic chord. Each
// excerpt is a test of its own, so that a busy machine renders one at a time.
struct PopExcerpt {
    int number;
    double start;
    bool bassAndDrums;
    const char* soundFont;
};

class HVXServiceKeyDetectorPop : public ::testing::TestWithParam<PopExcerpt> {};

TEST_P(HVXServiceKeyDetectorPop, ExcerptsGetTheirAnnotatedKeys) {
    const PopExcerpt& row = GetParam();
    SCOPED_TRACE(row.number);
    const std::optional<HVXPopSong> song = HVXReadPopSong(HVXPopSongFixtureFolder(), row.number);
    ASSERT_TRUE(song) << "the pop song fixtures are missing";
    HVXPopRendering rendering;
    rendering.soundFont = row.soundFont;
    rendering.bassAndDrums = row.bassAndDrums;
    rendering.startSeconds = row.start;
    rendering.maximumSeconds = 20.0;
    const std::vector<float> samples = HVXRenderPopSong(*song, rendering);
    ASSERT_FALSE(samples.empty()) << "FluidSynth or the SoundFont is missing";
    const double duration = double(samples.size() / 2) / HVXSongSampleRate;
    const int annotated = song->keyShares(row.start, row.start + duration)[0].first.keyRow();
    const QJsonObject summary = keySummary(barKeyFeatures(samples, 120.0), duration);
    EXPECT_EQ(summary.value("MainKey").toString(), keywheel(annotated));
    EXPECT_TRUE(summary.value("SecondKey").isNull());
}

INSTANTIATE_TEST_SUITE_P(
    PopSongs, HVXServiceKeyDetectorPop,
    ::testing::Values(PopExcerpt{332, 30.0, false, HVXGeneralMidiSoundFont},
                      PopExcerpt{174, 30.0, true, "/usr/share/sounds/sf2/TimGM6mb.sf2"},
                      PopExcerpt{550, 30.0, true, HVXGeneralMidiSoundFont},
                      PopExcerpt{7, 30.0, false,
                                 "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"},
                      PopExcerpt{396, 30.0, false, HVXGeneralMidiSoundFont}));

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
    // Key segments carry the song's keys only: the brief major stretch keeps the main key.
    EXPECT_EQ(HVXService::segmentKey(inMajor, briefMajor).mainKey, minor.key.keyRow());
    EXPECT_EQ(HVXService::segmentKey(inMajor, mostlyMinor).mainKey, major.key.keyRow());
}

// Silence gives no key; a single note gets the minor key it is the fifth of and the major key on it
// as the second key, as the service always answered.
TEST(HVXServiceKeyDetector, SilenceAndSingleNotesKeepTheirAnswer) {
    const struct {
        const char* name;
        int note;         // of the 88, -1 for silence
        int expectedRow;  // -1 for no key
        int expectedSecondRow;
    } cases[] = {
        {"silence", -1, -1, -1}, {"A4", 48, 17, 0}, {"C5", 51, 20, 3}, {"F-sharp2", 21, 14, 9}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<double> features(4 * 88, 0.0);
        if (row.note >= 0) features[size_t(88 + row.note)] = 5000.0;
        const QJsonObject summary = keySummary(features, 60.0);
        EXPECT_EQ(summary.value("MainKey").toString(),
                  row.expectedRow < 0 ? HVXNoKeyCode : keywheel(row.expectedRow));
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
