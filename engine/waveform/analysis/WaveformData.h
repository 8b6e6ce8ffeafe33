#pragma once
/*
 * HVX::tarvon::WaveformData: the spectral waveform record of one song. A few header values and
 * four feature frame arrays, one value per analysis frame (frame i covers the window of
 * 4 x hopSize samples starting at sample frame i x hopSize). The analyzer that fills it, the
 * waveform objects that hold it and their renderers share it; other threads may read the arrays
 * while the analyzer appends (block buffer protocol), and `valid` is set last.
 *
 * Byte format (little-endian, packed): Save writes format 2; Load reads formats 1, 2 and 3.
 */
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"
#include "engine/waveform/analysis/BlockBuffer.h"

namespace HVX::tarvon {

class WaveformData {
public:
    struct FeatureFrame {
        float value = 0.0f;
        bool isSet = false;
    };

    struct FeatureFrameArray {
        BlockBuffer<FeatureFrame> frames{512};
        float scale = 1.0f;
    };

    using FeatureTrack = std::vector<float, aligned_allocator<float>>;

    static constexpr int kFeatureArrayCount = 4;
    static constexpr int kFeatureTrackCount = 8;
    static const int s_DataFormatVersion;

    WaveformData() = default;
    WaveformData(const WaveformData& other);
    // Copies header, frames, scales and `valid`; keeps this record's feature tracks and linked
    // data.
    WaveformData& operator=(const WaveformData& other);

    // Resets the header; the arrays keep their frames.
    void Initialize();

    uint32_t GetAnalyzerVersion() const { return analyzerVersion; }
    static int GetLatestAnalyzerVersion() { return 2; }
    static int GetLatestDataFormatVersion() { return s_DataFormatVersion; }

    // Appends the record in data format 2. False, with `out` as it was, when the record is not
    // valid, an array changed size while being written, or memory ran out.
    bool Save(std::vector<uint8_t>& out) const;
    // Reads a record in data format 1, 2 or 3; `valid` becomes the result. Bytes after the
    // record are ignored.
    bool Load(const uint8_t* bytes, size_t length);
    bool Load(const std::vector<uint8_t>& bytes);

    uint32_t analyzerVersion = 2;
    double sampleRate = 44100.0;
    int32_t hopSize = 1024;
    uint64_t totalFrames = 0;
    uint32_t analyzerMode = 0;
    std::array<FeatureFrameArray, kFeatureArrayCount> featureArrays;
    std::atomic<bool> valid{false};
    // Shown by the renderer's feature-track view instead of this record; never stored or copied.
    std::shared_ptr<WaveformData> linkedData;
    // Filled by the earlier analyzers for the feature-track view; never stored or copied.
    std::array<BlockBuffer<FeatureTrack>, kFeatureTrackCount> featureTracks;
};

}  // namespace HVX::tarvon
