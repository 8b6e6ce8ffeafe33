// The beat analyzer end to end (4-minute song, both engine versions), tracker linearity and the
// cost of the engine lock under parallel analyses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "TotalAllocationCounter.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "analysis/beattracking/CBeatTrack.h"
#include "analysis/beattracking/tests/BeatTestSignals.h"

namespace {

constexpr int kRate = 44100;

// The mono loop is copied into both channels, sample i going to 2i and 2i + 1. It is built on
// first use, which the benchmarks make before their timed loops.
const std::vector<float>& stereoSong() {
    static const std::vector<float> audio = [] {
        const std::vector<float> mono = BeatTestSignals::DrumLoop(126.0, 240.0, kRate);
        std::vector<float> out(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
        return out;
    }();
    return audio;
}

// Feeds the song in 512-frame blocks; returns the allocations made while feeding.
long analyse(int version, const std::vector<float>& pcm) {
    // The version is set on the class, not on an instance, so it has to be chosen before create.
    HVXBeatAnalyzer::setTactusVersion(version);
    std::unique_ptr<HVXBeatAnalyzer> analyzer = HVXBeatAnalyzer::create(2);
    const long before = HVXBenchTotalAllocations();
    AudioBufferList list{1, {{2, 0, nullptr}}};
    // Steps by 1024 floats, which is 512 stereo frames. A remainder shorter than a block is not
    // fed: 240 s gives 21,168,000 floats, so 20,671 blocks go in and 896 floats stay out.
    for (size_t at = 0; at + 1024 <= pcm.size(); at += 1024) {
        list.mBuffers[0].mDataByteSize = 1024 * sizeof(float);
        list.mBuffers[0].mData = const_cast<float*>(pcm.data() + at);
        analyzer->analyzeFrames(512, &list);
    }
    // Taken before finishAnalysis, so neither creating the analyzer nor finishing it counts
    // towards the allocations per block.
    const long fed = HVXBenchTotalAllocations() - before;
    analyzer->finishAnalysis();
    benchmark::DoNotOptimize(analyzer->beats());
    return fed;
}

void BM_BeatAnalyzer(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const std::vector<float>& pcm = stereoSong();
    long allocations = 0;
    for (auto _ : state) allocations += analyse(version, pcm);
    const double blocks = pcm.size() / 1024.0 * state.iterations();
    // Halving the float count gives frames, and dividing by the rate gives seconds of song.
    state.counters["realtime_x"] = benchmark::Counter(pcm.size() / 2.0 / kRate * state.iterations(),
                                                      benchmark::Counter::kIsRate);
    state.counters["allocs_per_block"] = allocations / blocks;
}
BENCHMARK(BM_BeatAnalyzer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A forward pass over n repetitions of the same onsets: the cost per onset should stay flat.
void BM_TrackerPass(benchmark::State& state) {
    const int repeats = static_cast<int>(state.range(0));
    CBeatMarks onsets, beats;
    // At 44.1 kHz a 126 BPM beat lasts 21,000 samples, so marks 10,500 apart fall on half beats.
    // The i % 3 term shifts them by 0, 300 or 600, which starts the series 1000, 11800, 22600,
    // 32500.
    for (int i = 0; i < 2000 * repeats; ++i) onsets.AddMark(1000 + i * 10500 + (i % 3) * 300, 0.5f);
    for (auto _ : state) {
        CBeatTrack tracker(&onsets, &beats, 126.0f, kRate);
        tracker.PreProcessData();
        stBeatGrid* grid = nullptr;
        float exponent = 1.0f;
        tracker.GetState(grid, exponent);
        // GetState gives a pointer rather than a copy, so the hypotheses are copied out first and
        // Reset does not read from the state it is replacing.
        std::vector<stBeatGrid> copy(grid, grid + CBeatTrackIf::kNumHypotheses);
        tracker.Reset(126.0f, 2.0f, copy.data(), exponent, 1000);
        // The marks outlive the iteration; without this, each pass would start with the beats of
        // the one before.
        beats.Reset();
        tracker.ProcessData();
    }
    // Counting onsets as items makes the two sizes comparable: the 2000 and 8000 onset runs show
    // the same items per second when the cost is linear.
    state.SetItemsProcessed(state.iterations() * 2000 * repeats);
}
BENCHMARK(BM_TrackerPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Eight analyses on eight threads against the sum of their times alone.
void BM_ParallelAnalyses(benchmark::State& state) {
    const std::vector<float>& pcm = stereoSong();
    const std::vector<float> minute(pcm.begin(), pcm.begin() + 2 * 60 * kRate);
    for (auto _ : state) {
        const auto alone0 = std::chrono::steady_clock::now();
        analyse(0, minute);
        // One analysis is timed and multiplied by 8 to stand for running them in turn. If one
        // takes 0.5 s and the eight threads finish in 1 s, the ratio is 1 / 4 = 0.25; a ratio near
        // 1 means the threads gained nothing, and 0.125 is perfect scaling on eight cores.
        const double alone =
            8 * std::chrono::duration<double>(std::chrono::steady_clock::now() - alone0).count();
        const auto together0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        // The threads share minute by reference and only read it; they are joined before the
        // iteration ends.
        for (int i = 0; i < 8; ++i) threads.emplace_back([&] { analyse(0, minute); });
        for (std::thread& thread : threads) thread.join();
        const double together =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - together0).count();
        state.counters["parallel_over_serial"] = together / alone;
    }
}
BENCHMARK(BM_ParallelAnalyses)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
