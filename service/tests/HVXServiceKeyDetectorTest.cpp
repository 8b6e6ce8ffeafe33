#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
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

// A key analyzer that has read the samples (interleaved stereo at 44100 Hz).
std::unique_ptr<HVXNewKeyAnalyzer> analysed(const std::vector<float>& samples) {
    auto analyzer = std::make_unique<HVXNewKeyAnalyzer>();
    constexpr size_t kBlock = 512;
    const size_t frames = samples.size() / 2;
    for (size_t frame = 0; frame < frames; frame += kBlock) {
        const UInt32 count = UInt32(std::min(kBlock, frames - frame));
        AudioBufferList list{1,
                             {{2, UInt32(count * 2 * sizeof(float)),
                               const_cast<float*>(samples.data() + 2 * frame)}}};
        analyzer->analyzeFrames(count, &list);
    }
    EXPECT_TRUE(analyzer->finishAnalysis());
    return analyzer;
}

double durationOf(const std::vector<float>& samples) {
    return double(samples.size() / 2) / HVXSongSampleRate;
}

// Beats at the tempo from the start, a bar of four from the first.
std::vector<double> beatsOf(const std::vector<float>& samples, double tempo) {
    std::vector<double> beats;
    for (double beat = 0.0; beat <= durationOf(samples) + 60.0 / tempo; beat += 60.0 / tempo) {
        beats.push_back(beat);
    }
    return beats;
}

// The bar key features the analysis operation read for a stretch of the song in one segment:
// every bar of four beats, counted from the first beat, added into block (bar mod 4).
std::vector<double> barKeyFeatures(const std::vector<float>& samples, double tempo,
                                   double start = 0.0, double length = -1.0) {
    const std::unique_ptr<HVXNewKeyAnalyzer> analyzer = analysed(samples);
    HVXAnalysisSegment segment;
    for (const HVXBarKeyRange& bar :
         HVXBarKeyRanges(beatsOf(samples, tempo), 0.0, start,
                         length < 0.0 ? durationOf(samples) - start : length)) {
        analyzer->accumulateRawResultForTimeRange(segment, bar.featureOffset, bar.startTime,
                                                  bar.endTime, true);
    }
    const QList<double> features = segment.features().value_or(QList<double>());
    return std::vector<double>(features.begin(), features.end());
}

// The service's answer to the request the program sends for the song: its stretches of eight
// bars made by the program's own client code.
QJsonObject answerToTheProgramsRequest(const HVXRenderedSong& song) {
    const std::unique_ptr<HVXNewKeyAnalyzer> analyzer = analysed(song.samples);
    HVXAnalysisSegment wholeFile;
    wholeFile.setLength(durationOf(song.samples));
    const QList<std::shared_ptr<HVXAnalysisSegment>> stretches =
        HVXKeyStretchSegments(wholeFile, *analyzer, beatsOf(song.samples, song.tempo), 0.0);
    HVXError error;
    const QByteArray request = HVXAnalysisServiceClient::requestData(
        stretches, {}, std::nullopt, song.tempo, 0.0, 0, {}, &error);
    EXPECT_FALSE(request.isEmpty());
    int status = 0;
    const QByteArray answer = HVXLocalAnalysisService::analyzeSong(request, &status);
    EXPECT_EQ(status, 200) << answer.constData();
    return QJsonDocument::fromJson(answer).object();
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

double durationOf(const HVXRenderedSong& song) { return durationOf(song.samples); }

constexpr HVXChord kTonicMinor{0, true}, kTonicMajor{0, false};

// Long enough for runs of stretches of eight bars in each half.
constexpr int kKeyChangeBars = 48;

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
// stretch cannot tell how long each key holds. Sent as the program sends it, in stretches of eight
// bars, it gets both keys, and the key segments follow them with real times; a song of one key
// sent alike gets no second key.
TEST(HVXServiceKeyDetector, SongChangingKeyHalfWayGetsBothKeysFromItsStretches) {
    HVXSongDescription song;  // E major, then C major
    song.style = HVXSongStyle::KeyChange;
    song.key = {4, HVXScale::Major};
    song.secondKey = {0, HVXScale::Major};
    song.bars = kKeyChangeBars;
    song.seed = 1;
    const HVXRenderedSong rendered = HVXRenderSong(song);
    ASSERT_FALSE(rendered.samples.empty());
    const QString first = keywheel(song.key.keyRow()), second = keywheel(song.secondKey.keyRow());

    const QJsonObject whole = answerFor({{0.0, durationOf(rendered), barKeyFeatures(rendered)}});
    const QString wholeKey = whole.value("KeySummary").toObject().value("MainKey").toString();
    EXPECT_TRUE(wholeKey == first || wholeKey == second) << wholeKey.toStdString();
    EXPECT_TRUE(whole.value("KeySummary").toObject().value("SecondKey").isNull());

    const QJsonObject answer = answerToTheProgramsRequest(rendered);
    const QJsonObject summary = answer.value("KeySummary").toObject();
    EXPECT_EQ(summary.value("MainKey").toString(), wholeKey);
    const QStringList found = {summary.value("MainKey").toString(),
                               summary.value("SecondKey").toString()};
    EXPECT_TRUE(found == QStringList({first, second}) || found == QStringList({second, first}))
        << found.join(", ").toStdString();
    const QJsonArray segments = answer.value("Segments").toArray();
    ASSERT_GE(segments.size(), 2);
    EXPECT_EQ(segments.first().toObject().value("Key").toString(), first);
    EXPECT_EQ(segments.last().toObject().value("Key").toString(), second);
    EXPECT_EQ(segments.first().toObject().value("StartTime").toDouble(), 0.0);
    EXPECT_NEAR(segments.last().toObject().value("EndTime").toDouble(), durationOf(rendered), 1e-6);
    for (qsizetype i = 1; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].toObject().value("StartTime").toDouble(),
                  segments[i - 1].toObject().value("EndTime").toDouble());
    }

    HVXSongDescription oneKey = song;  // the same arrangement in E major throughout
    oneKey.style = HVXSongStyle::Pop;
    const HVXRenderedSong steady = HVXRenderSong(oneKey);
    const QJsonObject steadyAnswer = answerToTheProgramsRequest(steady);
    EXPECT_EQ(steadyAnswer.value("KeySummary").toObject().value("MainKey").toString(), first);
    EXPECT_TRUE(steadyAnswer.value("KeySummary").toObject().value("SecondKey").isNull());
    EXPECT_EQ(steadyAnswer.value("Segments").toArray().size(), 1);
}

// A song moving between keys far apart, sent as one stretch, fits neither key alone; its bass
// plays the pitch classes of both, and the answer is one of them, never a key in between, and no
// second key: one stretch cannot tell how long each key holds.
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
        EXPECT_TRUE(summary.value("SecondKey").isNull());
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

// A run gives the second key when it holds enough of the song and gains enough; of several, the
// one of most gain, the earlier on a tie. A split into two keys other than the song's needs both
// parts to hold the split share (more than a run needs) and the split gain, and its longer part
// gives the main key. A run in the relative key of the rest gives no second key.
TEST(HVXServiceKeyDetector, SongKeysComeFromTheRunOfMostGain) {
    HVXService::KeyModel rule;
    rule.secondKeyShare = 0.25;
    rule.secondKeyGain = 0.1;
    rule.splitKeyGain = 0.5;
    rule.splitKeyShare = 0.4;
    constexpr int kSongKey = 3, kRelativeKey = 12;  // C major, A minor
    using Runs = std::vector<HVXService::KeyRun>;
    const struct {
        const char* name;
        Runs runs;
        int mainKey, secondKey;
    } cases[] = {
        {"none", {}, kSongKey, -1},
        {"half the song", {{5, kSongKey, 4, 8, 0.5, 0.2}}, kSongKey, 5},
        {"most of the song", {{5, kSongKey, 0, 6, 0.7, 0.2}}, kSongKey, 5},
        {"too little of the song", {{5, kSongKey, 7, 8, 0.2, 0.15}}, kSongKey, -1},
        {"too little gain", {{5, kSongKey, 4, 8, 0.5, 0.05}}, kSongKey, -1},
        {"most gain wins",
         {{5, kSongKey, 4, 8, 0.5, 0.2}, {7, kSongKey, 0, 3, 0.3, 0.25}},
         kSongKey,
         7},
        {"the earlier on a tie",
         {{5, kSongKey, 4, 8, 0.5, 0.2}, {7, kSongKey, 0, 3, 0.3, 0.2}},
         kSongKey,
         5},
        {"a split, the run longer", {{9, 4, 0, 5, 0.55, 0.6}}, 9, 4},
        {"a split, the rest longer", {{9, 4, 0, 4, 0.45, 0.6}}, 4, 9},
        {"a split into halves", {{9, 4, 0, 4, 0.5, 0.6}}, 4, 9},
        {"a split of too little gain", {{9, 4, 0, 5, 0.55, 0.3}}, kSongKey, -1},
        {"a split of too short a rest", {{9, 4, 0, 7, 0.7, 0.9}}, kSongKey, -1},
        {"a split of too short a run", {{9, 4, 0, 3, 0.3, 0.9}}, kSongKey, -1},
        {"a run as long, in the song's key", {{9, kSongKey, 0, 3, 0.3, 0.2}}, kSongKey, 9},
        {"a split of more gain than a run",
         {{5, kSongKey, 4, 8, 0.5, 0.2}, {9, 4, 0, 4, 0.5, 0.6}},
         4,
         9},
        {"the relative key", {{kRelativeKey, kSongKey, 0, 4, 0.4, 0.3}}, kSongKey, -1},
        {"a split into relative keys", {{17, 8, 0, 6, 0.6, 0.9}}, kSongKey, -1},
        {"another key before the relative key",
         {{kRelativeKey, kSongKey, 0, 4, 0.4, 0.3}, {5, kSongKey, 6, 8, 0.3, 0.2}},
         kSongKey,
         5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const HVXService::SongKeys keys = HVXService::songKeys(kSongKey, row.runs, rule);
        EXPECT_EQ(keys.mainKey, row.mainKey);
        EXPECT_EQ(keys.secondKey, row.secondKey);
    }
}

// The evidence of a stretch playing exactly the model's profiles of the major key on the tonic.
HVXService::KeyEvidence majorKeyEvidence(int tonic) {
    const HVXService::KeyModel& model = HVXService::serviceKeyModel();
    HVXService::KeyEvidence evidence;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        const size_t above = size_t((pitchClass - tonic + 12) % 12);
        evidence.upper[size_t(pitchClass)] = model.majorUpper[above];
        evidence.bass[size_t(pitchClass)] = model.majorBass[above];
    }
    evidence.whole = evidence.upper;
    evidence.phaseBass.fill(evidence.bass);
    return evidence;
}

// A song of far more stretches than runs are sought between, two thirds in C major and then in G
// major, gets both keys, and its first and last stretches carry them.
TEST(HVXServiceKeyDetector, LongSongGetsItsSecondKey) {
    constexpr int kC = 3, kG = 10;
    constexpr size_t kStretches = 30 * HVXService::kMostRunParts;
    std::vector<HVXService::TimedKeyEvidence> stretches;
    for (size_t i = 0; i < kStretches; ++i) {
        stretches.push_back({16.0 * double(i), 16.0 * double(i + 1),
                             majorKeyEvidence(3 * i < 2 * kStretches ? kC : kG)});
    }
    const HVXService::KeyEvidence c = majorKeyEvidence(kC), g = majorKeyEvidence(kG);
    HVXService::KeyEvidence whole;
    for (size_t i = 0; i < 12; ++i) {
        whole.upper[i] = (2.0 * c.upper[i] + g.upper[i]) / 3.0;
        whole.bass[i] = (2.0 * c.bass[i] + g.bass[i]) / 3.0;
    }
    whole.whole = whole.upper;
    whole.phaseBass.fill(whole.bass);

    const HVXService::SongKeyDecision decision = HVXService::decideSongKey(whole, stretches);
    EXPECT_EQ(decision.song.mainKey, kC);
    EXPECT_EQ(decision.song.secondKey, kG);
    ASSERT_EQ(decision.stretches.size(), kStretches);
    EXPECT_EQ(decision.stretches.front().mainKey, kC);
    EXPECT_EQ(decision.stretches.back().mainKey, kG);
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
        const HVXService::KeyEvidence evidence = HVXService::keyEvidence({}, values);
        return HVXService::decideSongKey(evidence, {{0.0, 8.0, evidence}}).song;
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

    // Less than one bar, stretches out of order, overlapping or far outside the song, some of
    // them unusable: a key of the table, and the stretches' keys are the song's.
    const std::vector<double> part(features.begin(), features.begin() + 50);
    const HVXService::KeyEvidence partEvidence = HVXService::keyEvidence({}, part);
    const HVXService::KeyDecision shortDecision =
        HVXService::decideSongKey(partEvidence, {{0.0, 1.0, partEvidence}}).song;
    EXPECT_GE(shortDecision.mainKey, 0);
    EXPECT_LT(shortDecision.mainKey, 24);
    const HVXService::KeyEvidence evidence = HVXService::keyEvidence({}, features);
    const HVXService::KeyEvidence unusable =
        HVXService::keyEvidence({}, std::vector<double>(features.size(), cases[0].value));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const HVXService::SongKeyDecision scattered =
        HVXService::decideSongKey(evidence, {{1e12, 1e12 + 4.0, evidence},
                                             {-50.0, -40.0, unusable},
                                             {-1e300, 1e300, evidence},
                                             {nan, nan, partEvidence},
                                             {3.0, 2.0, evidence}});
    EXPECT_EQ(scattered.song.mainKey, songKey);
    EXPECT_GE(scattered.song.secondKey, -1);
    EXPECT_LT(scattered.song.secondKey, 24);
    ASSERT_EQ(scattered.stretches.size(), 5u);
    for (const HVXService::KeyDecision& stretch : scattered.stretches) {
        EXPECT_TRUE(stretch.mainKey == songKey || stretch.mainKey == scattered.song.secondKey);
        EXPECT_TRUE(std::isfinite(stretch.confidence));
    }
}

}  // namespace
