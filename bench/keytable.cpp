// Key texts: ns per call of the key, tempo and key-lookup tests over realistic tag-field texts
// (the tag editor's clean-up runs them over whole collections), and ns per nearest-beat lookup
// on a 2000-beat grid.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <random>
#include <vector>

#include "analysis/HVXBeats.h"
#include "analysis/HVXKeyTable.h"

namespace {

// Draws 10,000 texts at random from the 24 samples. The fixed seed gives each benchmark that calls
// this the same sequence, so their figures compare on equal input. Copies of a QString share its
// data, so the list holds repeated references to the samples' characters.
QStringList TagFieldTexts() {
    const QStringList samples = {
        "8A",
        "Am",
        "F#m",
        "Abm/Ebm",
        "8A or 9A",
        " 11B ",
        "D-flat Minor",
        "128",
        "127.95",
        "+90",
        "Energy 7",
        "7",
        "All",
        "Original Mix",
        "Daft Artist feat. Someone Else",
        "Track 01 - Some Song Title (Extended Club Mix)",
        "2019",
        "House",
        "Deep House / Tech House",
        "Bought at a record store, 320 kbps, ripped from vinyl by the DJ himself",
        "",
        "   ",
        QString::fromUtf8("Caf\u00e9 del Mar \u2013 Chillout"),
        QString(400, u'x'),
    };
    QStringList texts;
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i) {
        texts.append(samples[int(random() % samples.size())]);
    }
    return texts;
}

// One benchmark iteration is a pass over the whole list, so the time the library prints per
// iteration covers 10,000 calls; the counter below brings it down to one.
template <class Test>
void RunOverTexts(benchmark::State& state, Test test) {
    const QStringList texts = TagFieldTexts();
    for (auto _ : state) {
        for (const QString& text : texts) {
            // Without this the compiler could drop a call whose result goes unused.
            benchmark::DoNotOptimize(test(text));
        }
    }
    // kIsRate divides the calls by the elapsed seconds and kInvert flips that into seconds per
    // call: 100 passes are 1,000,000 calls, which in 0.05 s give 5e-8, or 50 ns.
    state.counters["ns/call"] =
        benchmark::Counter(double(texts.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IsKeyString(benchmark::State& state) { RunOverTexts(state, HVXIsKeyString); }
BENCHMARK(BM_IsKeyString);

void BM_IsTempoString(benchmark::State& state) { RunOverTexts(state, HVXIsTempoString); }
BENCHMARK(BM_IsTempoString);

void BM_IndexForKey(benchmark::State& state) { RunOverTexts(state, HVXIndexForKey); }
BENCHMARK(BM_IndexForKey);

void BM_NearestBeatIndex(benchmark::State& state) {
    QList<double> times;
    for (int i = 0; i < 2000; ++i) {
        times.append(0.25 * i);
    }
    const HVXBeats beats(times);
    std::mt19937 random(11);
    // The last beat is at 1999 * 0.25 = 499.75, so a few queries can fall past it.
    std::uniform_real_distribution<double> anywhere(0.0, 500.0);
    // Drawn before the timed loop, so that generating random numbers is not measured.
    std::vector<double> queries(1024);
    for (double& query : queries) {
        query = anywhere(random);
    }
    for (auto _ : state) {
        for (double query : queries) {
            benchmark::DoNotOptimize(beats.nearestBeatIndex(query));
        }
    }
    state.counters["ns/call"] =
        benchmark::Counter(double(queries.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NearestBeatIndex);

}  // namespace

BENCHMARK_MAIN();
