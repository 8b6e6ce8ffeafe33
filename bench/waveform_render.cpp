// Waveform renderer, application styles 9 and 10: cached renders per pixel, the first render of a
// long song (post-processing it whole), and the cost per column across zoom levels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "WaveformBenchRecord.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;

constexpr double kSongSeconds = 1020.0;

AudioFileBeats Grid(double seconds) {
    std::vector<double> beats;
    for (double t = 0.0; t < seconds; t += 60.0 / 128.0) beats.push_back(t);
    return AudioFileBeats(beats, 128.0, seconds);
}

const std::shared_ptr<WaveformData>& SharedSong() {
    static const std::shared_ptr<WaveformData> song = HVXBenchWaveformRecord(kSongSeconds);
    return song;
}

uint16_t Draw(WaveformRenderer& renderer, std::vector<ARGB>& pixels, int width, int height,
              double start, double end, int style = 9) {
    WaveformRenderArgs args(style);
    args.pixels = pixels.data();
    args.width = width;
    args.height = height;
    args.stride = 4 * width;
    args.startTime = start;
    args.endTime = end;
    return renderer.Render(args);
}

void BM_Style9Cached(benchmark::State& state) {
    WaveformRenderer renderer(SharedSong());
    renderer.SetBeats(Grid(kSongSeconds));
    std::vector<ARGB> pixels(2400 * 240);
    Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds);
    for (auto _ : state)
        benchmark::DoNotOptimize(Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(2400.0 * 240.0, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_Style9Cached)->Unit(benchmark::kMillisecond);

void BM_Style9FirstRender(benchmark::State& state) {
    std::vector<ARGB> pixels(2400 * 240);
    for (auto _ : state) {
        WaveformRenderer renderer(SharedSong());
        renderer.SetBeats(Grid(kSongSeconds));
        benchmark::DoNotOptimize(Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds));
    }
}
BENCHMARK(BM_Style9FirstRender)->Unit(benchmark::kMillisecond);

// 2000 columns over the given span: the time per column should not grow with the span.
void BM_Style9Zoom(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    WaveformRenderer renderer(SharedSong());
    renderer.SetBeats(Grid(kSongSeconds));
    std::vector<ARGB> pixels(2000 * 200);
    Draw(renderer, pixels, 2000, 200, 0.0, span);
    for (auto _ : state) benchmark::DoNotOptimize(Draw(renderer, pixels, 2000, 200, 0.0, span));
    state.counters["per_column"] = benchmark::Counter(
        2000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Style9Zoom)->Arg(10)->Arg(60)->Arg(600)->Arg(1020)->Unit(benchmark::kMillisecond);

// Peak memory at widths 2000 and 20000 differs only by the output buffer (compare RSS).
void BM_Style10Width(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    WaveformRenderer renderer(SharedSong());
    std::vector<ARGB> pixels(static_cast<size_t>(width) * 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(Draw(renderer, pixels, width, 200, 0.0, kSongSeconds, 10));
}
BENCHMARK(BM_Style10Width)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
