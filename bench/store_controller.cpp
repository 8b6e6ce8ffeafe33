// The store controller's costs: saveLibrary with nothing to save (target: under 50 us, no disk
// access), the longest the main thread waits while a 200 MB store is backed up (target: never
// over 50 ms), and the export texts of 20,000 songs (targets: CSV under 300 ms, JSON under 500 ms).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/BenchApplication.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kExportSongs = 20000;
constexpr int kStoreMegabytes = 200;

// One controller over the benchmark home's store, with a clock the backup benchmark moves on.
struct Fixture {
    QDateTime now = QDateTime::currentDateTime();
    HVXDatabaseController controller{[this] { return now; }};
    QTemporaryDir audio;

    Fixture() { controller.loadCollections(); }
    HVXDatabase& database() { return *controller.database(); }

    // Kept to the end of the process: its store and timer outlive every benchmark.
    static Fixture& shared() {
        static Fixture* fixture = new Fixture;
        return *fixture;
    }
};

void BM_SaveLibraryWithoutChanges(benchmark::State& state) {
    Fixture& fixture = Fixture::shared();
    fixture.database().save();
    for (auto _ : state) benchmark::DoNotOptimize(fixture.controller.saveLibrary());
    state.SetLabel("target < 50 us");
}
BENCHMARK(BM_SaveLibraryWithoutChanges)->Unit(benchmark::kMicrosecond);

// Filler rows written beside the songs through a connection of our own, then one backup a week
// for as many weeks as iterations; the main thread's event loop is timed throughout.
void BM_BackupMainThreadStall(benchmark::State& state) {
    Fixture& fixture = Fixture::shared();
    const QString storePath = fixture.database().path();
    sqlite3* filler = nullptr;
    sqlite3_open(QFile::encodeName(storePath).constData(), &filler);
    const QString fill = QStringLiteral(
                             "CREATE TABLE IF NOT EXISTS Filler (data BLOB);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < %1) INSERT INTO Filler SELECT randomblob(1048576) FROM n;")
                             .arg(kStoreMegabytes);
    sqlite3_exec(filler, fill.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(filler, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(filler);

    qint64 longestStallUs = 0;
    qint64 longestCallUs = 0;
    for (auto _ : state) {
        fixture.now = fixture.now.addDays(8);
        fixture.database().newLibrarySong()->setName(QStringLiteral("week"));
        QElapsedTimer sinceLastTurn;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallUs = std::max(longestStallUs, sinceLastTurn.nsecsElapsed() / 1000);
            sinceLastTurn.restart();
        });
        bool done = false;
        QMetaObject::Connection finished = QObject::connect(
            &fixture.controller, &HVXDatabaseController::backupsUpdated, [&] { done = true; });
        ticker.start();
        sinceLastTurn.start();
        // The save and the backup's start run on the main thread like every autosave tick.
        QElapsedTimer call;
        call.start();
        fixture.controller.autosave();
        longestCallUs = std::max(longestCallUs, call.nsecsElapsed() / 1000);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestStallUs = std::max(longestStallUs, sinceLastTurn.nsecsElapsed() / 1000);
        QObject::disconnect(finished);
    }
    state.counters["longest_main_thread_wait_ms"] = double(longestStallUs) / 1000.0;
    state.counters["autosave_call_ms"] = double(longestCallUs) / 1000.0;
    state.counters["store_MB"] = double(QFileInfo(storePath).size()) / 1e6;
    state.SetLabel("target: longest wait < 50 ms");
}
BENCHMARK(BM_BackupMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);

HVXDatabaseController::Items& exportItems() {
    static HVXDatabaseController::Items items = [] {
        Fixture& fixture = Fixture::shared();
        auto collection = fixture.database().newCollection();
        collection->setName(QStringLiteral("Warm-up"));
        QList<std::shared_ptr<HVXDataSong>> songs;
        for (int i = 0; i < kExportSongs; ++i) {
            auto song = fixture.database().newLibrarySong();
            const QString path = fixture.audio.filePath(QStringLiteral("song %1.mp3").arg(i));
            QFile(path).open(QIODevice::WriteOnly);
            song->setPath(path);
            song->setName(QStringLiteral("Song %1, Extended Mix").arg(i));
            song->setKey(QStringLiteral("%1A").arg(i % 12 + 1));
            song->setTempo(90.0f + float(i % 60));
            song->setEnergy(float(i % 10));
            songs.append(song);
        }
        collection->setSongs(songs);
        return HVXDatabaseController::Items{collection};
    }();
    return items;
}

void BM_CSVOf20000Songs(benchmark::State& state) {
    const auto& items = exportItems();
    for (auto _ : state)
        benchmark::DoNotOptimize(HVXDatabaseController::CSVRepresentationForCollections(items));
    state.SetLabel("target < 300 ms");
}
BENCHMARK(BM_CSVOf20000Songs)->Unit(benchmark::kMillisecond);

void BM_JSONOf20000Songs(benchmark::State& state) {
    const auto& items = exportItems();
    for (auto _ : state)
        benchmark::DoNotOptimize(HVXDatabaseController::JSONRepresentationForCollections(items));
    state.SetLabel("target < 500 ms");
}
BENCHMARK(BM_JSONOf20000Songs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
