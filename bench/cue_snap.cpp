// Snapping a track's cues onto its beat grid, as the DJ export queues do before writing: 64 cues
// spread over a song of 250 to 3000 beats (the longest, 1020 s). The scan per cue ends one beat
// past its nearest beat, so the cost grows linearly with the beats.
#include <benchmark/benchmark.h>

#include <vector>

#include "tags/HVXTagCuePointArray.h"

namespace {

void BM_CuePointsAdjustedToBeatTimes(benchmark::State& state) {
    const int beatCount = static_cast<int>(state.range(0));
    const double seconds = 1020.0 * beatCount / 3000;
    std::vector<double> beats;
    for (int i = 0; i < beatCount; ++i) beats.push_back(i * seconds / beatCount);
    QList<HVXTagCuePoint> cues;
    for (int i = 0; i < 64; ++i) cues.append({seconds * (i + 0.5) / 64, QString::number(i)});
    const HVXTagCuePointList list = HVXMakeCuePointList(cues);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cuePointsAdjustedToBeatTimes(sortedCuePoints(list), beats));
    }
    state.SetComplexityN(beatCount);
    state.counters["beats"] = beatCount;
}
BENCHMARK(BM_CuePointsAdjustedToBeatTimes)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(3000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
