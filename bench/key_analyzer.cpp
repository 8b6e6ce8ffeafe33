// Key analysis: the cost of one 512-frame stereo block averaged over a 4-minute generated song
// (with allocations per block after warm-up, told the song's length as the analysis driver tells
// it), of finishAnalysis (tuning fit and harmonicity pass)
// separately, the real-time factor of the whole analysis on one core, and the tuning fit alone
// for a 1020 s song (about 22 000 frames).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "TotalAllocationCounter.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "analysis/TuningDetector.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr UInt32 kBlock = 512;

// Four minutes of stereo chords moving through the keys, a few partials each.
const std::vector<float>& Song() {
    // Built on the first call and then shared, so callers fetch it before their timed loops to
    // keep its cost out of the figures.
    static const std::vector<float> song = [] {
        const size_t frames = size_t(240 * kRate);
        std::vector<float> pcm(2 * frames);
        const int chords[4][3] = {{0, 4, 7}, {5, 9, 12}, {0, 4, 7}, {7, 11, 14}};
        for (size_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            const int bar = int(t / 4.0);
            // The tonic climbs a fifth every four seconds, folded into one octave: at t = 9 s, bar
            // is 2 and 14 % 12 = 2, so it is two semitones above 220 Hz, about 246.9 Hz.
            const double tonic = 220.0 * std::pow(2.0, (bar * 7 % 12) / 12.0);
            double value = 0.0;
            for (int note : chords[int(t) % 4]) {
                const double f = tonic * std::pow(2.0, note / 12.0);
                value += std::sin(2 * kPi * f * t) + 0.4 * std::sin(4 * kPi * f * t);
            }
            // Three notes of at most 1.4 each bound value by 4.2, so the samples stay within 0.42
            // on the left and 0.378 on the right.
            pcm[2 * i] = float(0.1 * value);
            pcm[2 * i + 1] = float(0.09 * value);
        }
        return pcm;
    }();
    return song;
}

// Sends whole blocks only. A tail shorter than kBlock is left out, so a caller that continues from
// endFrame must pass a multiple of kBlock to miss no frames.
void Feed(HVXNewKeyAnalyzer& analyzer, const std::vector<float>& pcm, size_t firstFrame,
          size_t endFrame) {
    for (size_t frame = firstFrame; frame + kBlock <= endFrame; frame += kBlock) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        // One interleaved buffer of 4,096 bytes. The samples belong to the shared const song, so
        // the analyzer must only read them.
        list.mBuffers[0] = {2, UInt32(kBlock * 2 * sizeof(float)),
                            const_cast<float*>(pcm.data() + 2 * frame)};
        analyzer.analyzeFrames(kBlock, &list);
    }
}

// The song's blocks, the last short one included.
long long ExpectedBlocks(const std::vector<float>& pcm) {
    // Rounds up: 10,584,000 frames make 20,671.875 blocks, so 20,672 are announced, while Feed
    // sends the 20,671 whole ones.
    return (long long)((pcm.size() / 2 + kBlock - 1) / kBlock);
}

void BM_KeyAnalyzerBlocks(benchmark::State& state) {
    const std::vector<float>& pcm = Song();
    const size_t frames = pcm.size() / 2;
    // A whole number of blocks, so the second Feed starts exactly where the first one stopped.
    const size_t warmUp = 64 * kBlock;
    long long allocations = 0;
    for (auto _ : state) {
        HVXNewKeyAnalyzer analyzer(ExpectedBlocks(pcm));
        Feed(analyzer, pcm, 0, warmUp);
        const long long before = HVXBenchTotalAllocations();
        Feed(analyzer, pcm, warmUp, frames);
        // Read before the analyzer is destroyed. Construction and warm-up stay out of this count,
        // though they are timed.
        allocations += HVXBenchTotalAllocations() - before;
    }
    const double blocks = double(frames / kBlock);
    // An inverted rate is time divided by blocks, in seconds. The timing covers the warm-up too,
    // so all blocks count here, while the allocations below are divided by 64 fewer.
    state.counters["us/block"] =
        benchmark::Counter(blocks * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations/block"] =
        double(allocations) / ((blocks - 64) * double(state.iterations()));
}
BENCHMARK(BM_KeyAnalyzerBlocks)->Unit(benchmark::kMillisecond);

void BM_KeyAnalyzerFinish(benchmark::State& state) {
    const std::vector<float>& pcm = Song();
    for (auto _ : state) {
        state.PauseTiming();
        HVXNewKeyAnalyzer analyzer(ExpectedBlocks(pcm));
        Feed(analyzer, pcm, 0, pcm.size() / 2);
        // Only finishAnalysis and the analyzer's destruction at the end of the loop body are
        // timed. A new analyzer is fed the whole song for each iteration.
        state.ResumeTiming();
        benchmark::DoNotOptimize(analyzer.finishAnalysis());
    }
}
BENCHMARK(BM_KeyAnalyzerFinish)->Unit(benchmark::kMillisecond);

void BM_KeyAnalyzerRealtimeFactor(benchmark::State& state) {
    const std::vector<float>& pcm = Song();
    const double seconds = double(pcm.size() / 2) / kRate;
    double elapsed = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HVXNewKeyAnalyzer analyzer(ExpectedBlocks(pcm));
        Feed(analyzer, pcm, 0, pcm.size() / 2);
        benchmark::DoNotOptimize(analyzer.finishAnalysis());
        // Wall time from construction to the result, without the destructor.
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds of music analysed per second spent: two runs of 1.5 s each over the 240 s song give
    // 480 / 3 = 160.
    state.counters["realtime-factor"] = seconds * double(state.iterations()) / elapsed;
}
BENCHMARK(BM_KeyAnalyzerRealtimeFactor)->Unit(benchmark::kMillisecond);

void BM_TuningFit1020Seconds(benchmark::State& state) {
    constexpr int kFrames = 21960;  // 1020 s at 2048-sample hops
    const float binHz = float(kRate / 4096.0);
    std::vector<SineWave> sines;
    for (int semitone : {-12, -5, 0, 4, 7, 12}) {
        // The first value is a frequency in bins of about 10.77 Hz. Each note lies a tenth of a
        // semitone flat of 440 Hz tuning: semitone 0 is about 437.5 Hz, or bin 40.63.
        sines.push_back({float(440.0 * std::pow(2.0, (semitone - 0.1) / 12.0) / binHz), 50.0f});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new detector for each iteration, so that every Finish fits the same number of frames;
        // filling it is not timed.
        TuningDetector detector;
        for (int f = 0; f < kFrames; ++f) {
            detector.AddPitches(sines, binHz);
        }
        state.ResumeTiming();
        detector.Finish();
        benchmark::DoNotOptimize(detector.GetCurve().data());
    }
}
BENCHMARK(BM_TuningFit1020Seconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
