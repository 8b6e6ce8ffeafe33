/*
 * Reduces a spectrum's left and right levels to a bounded number of peaks and wraps the result as
 * an HVXWaveform. waveform reads the limit from one process-wide atomic and passes it to
 * waveformWithMaximumSize, which wraps the source unreduced when it already fits. Otherwise a
 * temporary spectrum is filled run by run through runPeak.
 */
#include "HVXWaveformAnalyzerWaveform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

std::atomic<qint64> gMaximumWaveformSize{kNoLimit};

struct SpectrumDeleter {
    void operator()(HVXAudioSpectrum* spectrum) const { HVXAudioSpectrumDispose(spectrum); }
};

float runPeak(const float* levels, long long first, long long end) {
    // Starting at zero makes an empty run, or one of negative levels only, give 0.
    float peak = 0.0f;
    for (long long i = first; i < end; ++i) {
        if (levels[i] > peak) peak = levels[i];
    }
    return peak;
}

}  // namespace

namespace HVXWaveformAnalyzerWaveform {

void setMaximumWaveformSize(qint64 maximumSize) {
    gMaximumWaveformSize.store(maximumSize < 1 ? kNoLimit : maximumSize);
}

qint64 maximumWaveformSize() { return gMaximumWaveformSize.load(); }

std::shared_ptr<HVXWaveform> waveformWithMaximumSize(const HVXWaveformAnalyzer& analyzer,
                                                     qint64 maximumSize) {
    const HVXAudioSpectrum* source = analyzer.spectrum();
    if (source == nullptr) return nullptr;
    const long long size = source->size;
    if (size <= maximumSize) return HVXWaveform::waveformWithSpectrum(source);

    std::unique_ptr<HVXAudioSpectrum, SpectrumDeleter> reduced(HVXAudioSpectrumCreate(maximumSize));
    if (!reduced) return nullptr;
    const float ratio = static_cast<float>(size) / static_cast<float>(maximumSize);
    long long start = 0;
    for (long long i = 0; i < maximumSize; ++i) {
        // Ten levels reduced to four give a ratio of 2.5 and rounded ends 3, 5, 8 and 10, so the
        // runs hold 3, 2, 3 and 2 levels; the cap at size keeps rounding from reading past the
        // source.
        const long long end =
            std::min<long long>(size, std::llround(static_cast<float>(i + 1) * ratio));
        reduced->left[i] = runPeak(source->left, start, end);
        reduced->right[i] = runPeak(source->right, start, end);
        start = end;
    }
    return HVXWaveform::waveformWithSpectrum(reduced.get());
}

std::shared_ptr<HVXWaveform> waveform(const HVXWaveformAnalyzer& analyzer) {
    return waveformWithMaximumSize(analyzer, maximumWaveformSize());
}

}  // namespace HVXWaveformAnalyzerWaveform
