// Song store on 20,000 songs: building the path cache (per song), a cached lookup, a miss (per
// song walked), migrating an older store and a first synchronisation into the sibling store.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataEntities.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kSongs = 20000;

// Made on first use and removed when the process ends. The song files, the stores and the home
// folder set in main all lie under it.
QTemporaryDir& workFolder() {
    static QTemporaryDir folder;
    return folder;
}

// The audio files the songs refer to, made once.
const QStringList& songFiles() {
    // The lambda runs once, so the 20,000 files are written for the first caller and shared by the
    // rest. Numbers are padded to five digits: index 42 is music/00042.mp3. The list keeps the
    // order of the indexes, which makeStore relies on to pair song i with file i.
    static const QStringList files = [] {
        QStringList made;
        QDir().mkpath(workFolder().filePath(QStringLiteral("music")));
        for (int i = 0; i < kSongs; ++i) {
            QFile file(workFolder().filePath(
                QStringLiteral("music/%1.mp3").arg(i, 5, 10, QLatin1Char('0'))));
            if (file.open(QIODevice::WriteOnly)) file.write("audio");
            made << file.fileName();
        }
        return made;
    }();
    return files;
}

// A current store of every song file at path.
void makeStore(const QString& path) {
    // Adds the songs to whatever the file at path holds, without emptying it first. Both callers
    // keep it behind a static, so each store is filled once.
    HVXError error;
    auto store = HVXSQLiteStore::open(path, HVXDataModel(), &error);
    HVXManagedObjectContext context(HVXManagedObjectContext::ConcurrencyType::Confinement, store);
    for (int i = 0; i < kSongs; ++i) {
        auto song =
            std::static_pointer_cast<HVXDataSong>(context.insertNewObject(HVXSongEntityName));
        song->setName(QStringLiteral("Song %1").arg(i));
        // Gives the songs different dates, each about a second older than the one before: the
        // last, index 19,999, lies some five and a half hours back.
        song->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-i));
        song->setPath(songFiles()[i]);
    }
    context.save(&error);
}

const QString& cacheStorePath() {
    // The three path benchmarks share this store. Whichever runs first pays for making it, and
    // each makes its first call before its timed part.
    static const QString path = [] {
        const QString made = workFolder().filePath(QStringLiteral("Queries.hvxdb"));
        makeStore(made);
        return made;
    }();
    return path;
}

void BM_PathCacheBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new database for each iteration has no cache yet, so the lookup below has to build it.
        HVXDatabase database(QUrl::fromLocalFile(cacheStorePath()));
        // Asks for the context while the clock is stopped, to keep the opening of the store out of
        // the figure.
        database.managedObjectContext();
        state.ResumeTiming();
        benchmark::DoNotOptimize(database.songWithPath(songFiles()[kSongs / 2]));
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_PathCacheBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PathHit(benchmark::State& state) {
    HVXDatabase database(QUrl::fromLocalFile(cacheStorePath()));
    // This first lookup builds the cache before the loop, which then measures hits alone.
    database.songWithPath(songFiles()[0]);
    int i = 0;
    // Goes through the files in order and starts again at index 0 after 19,999, so that successive
    // lookups ask for different songs.
    for (auto _ : state) benchmark::DoNotOptimize(database.songWithPath(songFiles()[i++ % kSongs]));
}
BENCHMARK(BM_PathHit)->Unit(benchmark::kMicrosecond);

void BM_PathMiss(benchmark::State& state) {
    HVXDatabase database(QUrl::fromLocalFile(cacheStorePath()));
    // Builds the cache beforehand, as in BM_PathHit, so that the loop times just the walk for a
    // path that no song has.
    database.songWithPath(songFiles()[0]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.songWithPath(QStringLiteral("/nowhere/song.mp3")));
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_PathMiss)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Migration(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = workFolder().filePath(QStringLiteral("Old.hvxdb"));
        // A migrated file cannot be migrated again, so each iteration starts by removing the last
        // one and making an old store anew, with the clock stopped.
        QFile::remove(path);
        // Opened just to create the tables of the older model. The returned store is dropped at
        // the end of the statement, before the raw connection writes the rows.
        HVXSQLiteStore::open(path, HVXDataModelWithVersion(HVXDataModelPathVersion), nullptr);
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        // One transaction around all the inserts; without it SQLite would commit each of the
        // 20,000 rows by itself.
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kSongs; ++i) {
            const QByteArray sql =
                QStringLiteral("INSERT INTO Song (name, path) VALUES ('%1', '%2')")
                    .arg(i)
                    .arg(songFiles()[i])
                    .toUtf8();
            sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        state.ResumeTiming();
        HVXDatabase database(QUrl::fromLocalFile(path));
        // Asking for the coordinator brings the store into use under the current model, which is
        // the step being timed.
        benchmark::DoNotOptimize(database.persistentStoreCoordinator());
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_Migration)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FirstSync(benchmark::State& state) {
    // The source store is made once, before the loop. Its folder has to be created first, as the
    // temporary home starts out empty.
    static const bool made = [] {
        QDir().mkpath(QFileInfo(HVXDatabase::HVXDatabaseURL().toLocalFile()).absolutePath());
        makeStore(HVXDatabase::HVXDatabaseURL().toLocalFile());
        return true;
    }();
    benchmark::DoNotOptimize(made);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<HVXDatabase> target = HVXDatabase::BlendoraDatabase();
        // With the target's file gone, the synchronisation starts from nothing and has every song
        // to copy.
        QFile::remove(target->path());
        state.ResumeTiming();
        target->syncWithHVXDatabase();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The synchronisation reads the shared store and settings of the home folder.
    const QByteArray home = QFile::encodeName(workFolder().path());
    // Set before the application and the benchmarks exist, so that no path is worked out from the
    // real home. The XDG variables are set too because, where present, they are used instead of
    // the defaults under HOME.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
