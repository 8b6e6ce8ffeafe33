// Waveform record Save and Load of a 1020 s song (43,924 frames per array): time per value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/waveform/analysis/WaveformData.h"

namespace {

constexpr int kFrames = 43924;

// The record is built on the first call and then shared, so the loops time only Save and Load. The
// values are |sin(0.01 i)|, which stay between 0 and 1.
HVX::tarvon::WaveformData& Record() {
    static HVX::tarvon::WaveformData record = [] {
        HVX::tarvon::WaveformData data;
        for (auto& array : data.featureArrays)
            for (int i = 0; i < kFrames; ++i)
                array.frames.Add({std::fabs(std::sin(0.01f * static_cast<float>(i))), true});
        data.valid = true;
        return data;
    }();
    return record;
}

void BM_RecordSave(benchmark::State& state) {
    const auto& record = Record();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // clear() alone would keep the capacity, and later rounds would then skip the cost of
        // allocating.
        out.clear();
        out.shrink_to_fit();  // Save reserves the whole output itself
        benchmark::DoNotOptimize(record.Save(out));
    }
    // The 4.0 stands for four arrays of kFrames values, 175,696 per round, and must match the
    // record's layout. Inverting the rate gives the time per value.
    state.counters["seconds_per_value"] =
        benchmark::Counter(4.0 * kFrames * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RecordSave)->Unit(benchmark::kMicrosecond);

void BM_RecordLoad(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    // Saved once before the loop, so each round loads the same bytes.
    Record().Save(bytes);
    for (auto _ : state) {
        // A new object per round means that Load never meets data from an earlier one.
        HVX::tarvon::WaveformData loaded;
        benchmark::DoNotOptimize(loaded.Load(bytes));
    }
    state.counters["seconds_per_value"] =
        benchmark::Counter(4.0 * kFrames * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
