/*
 * Copies the header values and feature arrays of a waveform record into plain vectors, one array
 * at a time through a reused frame buffer.
 */
#include "WaveformFeatures.h"

#include <algorithm>

#include "engine/waveform/analysis/WaveformData.h"

namespace HVX::tarvon {

WaveformFeatures ReadWaveformFeatures(const WaveformData& data) {
    WaveformFeatures features;
    features.sampleRate = data.sampleRate;
    features.hopSize = data.hopSize;
    features.totalFrames = data.totalFrames;
    std::vector<WaveformData::FeatureFrame> frames;
    for (size_t a = 0; a < features.arrays.size(); ++a) {
        const auto& source = data.featureArrays[a].frames;
        frames.resize(static_cast<size_t>(std::max(0, source.GetSize())));
        // Both vectors take the count that Get returned rather than the size asked for, so values
        // and isSet stay equally long and hold no stale frames from the previous array.
        const int count =
            frames.empty() ? 0 : source.Get(frames.data(), 0, static_cast<int>(frames.size()));
        WaveformFeatures::Array& array = features.arrays[a];
        array.values.resize(static_cast<size_t>(count));
        array.isSet.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            array.values[i] = frames[i].value;
            array.isSet[i] = frames[i].isSet ? 1 : 0;
        }
    }
    return features;
}

}  // namespace HVX::tarvon
