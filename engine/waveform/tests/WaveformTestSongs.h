#pragma once
// Songs and helpers shared by the waveform engine tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "tests/support/HVXAudioFixtures.h"

namespace HVXWaveformTest {

constexpr int kRate = 44100;
constexpr double kTempo = 128.0;

// One 3.75 s loop (two bars at 128 BPM) of each layer, synthesised once and tiled: synthesis
// costs far more than analysis.
inline const std::vector<float>& Loop(HVXSignal::Kind kind) {
    auto make = [](HVXSignal::Kind layer) {
        HVXSignal signal;
        signal.kind = layer;
        signal.seconds = 3.75;
        signal.tempo = kTempo;
        signal.amplitude = layer == HVXSignal::Kind::Drums ? 0.5 : 0.4;
        signal.keyRoot = 9;
        signal.minor = true;
        return HVXSynthesize(signal);
    };
    static const std::vector<float> drums = make(HVXSignal::Kind::Drums);
    static const std::vector<float> chord = make(HVXSignal::Kind::Chord);
    return kind == HVXSignal::Kind::Drums ? drums : chord;
}

// Stereo 44.1 kHz: drums at 128 BPM over [drumsFrom, seconds), a chord pad over
// [padFrom, padTo); everything scaled to stay within [-1, 1].
inline std::vector<float> MakeSong(double seconds, double drumsFrom, double padFrom, double padTo) {
    const std::vector<float>& drums = Loop(HVXSignal::Kind::Drums);
    const std::vector<float>& chord = Loop(HVXSignal::Kind::Chord);
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> song(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        for (size_t c = 0; c < 2; ++c) {
            const size_t at = (2 * i + c) % drums.size();
            float sample = t >= drumsFrom ? drums[at] : 0.0f;
            if (t >= padFrom && t < padTo) sample += chord[at];
            song[2 * i + c] = 0.5f * sample;
        }
    }
    return song;
}

template <class Sample>
void Feed(HVX::tarvon::IWaveformAnalyzer& analyzer, const std::vector<Sample>& samples,
          int channels, int blockFrames = 512) {
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int start = 0; start < frames; start += blockFrames) {
        const int n = std::min(blockFrames, frames - start);
        analyzer.AddAudio(samples.data() + static_cast<size_t>(start) * channels, channels, n);
    }
}

inline std::vector<float> Values(const HVX::tarvon::WaveformData& data, int array) {
    const auto& frames = data.featureArrays[static_cast<size_t>(array)].frames;
    std::vector<float> values(static_cast<size_t>(frames.GetSize()));
    for (int i = 0; i < frames.GetSize(); ++i) values[static_cast<size_t>(i)] = frames[i].value;
    return values;
}

// Relative tolerance, with an absolute floor for values near zero.
inline void ExpectNear(const std::vector<float>& expected, const std::vector<float>& actual,
                       double relative = 1e-4, double floor = 1e-6) {
    ASSERT_EQ(expected.size(), actual.size());
    int reported = 0;
    for (size_t i = 0; i < expected.size() && reported < 5; ++i) {
        const double tolerance = std::max(floor, relative * std::fabs(expected[i]));
        if (std::fabs(expected[i] - actual[i]) > tolerance) {
            ADD_FAILURE() << "frame " << i << ": expected " << expected[i] << ", got " << actual[i];
            ++reported;
        }
    }
}

// A file of tests/golden beside this header.
inline std::string GoldenPath(const std::string& name) {
    return (std::filesystem::path(HVX_TEST_SOURCE_DIR) / "engine/waveform/tests/golden" / name)
        .string();
}

// Goldens are rewritten on purpose only.
inline bool RewriteGoldens() {
    const char* value = std::getenv("HVX_REWRITE_GOLDENS");
    return value && std::string(value) == "1";
}

}  // namespace HVXWaveformTest
