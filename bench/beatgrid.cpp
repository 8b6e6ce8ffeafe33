// Beat-grid correction on a 1020 s record (about 44,000 frames): FixBeatGrid against real time
// with its heap allocations per call, the onset autocorrelation tempo, and grid position
// lookups, increasing and random, on 2,000- and 20,000-beat grids.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "TotalAllocationCounter.h"
#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/beatgrid/FixBeatGrid.h"
#include "engine/beatgrid/OnsetTempo.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

namespace {

constexpr double kSongSeconds = 1020.0;
constexpr double kTempo = 123.0;

// Built once and shared by the benchmarks that need a record. The second pulse train runs at twice
// the tempo, 246, from the same 0.31 as the first, so the onsets hold a competing double-tempo
// pattern.
const HVX::tarvon::WaveformFeatures& Song() {
    static const HVX::tarvon::WaveformFeatures features = [] {
        HVXWaveformRecordBuilder builder(kSongSeconds);
        builder.onsetFloor(0.02f).onsetPulses(kTempo, 0.31).onsetPulses(kTempo * 2, 0.31, 0.3f);
        builder.melody(10.0, kSongSeconds - 10.0, 1.0f);
        return builder.features();
    }();
    return features;
}

// Beats are 60 / tempo apart, about 0.488 s at 123 BPM. The jitter of up to 10 ms is added to each
// stored beat and not to t, so it never accumulates and the beats stay in increasing order. The
// fixed seed gives the same beats in each run.
std::vector<double> TrackerBeats(double tempo, double seconds) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    std::vector<double> beats;
    for (double t = 0.32; t < seconds; t += 60.0 / tempo) beats.push_back(t + jitter(random));
    return beats;
}

void BM_FixBeatGrid(benchmark::State& state) {
    const auto& song = Song();
    const HVX::AudioFileBeats input(TrackerBeats(kTempo, kSongSeconds), kTempo, kSongSeconds);
    // Kept across iterations, so each later call writes into the object the previous one filled.
    HVX::AudioFileBeats output;
    long allocations = 0;
    for (auto _ : state) {
        const long before = HVXBenchTotalAllocations();
        HVX::tarvon::FixBeatGrid(input, output, song);
        // Only the allocations between the two readings are added up, and kAvgIterations then
        // turns the sum into a figure per call.
        allocations += HVXBenchTotalAllocations() - before;
        benchmark::DoNotOptimize(output);
    }
    state.counters["frames"] = song.arrays[1].FrameCount();
    // The song's length is scaled by the iteration count before dividing by time, so a call of 10
    // ms reads as 1020 / 0.01 = 102,000.
    state.counters["realtime"] =
        benchmark::Counter(kSongSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FixBeatGrid)->Unit(benchmark::kMillisecond);

void BM_EstimateOnsetTempo(benchmark::State& state) {
    const auto& song = Song();
    for (auto _ : state) benchmark::DoNotOptimize(HVX::tarvon::EstimateOnsetTempo(song));
}
BENCHMARK(BM_EstimateOnsetTempo)->Unit(benchmark::kMillisecond);

// 10^6 lookups per iteration on a grid of state.range(0) beats.
void Lookups(benchmark::State& state, bool increasing) {
    const int count = static_cast<int>(state.range(0));
    std::vector<double> beats;
    // The i % 7 term adds 0 to 6 ms, which makes the intervals uneven but keeps the beats
    // increasing: beat 6 is at 3.006 and beat 7 at 3.5.
    for (int i = 0; i < count; ++i) beats.push_back(0.5 * i + 0.001 * (i % 7));
    const HVX::AudioFileBeats grid(beats, 0, 0.5 * count);
    constexpr int kLookups = 1000000;
    std::vector<double> times(kLookups);
    // The times cover the whole grid evenly, whatever its size. With 2,000 beats they are 1 ms
    // apart, about 500 lookups per beat; with 20,000 they are 10 ms apart, about 50 per beat.
    for (int i = 0; i < kLookups; ++i) times[i] = 0.5 * count * i / kLookups;
    // Shuffling the same times leaves their order as the only difference between the two
    // benchmarks.
    if (!increasing) std::shuffle(times.begin(), times.end(), std::mt19937(5));
    for (auto _ : state) {
        for (double t : times) {
            benchmark::DoNotOptimize(
                grid.GetNormalizedBeatPosition(t, 1, HVX::AudioFileBeats::EdgeIntervals));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_IncreasingLookups(benchmark::State& state) { Lookups(state, true); }
BENCHMARK(BM_IncreasingLookups)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RandomLookups(benchmark::State& state) { Lookups(state, false); }
BENCHMARK(BM_RandomLookups)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
