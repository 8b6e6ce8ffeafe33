// The energy and volume analyses of a few generated songs, kept bit for bit in golden/
// (HVX_RECORD_GOLDEN=1 records them afresh): every energy segment's times, tempo, volume and
// classifier features, and the volume histograms with their loudness.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <vector>

#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXEnergySegment.h"
#include "analysis/VolumeHistogram.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXGoldenOutputs.h"

namespace {

// Frames per call, not samples: a full stereo block holds 1024 floats.
constexpr UInt32 kBlock = 512;

// Drums, a bass line and the key's chords at the tempo, stereo.
std::vector<float> band(double seconds, double tempo, int keyRoot, bool minor) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = seconds;
    drums.tempo = tempo;
    // Copying drums carries its length and tempo over, which keeps the parts in step and equally
    // long.
    HVXSignal bass = drums;
    bass.kind = HVXSignal::Kind::Harmonic;
    // Root 0 is the A at 55 Hz and each step is a semitone, so root 9 gives about 92.5 Hz.
    bass.frequency = 55.0 * std::pow(2.0, keyRoot / 12.0);
    bass.amplitude = 0.2;
    HVXSignal chords = drums;
    chords.kind = HVXSignal::Kind::Chord;
    chords.keyRoot = keyRoot;
    chords.minor = minor;
    chords.amplitude = 0.2;
    std::vector<float> mix = HVXSynthesize(drums);
    for (const HVXSignal& part : {bass, chords}) {
        const std::vector<float> samples = HVXSynthesize(part);
        // The loop runs over the length of the mix, so a part must be at least as long as the
        // drums or it would be read past its end.
        for (size_t i = 0; i < mix.size(); ++i) mix[i] += samples[i];
    }
    return mix;
}

// The band under loud white noise, so that the envelopes and the spectra move everywhere.
std::vector<float> noisyBand() {
    std::vector<float> mix = band(36.0, 93.0, 6, true);
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    // Must equal the length given to band above, as the noise is added sample by sample over the
    // whole mix.
    noise.seconds = 36.0;
    noise.amplitude = 0.3;
    const std::vector<float> samples = HVXSynthesize(noise);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += samples[i];
    return mix;
}

QJsonArray numbers(const std::vector<double>& values) {
    QJsonArray array;
    for (double value : values) array.append(value);
    return array;
}

QJsonArray energySegments(const std::vector<float>& stereo) {
    // The analyzer is told the duration in seconds up front. The vector holds two samples per
    // frame, hence the halving.
    HVXEnergyAnalyzer analyzer(double(stereo.size() / 2) / 44100.0, 0.0, 0.0);
    for (size_t frame = 0; frame < stereo.size() / 2; frame += kBlock) {
        // The last block carries only the frames that remain, and the byte size below has to
        // follow it.
        const UInt32 frames = UInt32(std::min<size_t>(kBlock, stereo.size() / 2 - frame));
        AudioBufferList list;
        list.mNumberBuffers = 1;
        // One interleaved buffer with two channels. AudioBufferList holds a mutable pointer, so
        // the const has to be cast away to hand over the samples.
        list.mBuffers[0] = {2, UInt32(frames * 2 * sizeof(float)),
                            const_cast<float*>(stereo.data() + 2 * frame)};
        analyzer.analyzeFrames(frames, &list);
    }
    // An ASSERT cannot be used here, because it returns without a value and this function has to
    // return an array. After a failure the segments are still collected.
    EXPECT_TRUE(analyzer.finishAnalysis());
    QJsonArray segments;
    // In the 124 BPM song 32 beats take about 15.5 s, so two such segments fit into its 32 s.
    for (const auto& segment : analyzer.energySegments()) {
        // A segment without features is recorded with an empty array, so losing or gaining
        // features shows up as a difference.
        const QList<double> features = segment->features().value_or(QList<double>());
        segments.append(
            QJsonObject{{QStringLiteral("startTime"), segment->startTime()},
                        {QStringLiteral("endTime"), segment->endTime()},
                        {QStringLiteral("tempo"), segment->tempo()},
                        {QStringLiteral("volume"), segment->volume()},
                        {QStringLiteral("features"), numbers({features.begin(), features.end()})}});
    }
    return segments;
}

QJsonObject volumes(const std::vector<float>& stereo) {
    QJsonObject result;
    for (int version : {1, 2}) {
        // A new histogram per settings version keeps the counts of one from leaking into the
        // other.
        VolumeHistogram histogram;
        VolumeHistogramSettings settings{version, version == 1 ? -36.0 : -28.0};
        histogram.SetSettings(settings);
        for (size_t frame = 0; frame < stereo.size() / 2; frame += kBlock) {
            histogram.AddHistFrames(stereo.data() + 2 * frame,
                                    std::min<size_t>(kBlock, stereo.size() / 2 - frame), 2);
        }
        std::vector<double> counts;
        for (int bin = 0; bin < histogram.GetSize(); ++bin) {
            // JSON numbers are doubles, so the counts are converted here; they stay exact up to
            // 2^53.
            counts.push_back(double(histogram.GetValue(bin)));
        }
        result.insert(QStringLiteral("version%1").arg(version),
                      QJsonObject{{QStringLiteral("volume"), histogram.GetVolume(0.0)},
                                  {QStringLiteral("peak"), histogram.GetMaxVolume()},
                                  {QStringLiteral("counts"), numbers(counts)}});
    }
    return result;
}

// The name goes into both the golden file's path and the test's name, so it must be unique and use
// only letters, digits and underscores. The audio is a function so that a song is synthesized only
// when its own test runs.
struct LoudnessGoldenSong {
    const char* name;
    std::function<std::vector<float>()> stereo;
};

// The band is long enough for two energy segments of 32 beats each.
const LoudnessGoldenSong kLoudnessSongs[] = {
    {"band", [] { return band(32.0, 124.0, 9, true); }},
    {"noisy_band", noisyBand},
};

// One test a song, so that test shards share the slow songs out.
class LoudnessAndEnergyGolden : public ::testing::TestWithParam<LoudnessGoldenSong> {};

TEST_P(LoudnessAndEnergyGolden, GeneratedSongsGiveTheRecordedOutputs) {
    const LoudnessGoldenSong& song = GetParam();
    const std::vector<float> stereo = song.stereo();
    const QJsonObject outputs{{QStringLiteral("energySegments"), energySegments(stereo)},
                              {QStringLiteral("volumes"), volumes(stereo)}};
    const QString path =
        QStringLiteral(HVX_TEST_SOURCE_DIR "/analysis/tests/golden/loudness_energy_%1.json")
            .arg(QLatin1String(song.name));
    // The tolerance of 0.0 is what makes the comparison exact, so a change that merely reorders
    // floating-point sums can fail here and would need new recordings.
    EXPECT_EQ(HVXCheckGolden(path, outputs, 0.0).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Songs, LoudnessAndEnergyGolden, ::testing::ValuesIn(kLoudnessSongs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
