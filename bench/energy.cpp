// Energy features: feeding speed, the finish of a 1020 s song and a whole 4-minute analysis.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/EnergyFeatureExtractor.h"

namespace {

constexpr int kRate = 44100;

// Synthesizes interleaved stereo with equal channels: a decaying 60 Hz burst on each beat at 126
// BPM, plus a short noise tick every half beat. The peak stays below 0.6 + 0.1 = 0.7, so nothing
// clips.
std::vector<float> Music(double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> pcm(2 * frames);
    uint32_t state = 1;
    const double beat = 60.0 / 126.0;
    for (size_t i = 0; i < frames; ++i) {
        // Unsigned 32-bit arithmetic wraps by definition, and the fixed seed gives the same noise
        // in every run.
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kRate;
        const double inBeat = std::fmod(t, beat);
        // The shift leaves 24 bits, 0 to 16777215. Dividing by 8388608 and subtracting 1 maps them
        // to -1 up to just below 1.
        const double noise = (state >> 8) / 8388608.0 - 1.0;
        const float v =
            static_cast<float>(0.6 * std::sin(2 * M_PI * 60 * inBeat) * std::exp(-inBeat * 10) +
                               0.1 * noise * std::exp(-std::fmod(t, beat / 2) * 60));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

void Feed(EnergyFeatureExtractor& extractor, const std::vector<float>& pcm) {
    for (size_t start = 0; start < pcm.size() / 2; start += 512) {
        // The offset is doubled because the samples are interleaved. The last block may be short:
        // 60 s is 2,646,000 frames, or 5167 full blocks and one of 496.
        extractor.AddAudio(pcm.data() + 2 * start, 2,
                           static_cast<int>(std::min<size_t>(512, pcm.size() / 2 - start)));
    }
}

// Real-time factor of the block analysis: seconds of audio per second of feeding.
void BM_EnergyFeeding(benchmark::State& state) {
    const std::vector<float> pcm = Music(60);
    for (auto _ : state) {
        // An extractor gathers state as it is fed, so each iteration needs a new one. Its
        // construction is part of the measured time.
        EnergyFeatureExtractor extractor(kRate, 60, 0, 0, 2);
        Feed(extractor, pcm);
        benchmark::DoNotOptimize(extractor.timeLevels().data());
    }
    state.counters["realtime"] =
        benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnergyFeeding)->Unit(benchmark::kMillisecond);

// Finished on a 1020 s song (target: within 1 s).
void BM_EnergyFinish1020s(benchmark::State& state) {
    const std::vector<float> pcm = Music(1020);
    for (auto _ : state) {
        // Construction and feeding are left out of the time. Finishing, reading the segment count
        // and destroying the extractor at the end of the body are in it.
        state.PauseTiming();
        EnergyFeatureExtractor extractor(kRate, 1020, 0, 0, 2);
        Feed(extractor, pcm);
        state.ResumeTiming();
        extractor.Finished();
        benchmark::DoNotOptimize(extractor.GetSegmentCount());
    }
}
BENCHMARK(BM_EnergyFinish1020s)->Unit(benchmark::kMillisecond)->Iterations(2);

// A whole 4-minute analysis (target: at least 200× real time).
void BM_EnergyWhole4Minutes(benchmark::State& state) {
    const std::vector<float> pcm = Music(240);
    for (auto _ : state) {
        EnergyFeatureExtractor extractor(kRate, 240, 0, 0, 2);
        Feed(extractor, pcm);
        extractor.Finished();
        benchmark::DoNotOptimize(extractor.GetSegmentCount());
    }
    // Seconds of audio per second of work: one 240 s song analyzed in 1 s shows 240.
    state.counters["realtime"] =
        benchmark::Counter(240.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnergyWhole4Minutes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
