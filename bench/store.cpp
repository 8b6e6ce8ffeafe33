// Song store: the cost of saving new songs with their segments and cue points in one
// transaction (per song), of fetching every song of a large store (per song, archives not
// decoded), and of a save without changes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataEntities.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"

namespace {

using Context = HVXManagedObjectContext;

// Everything is left unsaved in the context, so the caller chooses when the save happens and
// whether it is timed. A song brings 8 segments and 8 cue points, 17 objects in all: a count of
// 1000 leaves 17,000 objects for one save.
void addSongs(Context& context, int count) {
    for (int i = 0; i < count; ++i) {
        auto song =
            std::static_pointer_cast<HVXDataSong>(context.insertNewObject(HVXSongEntityName));
        song->setName(QStringLiteral("Song %1").arg(i));
        song->setKey(QStringLiteral("8A"));
        song->setTempo(124.0f);
        // The segments lie end to end, from 0 to 240 s; the cue points are 16 s apart, from 0 to
        // 112 s.
        for (int s = 0; s < 8; ++s) {
            auto segment = std::static_pointer_cast<HVXDataSongKeySegment>(
                context.insertNewObject(HVXKeySegmentEntityName));
            segment->setStartTime(s * 30.0);
            segment->setLength(30.0);
            segment->setSong(song);
            auto cue = std::static_pointer_cast<HVXDataCuePoint>(
                context.insertNewObject(HVXCuePointEntityName));
            cue->setTime(s * 16.0);
            cue->setSong(song);
        }
    }
}

void BM_SaveNewSongs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder for each iteration lets every save meet an empty store. It is declared
        // before the context, so it is removed only after the context is gone.
        QTemporaryDir folder;
        Context context(Context::ConcurrencyType::Confinement,
                        HVXSQLiteStore::open(folder.filePath("s.hvxdb"), HVXDataModel(), nullptr));
        addSongs(context, 1000);
        state.ResumeTiming();
        if (!context.save()) state.SkipWithError("save failed");
    }
    // The rate is songs per second and kInvert turns it into seconds per song: 10 iterations of 50
    // ms are 10,000 songs in 0.5 s, shown as 50 us. The 1000 must match the count given to
    // addSongs.
    state.counters["per song"] = benchmark::Counter(
        1000 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveNewSongs)->Unit(benchmark::kMillisecond);

void BM_FetchAllSongs(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath("s.hvxdb");
    {
        // This block ends the filling context before the store is opened again for the fetches.
        Context context(Context::ConcurrencyType::Confinement,
                        HVXSQLiteStore::open(path, HVXDataModel(), nullptr));
        // 20 batches of 1000 make the 20,000 songs that the counter below divides by. The names
        // start again at "Song 0" in each batch.
        for (int batch = 0; batch < 20; ++batch) {
            for (int i = 0; i < 1000; ++i) {
                context.insertNewObject(HVXSongEntityName)
                    ->setValue(QStringLiteral("name"), QStringLiteral("Song %1").arg(i));
            }
            context.save();
        }
    }
    auto store = HVXSQLiteStore::open(path, HVXDataModel(), nullptr);
    for (auto _ : state) {
        // A new context for each fetch holds no objects from the one before, while the store is
        // opened once, outside the timing.
        Context context(Context::ConcurrencyType::Confinement, store);
        auto songs = context.executeFetch({HVXSongEntityName, std::nullopt, {}, 0});
        benchmark::DoNotOptimize(songs);
    }
    state.counters["per song"] = benchmark::Counter(
        20000 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FetchAllSongs)->Unit(benchmark::kMillisecond);

void BM_SaveWithoutChanges(benchmark::State& state) {
    QTemporaryDir folder;
    Context context(Context::ConcurrencyType::Confinement,
                    HVXSQLiteStore::open(folder.filePath("s.hvxdb"), HVXDataModel(), nullptr));
    addSongs(context, 10);
    // Saves the 10 songs first, so that the timed saves find nothing pending.
    context.save();
    for (auto _ : state) benchmark::DoNotOptimize(context.save());
}
BENCHMARK(BM_SaveWithoutChanges);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
