// Loudness: ns per frame of the version-2 histogram and of the nine-limiter set, and the real-time
// factors of the volume analyzer and the level overview.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/HVXVolumeAnalyzer.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "analysis/VolumeHistogram.h"
#include "analysis/VolumeHistogramMultipleLimiters.h"

namespace {

constexpr int kRate = 44100;

// Returns interleaved stereo, two floats per frame: 10 seconds give 882,000 floats for 441,000
// frames. The sines advance per float, so left and right are neighbouring points of one curve, and
// the product stays within 0.7 of zero.
std::vector<float> Signal(double seconds) {
    std::vector<float> pcm(2 * static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<float>(0.7 * std::sin(0.013 * static_cast<double>(i)) *
                                    std::sin(0.00011 * static_cast<double>(i)));
    }
    return pcm;
}

void BM_VolumeHistogramV2(benchmark::State& state) {
    const std::vector<float> pcm = Signal(10);
    VolumeHistogram histogram;
    VolumeHistogramSettings settings{2, -28};
    histogram.SetSettings(settings);
    for (auto _ : state) {
        // Steps by two because each frame is a left and right pair. The histogram is not reset
        // between rounds, so it goes on filling.
        for (size_t i = 0; i < pcm.size(); i += 2) histogram.AddHist(pcm[i], pcm[i + 1]);
    }
    benchmark::DoNotOptimize(histogram.GetVolume(0));
    // A rate with kInvert turns frames per second into seconds per frame: 44,100,000 frames in
    // 0.2205 s give 5e-9, that is 5 ns.
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(pcm.size() / 2) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VolumeHistogramV2);

void BM_VolumeHistogramNineLimiters(benchmark::State& state) {
    const std::vector<float> pcm = Signal(10);
    VolumeHistogramMultipleLimiters histograms;
    VolumeHistogramSettings settings{2, -28};
    histograms.SetSettings(settings);
    // Switched on before the first frame, so that the timed calls include the limiters.
    histograms.SetEnableLimiters(true);
    for (auto _ : state) {
        for (size_t i = 0; i < pcm.size(); i += 2) histograms.AddHist(pcm[i], pcm[i + 1]);
    }
    benchmark::DoNotOptimize(histograms.GetLimiterGainPrediction(-10));
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(pcm.size() / 2) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VolumeHistogramNineLimiters);

// Feeds blocks of 1,024 floats, which are 512 stereo frames, and drops an incomplete last block.
// For 60 seconds (5,292,000 floats) that makes 5,167 blocks, with 992 floats left over.
template <class Analyzer>
void FeedBlocks(Analyzer& analyzer, std::vector<float>& pcm) {
    for (size_t start = 0; start + 1024 <= pcm.size(); start += 1024) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        // The fields are the channel count, the size in bytes and the data pointer. The buffer
        // points into pcm without a copy, so pcm must stay alive and unresized during the call.
        list.mBuffers[0] = {2, 1024 * sizeof(float), pcm.data() + start};
        analyzer.analyzeFrames(512, &list);
    }
}

void BM_VolumeAnalyzer(benchmark::State& state) {
    std::vector<float> pcm = Signal(60);
    for (auto _ : state) {
        // A new analyzer for each round starts without the audio of the rounds before.
        HVXVolumeAnalyzer analyzer(2);
        FeedBlocks(analyzer, pcm);
        benchmark::DoNotOptimize(analyzer.volume());
    }
    // Seconds of audio per second of work: 60 s analyzed in 0.03 s reads as 2000.
    state.counters["realtime"] =
        benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VolumeAnalyzer)->Unit(benchmark::kMillisecond);

void BM_LevelOverview(benchmark::State& state) {
    std::vector<float> pcm = Signal(60);
    for (auto _ : state) {
        // Integer division gives 5,167, the same number of whole blocks that FeedBlocks delivers
        // for 60 seconds.
        HVXWaveformAnalyzer analyzer(60 * kRate / 512);
        FeedBlocks(analyzer, pcm);
        // The analysis is closed before its spectrum is read.
        analyzer.finishAnalysis();
        benchmark::DoNotOptimize(analyzer.spectrum()->size);
    }
    state.counters["realtime"] =
        benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LevelOverview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
