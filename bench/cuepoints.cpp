// Cue-point candidate scoring (DetectLikelyCuePointsV3) against real time, and its cost per
// granule on a 3-minute and a 17-minute song, which should be the same: the work is linear.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/beatgrid/CuePointDetection.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

namespace {

constexpr double kTempo = 124.0;

void BM_DetectLikelyCuePointsV3(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    HVXWaveformRecordBuilder builder(seconds);
    builder.onsetFloor(0.02f).onsetPulses(kTempo, 0.2, 3.0f);
    // A melody of 32 beats starts every 64 beats, so stretches with and without it alternate. At
    // 124 BPM that is about 15.5 s on and 15.5 s off, from 16 s onward.
    for (double t = 16.0; t < seconds; t += 64 * 60.0 / kTempo) {
        builder.melody(t, t + 32 * 60.0 / kTempo, 2.0f);
    }
    const auto features = builder.features();
    std::vector<double> beats;
    // Uses the same tempo and 0.2 s value as the onset pulses above, with a beat about every 0.484
    // s.
    for (double t = 0.2; t < seconds; t += 60.0 / kTempo) beats.push_back(t);
    const HVX::AudioFileBeats grid(beats, kTempo, seconds);
    size_t granules = 0;
    for (auto _ : state) {
        const auto record = HVX::tarvon::DetectLikelyCuePointsV3(features, grid, {}, 8, false);
        // The input is the same in each iteration, so the last count stands for all of them.
        granules = record->scoreCurve.size();
        benchmark::DoNotOptimize(record);
    }
    state.counters["granules"] = static_cast<double>(granules);
    state.counters["realtime"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    // Multiplies the granules of one run by the iterations, then inverts the rate, which gives
    // seconds per granule.
    state.counters["per_granule"] = benchmark::Counter(
        static_cast<double>(granules),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectLikelyCuePointsV3)->Arg(180)->Arg(1020)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
