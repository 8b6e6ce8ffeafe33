#pragma once
/*
 * HVXNewWaveformAnalyzer: runs the spectral waveform analysis of one song. Feed it 44100 Hz,
 * 32-bit float, interleaved PCM blocks with analyzeFrames, call finishAnalysis after the last
 * block and take the result from waveform(). Fed and finished on one thread; no lock.
 */
#include <cstdint>
#include <memory>

#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXNewWaveformAnalyzer {
public:
    // Frames in one block of the analysis driver.
    static constexpr int64_t kFramesPerBlock = 512;

    // expectedBlocks: the blocks of kFramesPerBlock frames the song should hold, when known; the
    // record reserves room for their features.
    explicit HVXNewWaveformAnalyzer(int64_t expectedBlocks = 0);

    // Uses the list's first buffer with its own channel count, and only the whole frames its
    // byte size holds. Always 0.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);
    // Finishes the analysis and makes the waveform object over the shared record, duration
    // totalFrames / 44100. True when the object was made.
    bool finishAnalysis();

    std::shared_ptr<HVXNewWaveform> waveform() const { return m_waveform; }
    void setWaveform(std::shared_ptr<HVXNewWaveform> waveform) { m_waveform = std::move(waveform); }
    uint64_t totalFrames() const { return m_totalFrames; }
    void setTotalFrames(uint64_t frames) { m_totalFrames = frames; }
    HVX::tarvon::IWaveformAnalyzer* analyzer() const { return m_analyzer.get(); }

private:
    std::unique_ptr<HVX::tarvon::IWaveformAnalyzer> m_analyzer;
    std::shared_ptr<HVXNewWaveform> m_waveform;
    uint64_t m_totalFrames = 0;
};
