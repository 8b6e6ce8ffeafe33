/*
 * Feeds Core Audio buffers to the fast spectral analyzer and wraps its record as a waveform
 * object. The frames handed on are summed in m_totalFrames, and finishAnalysis divides that sum by
 * the fixed sample rate to get the duration.
 */
#include "HVXNewWaveformAnalyzer.h"

#include <algorithm>
#include <cstdint>

#include "engine/waveform/analysis/WaveformAnalyzerFast.h"

namespace {
constexpr int kSampleRate = 44100;
}

HVXNewWaveformAnalyzer::HVXNewWaveformAnalyzer(int64_t expectedBlocks) {
    auto analyzer = std::make_unique<HVX::tarvon::WaveformAnalyzerFast>(kSampleRate);
    // The upper bound keeps the multiplication within int64_t; a negative count becomes 0.
    analyzer->ReserveSamples(std::clamp<int64_t>(expectedBlocks, 0, INT64_MAX / kFramesPerBlock) *
                             kFramesPerBlock);
    m_analyzer = std::move(analyzer);
}

int HVXNewWaveformAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) {
    if (frames == 0 || bufferList == nullptr || bufferList->mNumberBuffers == 0) return 0;
    const AudioBuffer& buffer = bufferList->mBuffers[0];
    if (buffer.mData == nullptr || buffer.mDataByteSize == 0 || buffer.mNumberChannels == 0 ||
        buffer.mNumberChannels > static_cast<UInt32>(INT32_MAX))
        return 0;
    // Never read beyond the buffer, whatever the frame count says.
    const uint64_t whole =
        buffer.mDataByteSize / (4 * static_cast<uint64_t>(buffer.mNumberChannels));
    // Four bytes per float sample: 4096 bytes of stereo hold 4096 / 8 = 512 frames, so a request
    // for 1024 passes on 512.
    const UInt32 usable =
        static_cast<UInt32>(std::min<uint64_t>({frames, whole, static_cast<uint64_t>(INT32_MAX)}));
    if (usable == 0) return 0;
    m_analyzer->AddAudio(static_cast<const float*>(buffer.mData),
                         static_cast<int>(buffer.mNumberChannels), static_cast<int>(usable));
    // Adds the clipped count, not the requested one, to match the audio handed over.
    m_totalFrames += usable;
    return 0;
}

bool HVXNewWaveformAnalyzer::finishAnalysis() {
    m_analyzer->Finished();
    m_waveform = HVXNewWaveform::waveformWithWaveformData(
        m_analyzer->GetWaveformData(), nullptr, 0.0,
        static_cast<double>(m_totalFrames) / static_cast<double>(kSampleRate));
    return m_waveform != nullptr;
}
