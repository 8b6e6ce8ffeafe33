// Fast waveform analyzer: real-time factor, heap allocations per block once running, memory
// growth with the song's length, and throughput of parallel analyzers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "WaveformBenchSignals.h"
#include "engine/waveform/analysis/WaveformAnalyzerFast.h"

namespace {

// The counters are atomic because the parallel benchmark allocates from several threads. They are
// constant-initialized, so operator new can use them even during the start-up of other static
// objects.
std::atomic<long long> g_allocations{0};
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// 4 minutes of drums over a chord pad, repeated from a 30 s loop to keep set-up short.
const std::vector<float>& Song(double seconds) {
    const std::vector<float>& loop = HVXBenchDrumsOverPadLoop();
    static std::vector<float> song;
    const size_t want = static_cast<size_t>(seconds * kRate) * 2;
    // The buffer is shared by all callers and refilled only when the length changes. A call with
    // another length therefore changes the contents behind references returned earlier.
    if (song.size() != want) {
        song.resize(want);
        for (size_t i = 0; i < want; ++i) song[i] = loop[i % loop.size()];
    }
    return song;
}

// Each call has its own analyzer and only reads the song, so several threads can run it on one
// song at once.
void Analyze(const std::vector<float>& song, long long* allocationsAfterWarmUp = nullptr) {
    HVX::tarvon::WaveformAnalyzerFast analyzer(kRate);
    const int frames = static_cast<int>(song.size() / 2);
    // Told the song's length, as the analysis driver tells it.
    analyzer.ReserveSamples(frames);
    const int warmUp = 10 * kRate;
    long long before = 0;
    for (int start = 0; start < frames; start += kBlock) {
        // True for exactly one block, the one that crosses 10 seconds (441,000 frames): it starts
        // at frame 440,832 and ends at 441,344. The count is taken just before that block is
        // added.
        if (start <= warmUp && start + kBlock > warmUp) before = g_allocations.load();
        analyzer.AddAudio(song.data() + 2 * static_cast<size_t>(start), 2,
                          std::min(kBlock, frames - start));
    }
    // Read before Finished(), so allocations made while finishing are not charged to the running
    // phase.
    if (allocationsAfterWarmUp) *allocationsAfterWarmUp = g_allocations.load() - before;
    analyzer.Finished();
    benchmark::DoNotOptimize(analyzer.GetWaveformData()->featureArrays[1].frames.GetSize());
}

void BM_FastAnalyzerFourMinutes(benchmark::State& state) {
    const std::vector<float>& song = Song(240.0);
    long long allocations = 0;
    // Each round overwrites the count, so the counter below describes the last one. It is divided
    // by the blocks after warm-up, 230 s * 44,100 / 512, or about 19,810.
    for (auto _ : state) Analyze(song, &allocations);
    state.counters["realtime_factor"] = benchmark::Counter(
        240.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Nothing may allocate once running: the record's arrays were reserved for the song.
    state.counters["allocations_per_block"] =
        static_cast<double>(allocations) / ((240.0 - 10.0) * kRate / kBlock);
}
BENCHMARK(BM_FastAnalyzerFourMinutes)->Unit(benchmark::kMillisecond);

void BM_FastAnalyzerMemory(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const std::vector<float>& song = Song(seconds);
    for (auto _ : state) {
        const long long live = g_liveBytes.load();
        // The peak is pulled down to the current level, since it still holds the highest value of
        // anything run earlier. The song is already built here, so it belongs to the baseline and
        // not to the growth.
        g_peakBytes = live;
        Analyze(song);
        state.counters["peak_bytes_over_start"] = static_cast<double>(g_peakBytes.load() - live);
    }
}
// Running 60 s and 1020 s side by side shows how the peak grows with the song's length.
BENCHMARK(BM_FastAnalyzerMemory)->Arg(60)->Arg(1020)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FastAnalyzerParallel(benchmark::State& state) {
    // The shared song is built here, before any worker starts, because Song() must not resize it
    // while others read.
    const std::vector<float>& song = Song(60.0);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back([&] { Analyze(song); });
        for (std::thread& worker : workers) worker.join();
    }
    state.counters["songs_per_second"] =
        benchmark::Counter(static_cast<double>(threads) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// hardware_concurrency() may return 0, so the range is kept at 1 or more. Wall time is used
// because the main thread mostly waits in join(), and its CPU time would leave out the work.
BENCHMARK(BM_FastAnalyzerParallel)
    ->DenseRange(1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Counting allocator: every allocation of the program is counted and its live bytes tracked.
void* operator new(size_t size) {
    // Sixteen extra bytes in front hold the size for operator delete. A header of 16 rather than 8
    // keeps the returned address on malloc's usual 16-byte alignment. The default array forms of
    // new and delete also end up in these functions.
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the value before the addition, so size is added again to get the live
    // total including this block.
    const long long live = g_liveBytes.fetch_add(static_cast<long long>(size)) + size;
    long long peak = g_peakBytes.load();
    // A failed exchange reloads peak with the current value. The loop ends once this total is
    // stored or another thread has recorded one at least as high.
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + 16;
}
// Undoes the offset of operator new: the address malloc gave lies 16 bytes before the caller's,
// and the size to subtract is stored there.
void operator delete(void* memory) noexcept {
    if (!memory) return;
    void* block = static_cast<char*>(memory) - 16;
    g_liveBytes.fetch_sub(static_cast<long long>(*static_cast<size_t*>(block)));
    std::free(block);
}
// The size passed in is not needed, as the header already holds it.
void operator delete(void* memory, size_t) noexcept { operator delete(memory); }

BENCHMARK_MAIN();
