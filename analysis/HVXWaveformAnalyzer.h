#pragma once
/*
 * HVXWaveformAnalyzer: the level overview of a song for the simple waveform, one bucket per fed
 * block holding the mean absolute sample of a left and a right channel (the last two channels of
 * the frame; channel 0 twice for mono). The pipeline makes it with the number of blocks it
 * expects, feeds every block, finishes it and reads the spectrum. One analyzer serves one song
 * on one thread.
 */
#include <memory>

#include "HVXAudioSpectrum.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXWaveformAnalyzer {
public:
    // Blocks of 512 frames in the longest song analysed (1020 s at 44100 Hz), rounded up.
    static constexpr long long kMostExpectedBlocks = (1020LL * 44100 + 511) / 512;

    // A spectrum of blocks + 1 buckets. A negative count starts empty; an absurd one reserves no
    // more than the longest song the application analyses. Later blocks grow it by 1024.
    explicit HVXWaveformAnalyzer(long long blocks);
    ~HVXWaveformAnalyzer();
    HVXWaveformAnalyzer(const HVXWaveformAnalyzer&) = delete;
    HVXWaveformAnalyzer& operator=(const HVXWaveformAnalyzer&) = delete;

    static std::shared_ptr<HVXWaveformAnalyzer> analyzerWithAudioLength(long long blocks);

    // Adds one bucket from the first buffer (interleaved, its channel count); returns 0.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);
    // Trims the spectrum to the buckets filled; true when a spectrum exists.
    bool finishAnalysis();

    // The analyzer's own record.
    HVXAudioSpectrum* spectrum() const { return m_spectrum; }
    // Replaces the record by a copy of the given one (null stays null); the own record is ignored.
    void setSpectrum(const HVXAudioSpectrum* spectrum);
    UInt32 bucket() const { return m_bucket; }

private:
    HVXAudioSpectrum* m_spectrum = nullptr;
    UInt32 m_bucket = 0;
};
