// The browser models on large lists: one search keystroke re-filtering 20,000 songs (target:
// under 100 ms), the first search over songs whose tag snapshots are not loaded (it must not wait
// for their files: target under 100 ms on the main thread, and no longer stall while they
// arrive), and the browse-pane counters over 50,000 rows (target: under 20 ms a recount).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <random>

#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "bench/BenchApplication.h"
#include "bench/HVXMainLoopStalls.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

const qint64 kQuietMs = 3000;

const char* const kKeys[] = {"8A", "9A", "10A", "8B", "11B", "2A", "5A", "12B"};

// Songs of a fresh store in the run's home; with files, each gets an empty file of its own. The
// first search's songs are the program's: saved in the shared store, which the library holds open
// as the program does, and which the file's snapshot loads look their song up in by path.
class BenchLibrary {
public:
    enum class Store { Own, Shared };

    BenchLibrary(int count, bool withFiles, Store store = Store::Own)
        : m_database(store == Store::Shared
                         ? HVXDatabase::sharedDatabase()
                         : std::make_shared<HVXDatabase>(QUrl::fromLocalFile(
                               m_folder.filePath(QStringLiteral("Bench.hvxdb"))))),
          m_defaults(m_folder.filePath(QStringLiteral("bench.ini"))),
          m_store(store) {
        m_defaults.setBool(HVXAdjustTempoKey, true);
        m_defaults.setInteger(HVXTempoMinimumKey, 70);
        m_defaults.setInteger(HVXTempoMaximumKey, 140);
        // Written now: left to the main loop, the settings file's write and flush to disk would
        // fall in the stalls measured.
        m_defaults.synchronize();
        for (int i = 0; i < count; ++i) {
            // Songs outside the library collection: its relationship is not what is measured.
            auto song = m_database->newSong();
            song->setName(i % 9 == 0 ? QStringLiteral("Deep House Groove %1").arg(i)
                                     : QStringLiteral("Track number %1").arg(i));
            song->setArtist(QStringLiteral("Artist %1").arg(i % 300));
            song->setKey(QString::fromLatin1(kKeys[i % 8]));
            song->setTempo(90.0f + float(i % 60));
            song->setVolume(i % 13 == 0 ? -18.0f : -11.0f);
            if (withFiles) {
                QFile file(m_folder.filePath(QStringLiteral("%1.mp3").arg(i)));
                file.open(QIODevice::WriteOnly);
                song->setFileURL(QUrl::fromLocalFile(file.fileName()));
            }
            m_rows.append(song);
        }
        if (store == Store::Shared) m_database->save();
    }

    // The shared store's file goes with the songs, so the next library opens an empty one.
    ~BenchLibrary() {
        if (m_store != Store::Shared) return;
        const QString storeFile = m_database->path();
        m_rows.clear();
        m_database.reset();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(storeFile + suffix);
    }

    // False when songs of an earlier library are still in the store.
    bool isAlone() const {
        return m_store != Store::Shared || m_database->allSongs().size() == m_rows.size();
    }

    HVXUserDefaults& defaults() { return m_defaults; }
    const QList<HVXArrayController::Object>& rows() const { return m_rows; }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<HVXDatabase> m_database;
    HVXUserDefaults m_defaults;
    Store m_store;
    QList<HVXArrayController::Object> m_rows;
};

// Counts the snapshots that arrive from its making on.
class SnapshotArrivals {
public:
    SnapshotArrivals()
        : m_observer(HVXNotificationCenter::defaultCenter().addObserver(
              HVXSongRowTagsDidLoadNotification, nullptr,
              [this](const HVXNotification&) { ++m_arrived; })) {}

    int arrived() const { return m_arrived; }

    // Runs the main loop until count snapshots have arrived, or none for a while (a file without a
    // tag); answers its stalls meanwhile.
    HVXMainLoopStall await(int count) {
        QElapsedTimer sinceArrival;
        sinceArrival.start();
        int seen = 0;
        return HVXMainLoopStalls([] {},
                                 [&] {
                                     if (std::exchange(seen, m_arrived) != m_arrived)
                                         sinceArrival.restart();
                                     return m_arrived == count || sinceArrival.elapsed() > kQuietMs;
                                 });
    }

private:
    int m_arrived = 0;
    HVXNotificationObserver m_observer;
};

// Keystrokes once every song's snapshot is loaded: a search that matches nothing first asks for
// all of them.
void BM_SearchKeystroke(benchmark::State& state) {
    const int count = int(state.range(0));
    BenchLibrary library(count, true, BenchLibrary::Store::Shared);
    if (!library.isAlone()) {
        state.SkipWithError("the shared store still holds an earlier library's songs");
        return;
    }
    HVXSongsArrayController controller(library.defaults());
    controller.setContent(library.rows());
    QString text = QStringLiteral("no such word");
    controller.setSearchSources({}, [&] { return text; });
    SnapshotArrivals arrivals;
    controller.search();
    arrivals.await(count);
    const QStringList typed = {"h", "ho", "hou", "hous", "house", "128 house"};
    qsizetype at = 0;
    controller.setSearchSources([] { return QStringList{"8A"}; }, [&] { return text; });
    for (auto _ : state) {
        text = typed[at++ % typed.size()];
        controller.search();
        benchmark::DoNotOptimize(controller.arrangedObjects().size());
    }
    state.counters["loaded"] = arrivals.arrived();
    state.SetLabel("target < 100 ms a keystroke");
}
BENCHMARK(BM_SearchKeystroke)->Arg(20000)->Unit(benchmark::kMillisecond);

struct FirstSearchRun {
    HVXMainLoopStall stall;
    int arrived = 0;
};

// One first search over the library's songs, the only part timed, then the main loop watched while
// their snapshots arrive. The list goes before the songs, so that their teardown is never counted
// as the search's.
FirstSearchRun firstSearch(benchmark::State& state, BenchLibrary& library, int count) {
    HVXSongsArrayController controller(library.defaults());
    controller.setContent(library.rows());
    controller.setSearchSources({}, [] { return QStringLiteral("house"); });
    SnapshotArrivals arrivals;
    state.ResumeTiming();
    controller.search();
    benchmark::DoNotOptimize(controller.arrangedObjects().size());
    state.PauseTiming();
    const HVXMainLoopStall stall = arrivals.await(count);
    return {stall, arrivals.arrived()};
}

// Songs whose snapshots are not loaded: the search answers from the tag fields the store keeps and
// asks for the snapshots on the tag queue. The main loop's longest stall while they arrive (and
// the list re-filters) is reported beside it.
void BM_FirstSearch(benchmark::State& state) {
    const int count = int(state.range(0));
    HVXMainLoopStall longest;
    double arrivals = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<BenchLibrary>(count, true, BenchLibrary::Store::Shared);
        if (!library->isAlone()) {
            state.SkipWithError("the shared store still holds an earlier library's songs");
            break;
        }
        const FirstSearchRun run = firstSearch(state, *library, count);
        if (run.stall.longestMs > longest.longestMs) longest = run.stall;
        longest.longestOwnMs = std::max(longest.longestOwnMs, run.stall.longestOwnMs);
        arrivals += run.arrived;
        library.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest.longestMs;
    state.counters["its_wait_for_cpu_ms"] = longest.waitForProcessorMs;
    state.counters["longest_own_stall_ms"] = longest.longestOwnMs;
    state.counters["arrived"] = arrivals / double(state.iterations());
    state.SetLabel("main-thread time; target < 100 ms, stalls too");
}
BENCHMARK(BM_FirstSearch)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Counters(benchmark::State& state) {
    BenchLibrary library(int(state.range(0)), false);
    HVXSongsArrayController controller(library.defaults());
    // Rows in no relation to where their songs lie in memory, as in a list sorted by a column.
    QList<HVXArrayController::Object> rows = library.rows();
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    controller.setContent(rows);
    HVXBrowsePaneBindingsHelper counters;
    for (auto _ : state) {
        counters.setSongsController(nullptr);
        counters.setSongsController(&controller);
        benchmark::DoNotOptimize(counters.quietCount());
    }
    state.counters["quiet"] = double(counters.quietCount());
    state.SetLabel("one recount; target < 20 ms");
}
BENCHMARK(BM_Counters)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
