#pragma once
// The test music of the waveform analyzer benchmarks.
#include <vector>

#include "tests/support/HVXAudioFixtures.h"

// 30 s of 128 BPM drums over a chord pad, stereo at 44.1 kHz; made once, tiled by the callers to
// keep set-up short.
inline const std::vector<float>& HVXBenchDrumsOverPadLoop() {
    static const std::vector<float> loop = [] {
        HVXSignal drums;
        drums.kind = HVXSignal::Kind::Drums;
        drums.seconds = 30.0;
        drums.tempo = 128.0;
        HVXSignal pad;
        pad.kind = HVXSignal::Kind::Chord;
        pad.seconds = 30.0;
        std::vector<float> samples = HVXSynthesize(drums);
        const std::vector<float> chord = HVXSynthesize(pad);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * (samples[i] + chord[i]);
        return samples;
    }();
    return loop;
}
