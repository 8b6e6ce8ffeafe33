// The key analysis of a few generated songs, kept bit for bit in golden/ (HVX_RECORD_GOLDEN=1
// records them afresh): the whole-song features, the loudness, the tuning curve and the features
// of every two-second range in both modes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KeyTestSignals.h"
#include "analysis/KeyFeatureExtractor.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXGoldenOutputs.h"

namespace {

using Features = IKeyFeatureExtractor::Features;

// The parts added up, in order.
std::vector<float> mixed(const std::vector<HVXSignal>& parts) {
    // The first part sets the length, and the others must be at least as long, since their samples
    // are read by the same index. The list must not be empty.
    std::vector<float> mix = HVXSynthesize(parts.front());
    for (size_t part = 1; part < parts.size(); ++part) {
        const std::vector<float> samples = HVXSynthesize(parts[part]);
        for (size_t i = 0; i < mix.size(); ++i) mix[i] += samples[i];
    }
    return mix;
}

// Drums, a bass line and chords in A minor, stereo.
std::vector<float> bandSong() {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = 20.0;
    drums.tempo = 124.0;
    // Copying the drums carries over length and tempo, which keeps the parts equally long for
    // mixed.
    HVXSignal bass = drums;
    bass.kind = HVXSignal::Kind::Harmonic;
    bass.frequency = 110.0;
    bass.amplitude = 0.2;
    HVXSignal chords = drums;
    chords.kind = HVXSignal::Kind::Chord;
    // The root counts semitones up from C, so 9 is A; 110 Hz in the bass is an A as well.
    chords.keyRoot = 9;
    chords.minor = true;
    chords.amplitude = 0.2;
    return mixed({drums, bass, chords});
}

// Chord progressions in five keys, each detuned further, so that the tuning curve moves; stereo.
std::vector<float> driftingProgressions() {
    std::vector<float> stereo;
    for (int row = 0; row < 5; ++row) {
        // The keys are rows 0, 5, 10, 15 and 20, with a detuning from -30 to 30 in steps of 15, so
        // the third progression is in tune.
        for (float sample : keysignals::chordProgression(row * 5, 15.0 * row - 30.0)) {
            stereo.push_back(sample);
            // The right channel is quieter, so mixing up the channels or leaving one out changes
            // the result.
            stereo.push_back(0.8f * sample);
        }
    }
    return stereo;
}

// Chords in white noise, three channels.
std::vector<float> chordsInNoise() {
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    // Set before the chords are copied from the noise: both parts need the same channel count, or
    // the sum would add samples of different frames and channels.
    noise.channels = 3;
    noise.seconds = 12.0;
    noise.amplitude = 0.05;
    HVXSignal chords = noise;
    chords.kind = HVXSignal::Kind::Chord;
    chords.keyRoot = 2;
    chords.amplitude = 0.3;
    return mixed({noise, chords});
}

QJsonArray numbers(const std::vector<double>& values) {
    QJsonArray array;
    for (double value : values) array.append(value);
    return array;
}

// Runs one song through an extractor and gathers what the golden file keeps. The audio goes in
// first, in blocks of 512 frames with a shorter one at the end, and the results are read after the
// last block.
QJsonObject outputs(const std::vector<float>& pcm, int channels, bool computeLoudness) {
    KeyFeatureExtractor extractor(44100, computeLoudness);
    const size_t frames = pcm.size() / size_t(channels);
    for (size_t frame = 0; frame < frames; frame += 512) {
        extractor.AddAudio(pcm.data() + frame * size_t(channels), channels,
                           int(std::min<size_t>(512, frames - frame)));
    }
    Features whole;
    extractor.GetResults(whole);
    QJsonObject result;
    result.insert(QStringLiteral("features"), numbers(whole.features));
    result.insert(QStringLiteral("rawFeatures"), numbers(whole.rawFeatures));
    result.insert(QStringLiteral("pitch"), whole.pitch);
    // Written for songs without loudness computation too, so the files have the same fields in
    // both cases.
    result.insert(QStringLiteral("loudness"), extractor.GetLoudness());
    result.insert(QStringLiteral("tuningCurve"), numbers(extractor.GetTuningDetector().GetCurve()));
    for (bool harmonicity : {false, true}) {
        QJsonArray ranges;
        const double seconds = double(frames) / 44100.0;
        // Ranges start while there is audio left, so 20 seconds give ten of them, and the last may
        // reach past the end when the length is not a multiple of two seconds.
        for (double start = 0.0; start < seconds; start += 2.0) {
            Features range;
            extractor.GetResultsForTimeRange(range, start, start + 2.0, harmonicity);
            ranges.append(numbers(range.rawFeatures));
        }
        result.insert(harmonicity ? QStringLiteral("harmonicityRanges") : QStringLiteral("ranges"),
                      ranges);
    }
    return result;
}

struct KeyGoldenSong {
    const char* name;
    // Holds the function and not the samples, so a song is synthesized when its own test runs and
    // not while the table is being set up.
    std::function<std::vector<float>()> pcm;
    int channels;
    bool computeLoudness;
};

// The band song appears twice with just the loudness setting changed. The name becomes part of the
// golden file's name and of the test's name, so it must be unique, use letters, digits and
// underscores, and change together with its file.
const KeyGoldenSong kKeySongs[] = {
    {"band", bandSong, 2, false},
    {"band_loudness", bandSong, 2, true},
    {"drifting_progressions", driftingProgressions, 2, false},
    {"chords_in_noise", chordsInNoise, 3, false},
};

// One test a song, so that test shards share the slow songs out.
class KeyAnalyzerGolden : public ::testing::TestWithParam<KeyGoldenSong> {};

TEST_P(KeyAnalyzerGolden, GeneratedSongsGiveTheRecordedFeatures) {
    const KeyGoldenSong& song = GetParam();
    const QString path = QStringLiteral(HVX_TEST_SOURCE_DIR "/analysis/tests/golden/key_%1.json")
                             .arg(QLatin1String(song.name));
    // HVXCheckGolden answers with a text, empty when the outputs agree, so a failure prints what
    // it reported. The tolerance of 0.0 allows no rounding differences.
    EXPECT_EQ(HVXCheckGolden(path, outputs(song.pcm(), song.channels, song.computeLoudness), 0.0)
                  .toStdString(),
              "");
}

INSTANTIATE_TEST_SUITE_P(Songs, KeyAnalyzerGolden, ::testing::ValuesIn(kKeySongs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
