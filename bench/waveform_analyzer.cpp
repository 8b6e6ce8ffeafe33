// Earlier waveform analyzer: heap growth per second of input (the spectrum frames it keeps for
// the whole song) and the cost of one feature pass over 441000 input frames.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "WaveformBenchSignals.h"
#include "engine/waveform/analysis/WaveformAnalyzer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// Whole blocks that stay below the 441000 frames that trigger a pass during input.
constexpr int kBlocksBeforePass = 441000 / kBlock;

void Feed(HVX::tarvon::WaveformAnalyzer& analyzer, long long frames) {
    const std::vector<float>& loop = HVXBenchDrumsOverPadLoop();
    const long long loopFrames = static_cast<long long>(loop.size() / 2);
    for (long long start = 0; start < frames; start += kBlock) {
        const long long at = start % loopFrames;
        const int n =
            static_cast<int>(std::min<long long>({kBlock, frames - start, loopFrames - at}));
        analyzer.AddAudio(loop.data() + 2 * at, 2, n);
    }
}

long long LiveHeapBytes() { return static_cast<long long>(mallinfo2().uordblks); }

// Live heap while collecting, per second of input: the difference between two song lengths,
// so that the fixed work buffers cancel out. Expected about 38 kB.
void BM_WaveformAnalyzerMemoryPerSecond(benchmark::State& state) {
    HVXBenchDrumsOverPadLoop();
    const long long shortSeconds = state.range(0);
    const long long longSeconds = 2 * shortSeconds;
    double perSecond = 0.0;
    for (auto _ : state) {
        long long grown[2] = {0, 0};
        const long long lengths[2] = {shortSeconds, longSeconds};
        for (int i = 0; i < 2; ++i) {
            const long long before = LiveHeapBytes();
            auto analyzer = std::make_unique<HVX::tarvon::WaveformAnalyzer>(kRate);
            Feed(*analyzer, lengths[i] * kRate);
            grown[i] = LiveHeapBytes() - before;
            analyzer.reset();
        }
        perSecond = static_cast<double>(grown[1] - grown[0]) /
                    static_cast<double>(longSeconds - shortSeconds);
    }
    state.counters["heap_bytes_per_input_second"] = perSecond;
}
BENCHMARK(BM_WaveformAnalyzerMemoryPerSecond)
    ->Arg(60)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One feature pass over the spectrum frames of 441000 input frames (about 430 frames).
void BM_WaveformAnalyzerPass(benchmark::State& state) {
    HVXBenchDrumsOverPadLoop();
    for (auto _ : state) {
        state.PauseTiming();
        HVX::tarvon::WaveformAnalyzer analyzer(kRate);
        Feed(analyzer, static_cast<long long>(kBlocksBeforePass) * kBlock);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            analyzer.CalculateFeatureTracks(analyzer.renderArgs(), 0, INT_MAX));
        state.PauseTiming();
        state.counters["frames_per_pass"] = analyzer.spectrumFrameCount() - 16;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WaveformAnalyzerPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
