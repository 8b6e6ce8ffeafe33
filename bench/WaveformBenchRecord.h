#pragma once
// The spectral waveform record of the renderer benchmarks: a beat every 20 frames over a slowly
// swaying melody, valid throughout.
#include <cmath>
#include <memory>

#include "engine/waveform/analysis/WaveformData.h"

inline std::shared_ptr<HVX::tarvon::WaveformData> HVXBenchWaveformRecord(double seconds) {
    auto data = std::make_shared<HVX::tarvon::WaveformData>();
    const int frames = static_cast<int>(seconds * data->sampleRate / data->hopSize);
    for (int i = 0; i < frames; ++i) {
        const float beat = i % 20 < 2 ? 14.0f : 0.5f;
        const float melody = 15.0f + 10.0f * static_cast<float>(std::sin(i * 0.01));
        data->featureArrays[0].frames.Add({0.1f, true});
        data->featureArrays[1].frames.Add({beat, true});
        data->featureArrays[2].frames.Add({melody, true});
        data->featureArrays[3].frames.Add({beat, true});
    }
    data->valid = true;
    return data;
}
