// Onset tracking, the tempo estimator and the onset autocorrelation.
#include <benchmark/benchmark.h>

#include <vector>

#include "TotalAllocationCounter.h"
#include "analysis/beattracking/CDaLoopa.h"
#include "analysis/beattracking/COnset.h"
#include "analysis/beattracking/COnsetTrackingIntern.h"
#include "analysis/beattracking/tests/BeatTestSignals.h"

namespace {

// Times three stages of beat analysis on synthetic input. The tracker and the tempo estimator
// share one generated drum loop, while the autocorrelation runs on a buffer of offset noise. The
// first two create, feed, query and destroy their object within each timed pass; the third builds
// its object once and times the call alone.
constexpr int kRate = 44100;

const std::vector<float>& song() {
    // Built on the first call and kept for later ones. Callers fetch it before their timed loop,
    // so generating it costs them no measured time.
    static const std::vector<float> audio = BeatTestSignals::DrumLoop(124.0, 60.0, kRate);
    return audio;
}

// Real-time factor and heap allocations per Process call after creation.
void BM_OnsetTracking(benchmark::State& state) {
    const std::vector<float>& audio = song();
    long allocations = 0;
    long calls = 0;
    for (auto _ : state) {
        COnsetTracking* tracker = nullptr;
        COnsetTrackingIntern::CreateInstance(tracker, kRate, 1, 0, 1, nullptr, 0);
        // Read after creation and again before FinishProcessing, so the difference covers the
        // Process loop without set-up or wind-down.
        const long before = HVXBenchTotalAllocations();
        // Whole blocks only: 1300 samples would give two calls and leave 276 unread.
        for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
            const float* channel = audio.data() + at;
            tracker->Process(&channel, 512);
            ++calls;
        }
        allocations += HVXBenchTotalAllocations() - before;
        tracker->FinishProcessing();
        benchmark::DoNotOptimize(tracker->GetNumOfOnsetMarks());
        COnsetTrackingIntern::DestroyInstance(tracker);
    }
    // The rate flag divides by the measured time, so 60 s of audio handled in 0.1 s reads as 600.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(audio.size()) / kRate * state.iterations(),
                           benchmark::Counter::kIsRate);
    state.counters["allocs_per_process"] = static_cast<double>(allocations) / std::max(calls, 1L);
}
BENCHMARK(BM_OnsetTracking)->Unit(benchmark::kMillisecond);

// One estimate over a 24 s excerpt (target: at most 100 ms).
void BM_DaLoopa24s(benchmark::State& state) {
    const std::vector<float>& audio = song();
    for (auto _ : state) {
        CDaLoopa* loopa = nullptr;
        // Process receives no length, so the song must hold at least the 24 * 44100 = 1,058,400
        // samples announced here.
        CDaLoopa::CreateInstance(loopa, 3, 2048, 256, 24 * kRate, kRate);
        loopa->Process(audio.data());
        benchmark::DoNotOptimize(loopa->GetBPM());
        CDaLoopa::DestroyInstance(loopa);
    }
}
BENCHMARK(BM_DaLoopa24s)->Unit(benchmark::kMillisecond);

// The autocorrelation of a 24 s onset function: one forward and one inverse transform of 16384.
void BM_OnsetAutocorrelation(benchmark::State& state) {
    std::vector<float> onsets(4126);
    BeatTestSignals::Noise noise;
    for (float& x : onsets) x = noise.next() + 1.0f;
    COnset onset(0, 44100.0f / 2048.0f, 4, static_cast<int>(onsets.size()));
    for (auto _ : state) benchmark::DoNotOptimize(onset.onsOnsetProc(onsets.data()));
}
BENCHMARK(BM_OnsetAutocorrelation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
