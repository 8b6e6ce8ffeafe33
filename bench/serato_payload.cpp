// Parsing and rewriting a "Serato Markers2" payload: the cost per payload should grow linearly
// with its size (compare the 100 KB and 200 KB runs).
#include <benchmark/benchmark.h>

#include "tags/HVXTagBase64.h"
#include "tags/HVXTagSeratoMarker.h"
#include "tags/HVXTagSeratoPayload.h"

namespace {
// A raw payload of about kilobytes KB: eight cues among many loop entries of Serato's.
QByteArray payloadOfSize(int kilobytes) {
    QByteArray block("\x01\x01", 2);
    for (int i = 0; i < 8; ++i) {
        block.append(
            HVXTagSeratoCuePoint(int16_t(i), i * 1000, QString("Cue %1").arg(i)).cuePointData());
    }
    const QByteArray body(40, '\x11');
    while (block.size() < kilobytes * 1024) {
        block.append("LOOP", 5);
        HVXTagSeratoAppendUInt32(block, uint32_t(body.size()));
        block.append(body);
    }
    return QByteArray("\x01\x01", 2) + HVXTagEncodeBase64(block);
}

void BM_SeratoMarkerParseAndRewrite(benchmark::State& state) {
    const QByteArray payload = payloadOfSize(int(state.range(0)));
    const QList<HVXTagSeratoCuePoint> cues = {HVXTagSeratoCuePoint(0, 1500, "Intro"),
                                              HVXTagSeratoCuePoint(1, 30000, "Drop")};
    for (auto _ : state) {
        auto marker = HVXTagSeratoMarker::markerWithData(payload);
        marker->setCuePoints(cues);
        benchmark::DoNotOptimize(marker->markerData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * payload.size());
}
BENCHMARK(BM_SeratoMarkerParseAndRewrite)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
