#pragma once
/*
 * What the beat-grid and cue-point engine reads of a waveform analysis record: the header
 * values and feature arrays 0 to 2, copied once into plain vectors so that the algorithms index
 * frames directly instead of going through the record's block buffers frame by frame.
 */
#include <array>
#include <cstdint>
#include <vector>

namespace HVX::tarvon {

class WaveformData;

struct WaveformFeatures {
    struct Array {
        std::vector<float> values;
        std::vector<uint8_t> isSet;

        int FrameCount() const { return static_cast<int>(values.size()); }
        // 0 for a frame past the end.
        float Value(int64_t i) const {
            return i >= 0 && i < static_cast<int64_t>(values.size()) ? values[i] : 0.0f;
        }
    };

    double sampleRate = 44100.0;
    int32_t hopSize = 1024;
    uint64_t totalFrames = 0;
    std::array<Array, 3> arrays;
};

// The header and arrays 0 to 2 of the record as they are published now.
WaveformFeatures ReadWaveformFeatures(const WaveformData& data);

}  // namespace HVX::tarvon
