// Overview waveform: the longest song's levels (1020 s of 512-frame blocks at 44.1 kHz) reduced to
// the 3000-level cap, and 3000 levels fitted into a 1000-point-wide rectangle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Harmovexia/analysisqueue/HVXWaveformAnalyzerWaveform.h"

namespace {

// Times the two steps that shrink a level spectrum for display: reducing a long one to a maximum
// size, and fitting a short one into a rectangle. Both fill a synthetic spectrum, hand it over and
// dispose of it before the timed loop. The block count is 1020 * 44100 / 512 = 87855.5, rounded
// up.
constexpr long long kBlocks = 87856;

// The caller must dispose of the result. Left swings between 0.1 and 0.9; right stays at 0.3 with
// a peak of 1.0 at indexes 0, 97, 194 and so on.
HVXAudioSpectrum* Spectrum(long long size) {
    HVXAudioSpectrum* spectrum = HVXAudioSpectrumCreate(size);
    for (long long i = 0; i < size; ++i) {
        spectrum->left[i] = 0.5f + 0.4f * static_cast<float>(std::sin(i * 0.013));
        spectrum->right[i] = i % 97 == 0 ? 1.0f : 0.3f;
    }
    return spectrum;
}

void BM_ReduceToCap(benchmark::State& state) {
    HVXAudioSpectrum* levels = Spectrum(kBlocks);
    HVXWaveformAnalyzer analyzer(0);
    analyzer.setSpectrum(levels);
    HVXAudioSpectrumDispose(levels);
    for (auto _ : state) {
        auto waveform = HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(analyzer, 3000);
        benchmark::DoNotOptimize(waveform);
    }
}
BENCHMARK(BM_ReduceToCap)->Unit(benchmark::kMicrosecond);

void BM_FitIntoColumns(benchmark::State& state) {
    HVXAudioSpectrum* levels = Spectrum(3000);
    auto waveform = HVXWaveform::waveformWithSpectrum(levels);
    HVXAudioSpectrumDispose(levels);
    for (auto _ : state) {
        // Three levels fall to each point of width here, 3000 over 1000.
        waveform->fitInRect(QRectF(0.0, 0.0, 1000.0, 80.0));
        benchmark::DoNotOptimize(waveform->leftPath());
    }
}
BENCHMARK(BM_FitIntoColumns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
