// A working DJ's library: a store of 100,000 songs (realistic tags, keys and tempos, collections
// of 1,000 and 20,000 songs, artwork flags; 5 % of the files missing, duplicate paths, songs
// without key or tempo, titles of 1,000 characters, non-ASCII titles and genre; files in five
// formats, empty stand-ins unless real ones are already there), opened by the program's
// own start-up, then the actions a user takes in its window:
//   start to the library's first rows painted (target 1.5 s wall) and on to the sidebar's counts
//   shown, starts with the collection of 20,000 or the library selected at the quit (1.5 s wall,
//   1 s main thread), a sort by artwork whose values arrive after it (the rows still once they are
//   in, 50 ms main thread a turn), a search keystroke and a key picked on the wheel (50 ms main
//   thread each), a sort by every column (200 ms wall, 50 ms main thread), scrolling a page (16 ms
//   a frame), a collection of 20,000 shown (100 ms), the peak memory with the library open (1 GB),
//   the memory after 50 sorts (within 10 % of after the first), songs arriving, analysed songs
//   taking their sorted places, 500 and 2,000 new files handed over at once (no main-loop turn over
//   100 ms, 5 ms of main thread a file); the search's first snapshot loads and its idle field
//   (LibraryScaleSearch.h);
// and a queue of 10,000 short generated files: the folder added until its first rows show (2 s),
// the saved queue written (100 ms), the memory while the queue drains (no growth per file
// beyond the stored results), the queue paused and started again (no row lost, doubled or
// moved), and a quit mid-queue followed by a restart (no row lost).
// Each prints the main thread's processor time and the peak memory. The store and the files are
// made once per run, in the run's temporary home or in the folder HVX_BENCH_HOME names.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsArtworkLoader.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/shell/HVXMainWindowState.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXOperation.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

// The library's size: 100,000 songs, or the number HVX_BENCH_LIBRARY_SONGS gives (the run the
// arrival benchmark starts for its small library).
const char* const kLibrarySongsVariable = "HVX_BENCH_LIBRARY_SONGS";
const int kSongs = [] {
    bool given = false;
    const int songs = qEnvironmentVariableIntValue(kLibrarySongsVariable, &given);
    return given && songs > 0 ? songs : 100000;
}();
constexpr int kSmallCollection = 1000;
constexpr int kLargeCollection = 20000;
constexpr int kQueueFiles = 10000;
constexpr qint64 kGiveUpMs = 120000;

// ---- Measuring -------------------------------------------------------------------------------

double mainThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in MB ("VmHWM", "VmRSS").
double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
    return 0;
}

double peakMegabytes() { return statusMegabytes("VmHWM"); }
double residentMegabytes() { return statusMegabytes("VmRSS"); }
// The bytes the allocator has handed out and not had back, in MB: unlike the resident memory, it
// does not move with freed pages the allocator keeps or returns.
double heapMegabytes() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Sets the peak back to what is resident now, so that the making of the fixtures is not counted:
// the memory they freed is handed back to the system first.
void resetPeakMemory() {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Serves the main loop until the condition holds; false after kGiveUpMs.
bool serveUntil(const std::function<bool()>& condition) {
    return HVXServeMainLoopUntil(condition, kGiveUpMs);
}

// One timed action: its wall time and the main thread's processor time.
struct Timing {
    double wallMs = 0;
    double mainThreadMs = 0;

    void keepSlower(const Timing& other) {
        wallMs = std::max(wallMs, other.wallMs);
        mainThreadMs = std::max(mainThreadMs, other.mainThreadMs);
    }
    void add(const Timing& other) {
        wallMs += other.wallMs;
        mainThreadMs += other.mainThreadMs;
    }
};

Timing timed(const std::function<void()>& action) {
    QElapsedTimer wall;
    const double cpu = mainThreadCpuMs();
    wall.start();
    action();
    return {double(wall.nsecsElapsed()) / 1e6, mainThreadCpuMs() - cpu};
}

void report(benchmark::State& state, const Timing& slowest, const char* target) {
    state.counters["wall_ms"] = slowest.wallMs;
    state.counters["main_thread_ms"] = slowest.mainThreadMs;
    state.counters["peak_mb"] = peakMegabytes();
    state.SetLabel(target);
}

// ---- The library -----------------------------------------------------------------------------

const char* const kWords[] = {"Deep",  "Night",  "Sun",   "Love",   "Groove", "Fire",
                              "Dream", "City",   "Ocean", "Rise",   "Heart",  "Light",
                              "Echo",  "Storm",  "Gold",  "Wild",   "Dance",  "Soul",
                              "Moon",  "Velvet", "Café",  "Straße", "東京",   "Ночь"};
const char* const kGenres[] = {"House", "Techno",  "Deep House", "Drum & Bass", "Trance",
                               "Disco", "Hip-Hop", "Électro",    "Afro House",  "Breaks"};
const char* const kKeys[] = {"1A", "1B", "2A",  "2B",  "3A",  "3B",  "4A",  "4B",
                             "5A", "5B", "6A",  "6B",  "7A",  "7B",  "8A",  "8B",
                             "9A", "9B", "10A", "10B", "11A", "11B", "12A", "12B"};

QString words(int seed, int count) {
    QStringList picked;
    constexpr int kWordCount = int(std::size(kWords));
    for (int i = 0; i < count; ++i)
        picked << QString::fromUtf8(kWords[(seed * 7 + i * 13) % kWordCount]);
    return picked.join(QLatin1Char(' '));
}

QString musicFolder() { return QDir::home().filePath(QStringLiteral("Music")); }

// Song i: its tags, key, tempo and file. Every 20th file is missing (from i = 11), every 200th song
// shares the previous song's path, every 25th has no key and every 30th no tempo, every 1,000th has
// a title of 1,000 characters. As after an analysis, the store's copy of the tag is as new as the
// file, which is made before.
void describeSong(HVXDataSong& song, int i, const QString& path, const QDateTime& tagsCopied) {
    song.setName(i % 1000 == 7 ? QString(1000, QChar(u'a' + i % 26)) : words(i, 1 + i % 4));
    song.setArtist(QStringLiteral("%1 %2").arg(words(i % 3000, 2)).arg(i % 3000));
    song.setAlbum(words(i / 12, 2));
    song.setGenre(QString::fromUtf8(kGenres[i % 10]));
    song.setGrouping(i % 5 == 0 ? QStringLiteral("Peak time") : QString());
    song.setYear(qint16(1970 + i % 55));
    if (i % 25 != 3) song.setKey(QLatin1String(kKeys[(i * 5) % 24]));
    if (i % 9 == 0) song.setSecondKey(QLatin1String(kKeys[(i * 11) % 24]));
    if (i % 30 != 4) song.setTempo(float(70 + (i * 37) % 110) + float(i % 10) / 10.0f);
    song.setEnergy(float(1 + i % 10));
    song.setVolume(-6.0f - float(i % 14));
    song.setClippedPeakCount(i % 17 == 0 ? i % 40 : 0);
    song.setHasArtwork(i % 3 != 0);
    song.setBitrate(i % 4 == 0 ? 192 : 320);
    song.setAnalysisDate(
        QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 900));
    song.setPath(path);
    song.setTagUpdateDate(tagsCopied);
}

// The songs' audio files, 1,000 a folder, in the five formats in turn.
QString songPath(int i) {
    static const char* const kExtensions[] = {"mp3", "m4a", "flac", "wav", "aiff"};
    const int at = i % 200 == 199 ? i - 1 : i;
    return QStringLiteral("%1/%2/%3.%4")
        .arg(musicFolder())
        .arg(at / 1000)
        .arg(at)
        .arg(QLatin1String(kExtensions[at % 5]));
}

// Where a copy of the store as made is kept: the benchmarks change the library (songs deleted,
// files handed over), and each run of a kept home starts again on the library as it was made.
QString storeFile(const char* suffix = "") {
    return HVXDatabase::HVXDatabaseURL().toLocalFile() + QLatin1String(suffix);
}

QString madeCopy() {
    const QFileInfo file(storeFile());
    return file.dir().filePath(QStringLiteral("made-") + file.fileName());
}

// The program's data beside the store goes too: a saved queue left by a run (the quit mid-queue
// leaves thousands of files waiting) would be analysed through the next run's measurements.
void removeStoreAndProgramData() {
    const QFileInfo store(storeFile());
    QDir folder = store.dir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (folder.filePath(name) != madeCopy()) folder.remove(name);
}

// The made store's log goes into the copy's file, as a quit leaves the store: a start reads a
// store without a log.
bool keepMadeCopy() {
    const QString copy = madeCopy();
    for (const char* suffix : {"", "-wal"}) {
        QFile::remove(copy + QLatin1String(suffix));
        if (QFile::exists(storeFile(suffix)) &&
            !QFile::copy(storeFile(suffix), copy + QLatin1String(suffix)))
            return false;
    }
    sqlite3* connection = nullptr;
    const bool checkpointed =
        sqlite3_open(QFile::encodeName(copy).constData(), &connection) == SQLITE_OK &&
        sqlite3_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
    sqlite3_close(connection);
    return checkpointed;
}

// The store of the program, made once: saved and closed, so that start-up reads it from disk.
bool makeLibrary() {
    static const bool made = [] {
        // A kept home (HVX_BENCH_HOME) whose store was made by an earlier run starts on that
        // store as it was made.
        removeStoreAndProgramData();
        if (QFile::exists(madeCopy())) return QFile::copy(madeCopy(), storeFile());
        // Every file is made, so that each song records a reference to its file; the missing
        // ones go once their songs are made. Files already there (real tagged audio written
        // into a kept home beforehand) stay as they are; the others are empty stand-ins.
        for (int i = 0; i < kSongs; ++i) {
            const QString path = songPath(i);
            if (i % 1000 == 0) QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.exists() && !file.open(QIODevice::WriteOnly)) return false;
        }
        std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
        HVXManagedObjectContext* context = database->managedObjectContext();
        if (!context) return false;
        const QDateTime tagsCopied = QDateTime::currentDateTimeUtc().addSecs(1);
        HVXManagedObjectContext::performWithoutUndo(context, [&] {
            QList<std::shared_ptr<HVXDataSong>> songs;
            songs.reserve(kSongs);
            for (int i = 0; i < kSongs; ++i) {
                auto song = database->newSong();
                describeSong(*song, i, songPath(i), tagsCopied);
                songs.append(song);
            }
            database->addSongs(songs, database->libraryCollection());
            const auto addCollection = [&](const QString& name, int count, int step) {
                auto collection = database->newCollection();
                collection->setName(name);
                QList<std::shared_ptr<HVXDataSong>> members;
                for (int i = 0; i < count; ++i) members.append(songs[(i * step) % kSongs]);
                database->addSongs(members, collection);
            };
            addCollection(QStringLiteral("Warm-up"), kSmallCollection, 97);
            addCollection(QStringLiteral("Big Room"), kLargeCollection, 5);
        });
        for (int i = 11; i < kSongs; i += 20) QFile::remove(songPath(i));
        return database->save() && keepMadeCopy();
    }();
    return made;
}

// ---- The program -----------------------------------------------------------------------------

// The program as main() builds it, started on the library.
struct Program {
    HVXAnalysisController analysis;
    HVXController controller;

    // A quit ends the run of the program, not of the benchmark.
    Program() : controller(hooks()) {
        controller.setTerminator([] {});
        controller.setAnalysisController(&analysis);
    }

    static HVXControllerHooks hooks() {
        HVXControllerHooks made;
        made.shouldShowEULA = [] { return false; };
        return made;
    }

    HVXBrowsePaneView& pane() { return *controller.browsePane(); }
    HVXSongsArrayController& songs() { return pane().songsController(); }
    HVXCollectionsArrayController& collections() { return pane().collectionsController(); }
    HVXSongsTableView& table() { return pane().songsTableView(); }

    bool showsLibrary() {
        return collections().isLibrarySelected() && songs().arrangedObjects().size() == kSongs;
    }
};

std::unique_ptr<Program>& program() {
    static std::unique_ptr<Program> running;
    return running;
}

// The program started by the first benchmark; null when it could not start.
Program* startedProgram(benchmark::State& state) {
    if (!program()) {
        state.SkipWithError("the program was not started (run BM_StartToLibraryShown first)");
        return nullptr;
    }
    return program().get();
}

// Whether a view has painted since the condition first held, as the window's own update paints it.
class PaintedOnceTrue : public QObject {
public:
    PaintedOnceTrue(QWidget& view, std::function<bool()> condition)
        : m_condition(std::move(condition)) {
        view.installEventFilter(this);
    }
    bool painted() const { return m_painted; }
    bool eventFilter(QObject*, QEvent* event) override {
        // The paint runs once the filter lets it through, before the main loop turn ends.
        if (event->type() == QEvent::Paint && !m_painted && m_condition()) m_painted = true;
        return false;
    }

private:
    std::function<bool()> m_condition;
    bool m_painted = false;
};

// Whether the sidebar knows the count of each of its items and of both built-in ones.
bool sidebarCountsKnown(Program& running) {
    HVXCollectionsArrayController& collections = running.collections();
    if (!collections.songCount(*collections.improveCollection()) ||
        !collections.songCount(*collections.recentlyAddedCollection()))
        return false;
    for (const HVXArrayController::Object& item : collections.arrangedObjects()) {
        const auto* collection = dynamic_cast<const HVXDataSongCollection*>(item.get());
        if (collection && !collections.songCount(*collection)) return false;
    }
    return true;
}

// The item a start finds selected at the last quit, and its rows: the library, unless
// HVX_BENCH_START_ON names a collection and HVX_BENCH_START_ROWS its size (the run of this program
// a restart starts, see BM_StartOnItemSelectedAtQuit).
const char* const kStartOnVariable = "HVX_BENCH_START_ON";
const char* const kStartRowsVariable = "HVX_BENCH_START_ROWS";

// Whether the sidebar has the item named selected and the list shows its rows.
bool shows(Program& running, const QString& name, qsizetype rows) {
    const QList<HVXArrayController::Object> selected = running.collections().selectedObjects();
    const auto* collection =
        selected.isEmpty() ? nullptr
                           : dynamic_cast<const HVXDataSongCollection*>(selected.last().get());
    return collection && collection->name() == name &&
           running.songs().arrangedObjects().size() == rows;
}

// From the launch, as a user who left the library (or the item HVX_BENCH_START_ON names)
// selected starts it, to its first rows painted, and on to the sidebar painted with all its
// counts. With QT_QPA_PLATFORM=xcb the window is a real one.
void BM_StartToLibraryShown(benchmark::State& state) {
    if (!makeLibrary()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    const QString startOn = qEnvironmentVariable(kStartOnVariable);
    const qsizetype startRows = qEnvironmentVariableIntValue(kStartRowsVariable);
    HVXUserDefaults::standardUserDefaults().setObject(
        HVXMainWindowState::kSelectedCollectionKey,
        startOn.isEmpty() ? HVXDatabase::sharedDatabase()->libraryCollection()->name() : startOn);
    const auto showsStartItem = [&](Program& running) {
        return startOn.isEmpty() ? running.showsLibrary() : shows(running, startOn, startRows);
    };
    Timing start;
    Timing counts;
    for (auto _ : state) {
        program().reset();
        QCoreApplication::processEvents();
        resetPeakMemory();
        bool shown = false;
        bool counted = false;
        QElapsedTimer sinceLaunch;
        const double cpuAtLaunch = mainThreadCpuMs();
        sinceLaunch.start();
        start = timed([&] {
            program() = std::make_unique<Program>();
            Program& running = *program();
            const PaintedOnceTrue rows(*running.table().viewport(),
                                       [&] { return showsStartItem(running); });
            running.controller.applicationDidFinishLaunching();
            shown = serveUntil([&] {
                if (startOn.isEmpty() && !running.collections().isLibrarySelected()) {
                    running.collections().setSelectedObjects(
                        {running.collections().libraryCollection()});
                }
                return rows.painted();
            });
        });
        if (!shown) {
            state.SkipWithError("the item selected at the quit never showed");
            return;
        }
        Program& running = *program();
        const PaintedOnceTrue sidebar(*running.pane().collectionsTableView().viewport(),
                                      [&running] { return sidebarCountsKnown(running); });
        counted = serveUntil([&] { return sidebar.painted(); });
        counts = {double(sinceLaunch.nsecsElapsed()) / 1e6, mainThreadCpuMs() - cpuAtLaunch};
        if (!counted) {
            state.SkipWithError("the sidebar's counts never showed");
            return;
        }
        state.SetIterationTime(start.wallMs / 1e3);
    }
    report(state, start, "first rows painted; target: <= 1.5 s wall, <= 1 GB peak");
    state.counters["counts_shown_wall_ms"] = counts.wallMs;
    state.counters["counts_shown_main_thread_ms"] = counts.mainThreadMs;
    state.counters["rows"] = double(program()->songs().arrangedObjects().size());
}
BENCHMARK(BM_StartToLibraryShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- A start on the item selected at the quit -------------------------------------------------

// A start in a run of this program of its own, on a copy of the library as made in a home of its
// own, with the item named selected at the last quit: the store is read from disk as a restart
// reads it, which this run, holding its store open, cannot do. Its launch to the item's rows
// painted; -1 when that run measured nothing.
Timing startInARunOfItsOwn(const QString& name, qsizetype rows) {
    const QString home = QDir::home().filePath(QStringLiteral("restart-home"));
    QDir(home).removeRecursively();
    const QString store = QDir(home).filePath(QDir::home().relativeFilePath(madeCopy()));
    if (!QDir().mkpath(QFileInfo(store).absolutePath()) || !QFile::copy(madeCopy(), store))
        return {-1, -1};
    QProcess restart;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HVX_BENCH_HOME"), home);
    environment.insert(QString::fromLatin1(kStartOnVariable), name);
    environment.insert(QString::fromLatin1(kStartRowsVariable), QString::number(rows));
    restart.setProcessEnvironment(environment);
    restart.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString results = QDir(home).filePath(QStringLiteral("restart.json"));
    restart.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--benchmark_filter=^BM_StartToLibraryShown/"),
                   QStringLiteral("--benchmark_out=") + results,
                   QStringLiteral("--benchmark_out_format=json")});
    if (!restart.waitForFinished(int(kGiveUpMs))) return {-1, -1};
    QFile written(results);
    if (!written.open(QIODevice::ReadOnly)) return {-1, -1};
    const QJsonObject run = QJsonDocument::fromJson(written.readAll())[QLatin1String("benchmarks")]
                                .toArray()
                                .first()
                                .toObject();
    if (!run.contains(QLatin1String("wall_ms"))) return {-1, -1};
    return {run[QLatin1String("wall_ms")].toDouble(),
            run[QLatin1String("main_thread_ms")].toDouble()};
}

std::shared_ptr<HVXDataCollection> collectionNamed(Program& running, const QString& name) {
    for (const auto& item : running.collections().arrangedObjects()) {
        auto collection = std::dynamic_pointer_cast<HVXDataCollection>(item);
        if (collection && collection->name() == name) return collection;
    }
    return nullptr;
}

// A start with a collection of 20,000 songs, or the library ("My Collection"), selected at the
// quit.
void BM_StartOnItemSelectedAtQuit(benchmark::State& state, bool library) {
    if (!startedProgram(state)) return;
    const QString name =
        library ? program()->collections().libraryCollection()->name() : QStringLiteral("Big Room");
    Timing start;
    for (auto _ : state) {
        start = startInARunOfItsOwn(name, library ? kSongs : kLargeCollection);
        if (start.wallMs < 0) {
            state.SkipWithError("the item selected at the quit never showed");
            return;
        }
        state.SetIterationTime(start.wallMs / 1e3);
    }
    report(state, start, "first rows painted; target: <= 1.5 s wall, <= 1 s main thread");
}
BENCHMARK_CAPTURE(BM_StartOnItemSelectedAtQuit, LargeCollection, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartOnItemSelectedAtQuit, MyCollection, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The slowest of the actions, each followed by the repaint of the list.
Timing slowestOf(Program& running, const QList<std::function<void()>>& actions) {
    Timing slowest;
    for (const auto& action : actions) {
        const Timing one = timed([&] {
            action();
            running.table().viewport()->repaint();
        });
        slowest.keepSlower(one);
    }
    return slowest;
}

// "deep ho" typed and its last letter taken back; the slowest keystroke.
Timing typeSearch(Program& running) {
    QLineEdit& field = running.pane().searchField();
    field.clear();
    QList<std::function<void()>> keystrokes;
    for (const QChar typed : QStringLiteral("deep ho")) {
        keystrokes.append([&field, typed] { QTest::keyClick(&field, typed.toLatin1()); });
    }
    keystrokes.append([&field] { QTest::keyClick(&field, Qt::Key_Backspace); });
    return slowestOf(running, keystrokes);
}

// Typed as soon as the window is usable, then again once it has settled (the songs' search
// fields read ahead by then).
void BM_SearchKeystroke(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const Timing atStart = typeSearch(*running);
    state.counters["at_start_main_thread_ms"] = atStart.mainThreadMs;
    state.counters["at_start_wall_ms"] = atStart.wallMs;
    QLineEdit& field = running->pane().searchField();
    field.clear();
    QElapsedTimer settling;
    settling.start();
    if (!serveUntil([&] { return running->songs().searchFieldsPrepared(); })) {
        state.SkipWithError("the search fields were never read");
        return;
    }
    state.counters["search_fields_read_after_ms"] = double(settling.elapsed());
    Timing slowest = atStart;
    for (auto _ : state) {
        const Timing one = typeSearch(*running);
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
    }
    state.counters["shown"] = double(running->songs().arrangedObjects().size());
    field.clear();
    report(state, slowest, "slowest keystroke; target <= 50 ms main thread");
}
BENCHMARK(BM_SearchKeystroke)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyPickedOnWheel(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    HVXBrowsePaneView& pane = running->pane();
    Timing slowest;
    for (auto _ : state) {
        QList<std::function<void()>> picks;
        for (const char* key : {"8A", "11B", ""}) {
            picks.append([&pane, key] {
                const QStringList keys = *key ? QStringList{QLatin1String(key)} : QStringList();
                pane.setSelectedKeysSource([keys] { return keys; });
                pane.search();
            });
        }
        const Timing one = slowestOf(*running, picks);
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
    }
    pane.setSelectedKeysSource({});
    report(state, slowest, "slowest pick; target <= 50 ms main thread");
}
BENCHMARK(BM_KeyPickedOnWheel)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The column's header sorts the list, until the rows show in that order. The main loop waits for
// the sort's end as the program's does, so that a sort off the main thread costs it nothing
// meanwhile.
void sortShown(Program& running, int section, Qt::SortOrder order) {
    HVXSongsArrayController& songs = running.songs();
    QEventLoop waiting;
    QObject::connect(&songs, &HVXArrayController::arrangedSortDescriptorsChanged, &waiting,
                     &QEventLoop::quit);
    QTimer::singleShot(kGiveUpMs, &waiting, &QEventLoop::quit);
    running.table().sortByColumn(section, order);
    if (songs.isSorting()) waiting.exec();
}

void BM_Sort(benchmark::State& state, const QString& column) {
    Program* running = startedProgram(state);
    if (!running) return;
    const int section = HVXSongsTableModel::columnOf(column);
    Timing slowest;
    for (auto _ : state) {
        const Timing one =
            slowestOf(*running, {[&] { sortShown(*running, section, Qt::AscendingOrder); },
                                 [&] { sortShown(*running, section, Qt::DescendingOrder); }});
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
    }
    report(state, slowest, "slowest direction; target <= 200 ms wall, <= 50 ms main thread");
    state.counters["resident_mb"] = residentMegabytes();
    // The cases after the sorts measure the list sorted by title, whichever column came last.
    sortShown(*running, HVXSongsTableModel::columnOf(QStringLiteral("name")), Qt::AscendingOrder);
}
// BM_Sort/<column> for every column that sorts, in the table's order.
const bool kSortsRegistered = [] {
    for (const QString& column : HVXSongsTableModel::columnIdentifiers()) {
        if (HVXSongsTableModel::sortKeyOf(HVXSongsTableModel::columnOf(column)).isEmpty()) continue;
        const std::string name = ("BM_Sort/" + column).toStdString();
        benchmark::RegisterBenchmark(name.c_str(),
                                     [column](benchmark::State& state) { BM_Sort(state, column); })
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// The list sorted by artwork, most first, where the store says songs have artwork their files lack
// (no stand-in file has any): the rows on screen find theirs missing, a file at a time, and take
// their places, which brings others on screen. Watched until the rows are still with every value
// read in, or for kArtworkWatchMs: the longest main-loop turn's main thread, how often the rows
// changed, the files read and the most times one song's file was read (more than once: its value
// did not settle).
void BM_ArtworkSortWithLateValues(benchmark::State& state) {
    constexpr qint64 kArtworkWatchMs = 30000;
    // Still: nothing left to read or place, and no change of the rows for this long.
    constexpr qint64 kStillMs = 500;
    Program* running = startedProgram(state);
    if (!running) return;
    HVXSongsArrayController& songs = running->songs();
    HVXSongsArtworkLoader& artwork = running->table().artworkLoader();
    QObject counting;
    int rowChanges = 0;
    QElapsedTimer sinceChange;
    const auto changed = [&] {
        ++rowChanges;
        sinceChange.start();
    };
    QObject::connect(&songs, &HVXArrayController::arrangedObjectsChanged, &counting, changed);
    QObject::connect(&songs, &HVXArrayController::arrangedObjectMoved, &counting, changed);
    QHash<const QObject*, int> reads;
    QObject::connect(&artwork, &HVXSongsArtworkLoader::artworkLoaded, &counting,
                     [&](const std::shared_ptr<QObject>& row) { ++reads[row.get()]; });
    const auto still = [&] {
        return !songs.isSorting() && artwork.pendingCount() == 0 &&
               !songs.placesChangedSongsLater() && sinceChange.elapsed() > kStillMs;
    };
    Timing sort;
    double longestTurn = 0;
    bool cameToRest = false;
    for (auto _ : state) {
        sort = timed([&] {
            sortShown(*running, HVXSongsTableModel::columnOf(QStringLiteral("artwork")),
                      Qt::DescendingOrder);
            running->table().viewport()->repaint();
        });
        sinceChange.start();
        QElapsedTimer watched;
        watched.start();
        QTimer wake;
        wake.start(5);
        const Timing settling = timed([&] {
            while (!(cameToRest = still()) && watched.elapsed() < kArtworkWatchMs) {
                const double cpu = mainThreadCpuMs();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longestTurn = std::max(longestTurn, mainThreadCpuMs() - cpu);
            }
        });
        state.counters["watched_wall_ms"] = settling.wallMs;
        state.counters["watched_main_thread_ms"] = settling.mainThreadMs;
        state.SetIterationTime(sort.wallMs / 1e3);
    }
    report(state, sort,
           "the sort; then the rows still once the values are in, <= 50 ms main thread a turn");
    state.counters["came_to_rest"] = cameToRest ? 1 : 0;
    state.counters["longest_turn_main_thread_ms"] = longestTurn;
    state.counters["row_changes"] = rowChanges;
    state.counters["files_read"] = double(reads.size());
    state.counters["most_reads_of_a_file"] =
        reads.isEmpty() ? 0 : *std::max_element(reads.begin(), reads.end());
    sortShown(*running, HVXSongsTableModel::columnOf(QStringLiteral("name")), Qt::AscendingOrder);
}
BENCHMARK(BM_ArtworkSortWithLateValues)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    QScrollBar& scroller = *running->table().verticalScrollBar();
    Timing slowest;
    for (auto _ : state) {
        const Timing frame = timed([&] {
            const int next = scroller.value() + scroller.pageStep();
            scroller.setValue(next > scroller.maximum() ? 0 : next);
            running->table().viewport()->repaint();
            QCoreApplication::processEvents();
        });
        slowest.keepSlower(frame);
        state.SetIterationTime(frame.wallMs / 1e3);
    }
    report(state, slowest, "slowest frame; target <= 16 ms");
}
BENCHMARK(BM_ScrollPage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// A smart collection's count in the sidebar; 0 while the sidebar does not list it.
qsizetype shownCount(Program& running, const std::shared_ptr<HVXDataSmartCollection>& collection) {
    return running.collections().arrangedObjects().contains(collection)
               ? running.collections().songCount(*collection).value_or(0)
               : 0;
}

// The sidebar item selected in the library until the list shows its rows and is painted, then
// the library again, at each iteration: the slowest.
void reportShownFromLibrary(benchmark::State& state, Program& running,
                            const HVXArrayController::Object& item, qsizetype rows) {
    Timing slowest;
    for (auto _ : state) {
        const Timing one = timed([&] {
            running.collections().setSelectedObjects({item});
            serveUntil([&] { return running.songs().arrangedObjects().size() == rows; });
            running.table().viewport()->repaint();
        });
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
        running.collections().setSelectedObjects({running.collections().libraryCollection()});
        serveUntil([&] { return running.showsLibrary(); });
    }
    report(state, slowest, "target <= 100 ms");
    state.counters["rows"] = double(rows);
}

void BM_LargeCollectionShown(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const auto large = collectionNamed(*running, QStringLiteral("Big Room"));
    if (!large) {
        state.SkipWithError("no collection of 20,000 songs");
        return;
    }
    reportShownFromLibrary(state, *running, large, kLargeCollection);
}
BENCHMARK(BM_LargeCollectionShown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Improve Tracks", the smart collection that takes most of the library's songs.
void BM_SmartCollectionShown(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const auto improve = running->collections().improveCollection();
    if (!serveUntil([&] { return shownCount(*running, improve) > 0; })) {
        state.SkipWithError("\"Improve Tracks\" was never counted");
        return;
    }
    reportShownFromLibrary(state, *running, improve, shownCount(*running, improve));
}
BENCHMARK(BM_SmartCollectionShown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Selecting ------------------------------------------------------------------------------

// A click on the row's title, with the modifiers given.
void clickRow(HVXSongsTableView& table, int row, Qt::KeyboardModifiers modifiers) {
    table.scrollTo(table.model()->index(row, HVXSongsTableModel::columnOf(QStringLiteral("name"))));
    const QRect rect = table.visualRect(
        table.model()->index(row, HVXSongsTableModel::columnOf(QStringLiteral("name"))));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Every row of the library selected: with Select All from the keyboard, then with a click on the
// first row and a shift-click on the last; then the library sorted again with every row selected,
// which keeps them selected. Each until the list has repainted.
void BM_SelectAll(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    HVXSongsTableView& table = running->table();
    HVXSongsArrayController& songs = running->songs();
    const QList<HVXSortDescriptor> order = songs.sortDescriptors();
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    const auto allSelected = [&] { return songs.selectionIndexes().size() == kSongs; };
    Timing selectAll, shiftClick, resorted;
    bool everyRow = true;
    for (auto _ : state) {
        clickRow(table, 0, Qt::NoModifier);
        table.setFocus();
        selectAll.keepSlower(timed([&] {
            QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
            table.viewport()->repaint();
        }));
        everyRow = everyRow && allSelected();
        clickRow(table, 0, Qt::NoModifier);
        shiftClick.keepSlower(timed([&] {
            clickRow(table, kSongs - 1, Qt::ShiftModifier);
            table.viewport()->repaint();
        }));
        everyRow = everyRow && allSelected();
        resorted.keepSlower(timed([&] {
            sortShown(*running, title, Qt::DescendingOrder);
            table.viewport()->repaint();
        }));
        everyRow = everyRow && allSelected();
        state.SetIterationTime(std::max({selectAll.wallMs, shiftClick.wallMs}) / 1e3);
    }
    songs.setSelectionIndexes({});
    songs.setSortDescriptors(order);
    serveUntil([&] { return !songs.isSorting(); });
    report(state, selectAll, "target: <= 50 ms each");
    state.counters["shift_click_wall_ms"] = shiftClick.wallMs;
    state.counters["shift_click_main_thread_ms"] = shiftClick.mainThreadMs;
    state.counters["resorted_selected_wall_ms"] = resorted.wallMs;
    if (!everyRow) state.SkipWithError("not every row was selected");
}
BENCHMARK(BM_SelectAll)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every row selected, then a one-letter search typed into the search field and taken back: the
// rows the search hid are left selected among the others, the selection cut into thousands of
// pieces. The two keystrokes, each until the list shows its rows and has repainted; nullopt when
// the selection did not end up so.
struct Scattering {
    Timing typed, takenBack;
};
std::optional<Scattering> scatterSelection(Program& running) {
    HVXSongsTableView& table = running.table();
    HVXSongsArrayController& songs = running.songs();
    QLineEdit& field = running.pane().searchField();
    field.clear();
    clickRow(table, 0, Qt::NoModifier);
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
    if (songs.selectionIndexes().size() != kSongs) return std::nullopt;
    field.setFocus();
    Scattering timings;
    timings.typed = timed([&] {
        QTest::keyClick(&field, 'd');
        serveUntil([&] { return songs.arrangedObjects().size() < kSongs; });
        table.viewport()->repaint();
    });
    const qsizetype found = songs.arrangedObjects().size();
    timings.takenBack = timed([&] {
        QTest::keyClick(&field, Qt::Key_Backspace);
        serveUntil([&] { return running.showsLibrary(); });
        table.viewport()->repaint();
    });
    if (songs.selectionIndexes().size() != found || found == kSongs) return std::nullopt;
    return timings;
}

// Select All, "d" typed in the search field and taken back, then a click on a row (the focus
// moving from the field to the list): the click's main thread until the list has repainted, and
// the keystrokes'.
void BM_SearchAfterSelectAll(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    if (!serveUntil([&] { return running->songs().searchFieldsPrepared(); })) {
        state.SkipWithError("the search fields were never read");
        return;
    }
    HVXSongsTableView& table = running->table();
    running->pane().window()->activateWindow();
    Timing typed, takenBack, click;
    qsizetype pieces = 0;
    bool clicked = true;
    for (auto _ : state) {
        const std::optional<Scattering> scattering = scatterSelection(*running);
        if (!scattering) {
            state.SkipWithError("the search did not leave a scattered selection");
            return;
        }
        typed.keepSlower(scattering->typed);
        takenBack.keepSlower(scattering->takenBack);
        pieces = qsizetype(table.selectionModel()->selectedRanges().ranges().size());
        const int row = kSongs / 2 + 1;
        const Timing one = timed([&] {
            clickRow(table, row, Qt::NoModifier);
            table.viewport()->repaint();
        });
        click.keepSlower(one);
        clicked = clicked && running->songs().selectionIndexes() == QList<int>{row};
        state.SetIterationTime(one.wallMs / 1e3);
    }
    report(state, click, "the click; target <= 50 ms main thread, each keystroke too");
    state.counters["typed_main_thread_ms"] = typed.mainThreadMs;
    state.counters["taken_back_main_thread_ms"] = takenBack.mainThreadMs;
    state.counters["selection_pieces"] = double(pieces);
    state.counters["list_focused"] = table.hasFocus() ? 1 : 0;
    running->songs().setSelectionIndexes({});
    if (!clicked) state.SkipWithError("the click did not select its row alone");
}
BENCHMARK(BM_SearchAfterSelectAll)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// While a selection cut into thousands of pieces stands (Select All, "d" typed and taken back,
// anew before each letter): a letter typed in the search field and taken back, and pages
// scrolled (each page's paint, and its whole frame with the main loop's turn); the slowest of
// each.
void BM_KeystrokesWithSelection(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    HVXSongsTableView& table = running->table();
    HVXSongsArrayController& songs = running->songs();
    QLineEdit& field = running->pane().searchField();
    QScrollBar& scroller = *table.verticalScrollBar();
    // Each page's frame: its paint, and the main loop's turn after it.
    Timing keystroke, frame, painted;
    qsizetype selected = 0;
    for (auto _ : state) {
        Timing all;
        for (const char letter : {'e', 'o', 'h', '5'}) {
            if (!scatterSelection(*running)) {
                state.SkipWithError("the search did not leave a scattered selection");
                return;
            }
            selected = songs.selectionIndexes().size();
            QList<std::function<void()>> keystrokes;
            keystrokes.append([&field, letter] { QTest::keyClick(&field, letter); });
            keystrokes.append([&field] { QTest::keyClick(&field, Qt::Key_Backspace); });
            const Timing typed = slowestOf(*running, keystrokes);
            keystroke.keepSlower(typed);
            all.add(typed);
        }
        if (!scatterSelection(*running)) {
            state.SkipWithError("the search did not leave a scattered selection");
            return;
        }
        for (int page = 0; page < 20; ++page) {
            frame.keepSlower(timed([&] {
                painted.keepSlower(timed([&] {
                    const int next = scroller.value() + scroller.pageStep();
                    scroller.setValue(next > scroller.maximum() ? 0 : next);
                    table.viewport()->repaint();
                }));
                QCoreApplication::processEvents();
            }));
        }
        state.SetIterationTime(all.wallMs / 1e3);
    }
    report(state, keystroke, "slowest keystroke; target <= 50 ms main thread");
    state.counters["scroll_frame_wall_ms"] = frame.wallMs;
    state.counters["scroll_frame_main_thread_ms"] = frame.mainThreadMs;
    state.counters["scroll_paint_main_thread_ms"] = painted.mainThreadMs;
    state.counters["selected"] = double(selected);
    songs.setSelectionIndexes({});
}
BENCHMARK(BM_KeystrokesWithSelection)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Songs arriving and going -----------------------------------------------------------------

constexpr int kArrivingSongs = 100;

// For each of kArrivingSongs songs in every iteration, arrive(i, tagsCopied) and the event turn
// after it, timed; the tags' copy date is a second ahead. The slowest turn and all turns together.
struct ArrivalTimings {
    Timing slowest, all;
};
template <typename Arrive>
ArrivalTimings timeArrivals(benchmark::State& state, Arrive arrive) {
    ArrivalTimings timings;
    for (auto _ : state) {
        const QDateTime tagsCopied = QDateTime::currentDateTimeUtc().addSecs(1);
        for (int i = 0; i < kArrivingSongs; ++i) {
            const Timing one = timed([&] {
                arrive(i, tagsCopied);
                QCoreApplication::processEvents();
            });
            timings.slowest.keepSlower(one);
            timings.all.add(one);
        }
        state.SetIterationTime(timings.all.wallMs / 1e3);
    }
    return timings;
}

// The songs the arrival benchmark added, for the deletion one to remove.
QList<std::shared_ptr<HVXDataSong>>& arrivedSongs() {
    static QList<std::shared_ptr<HVXDataSong>> songs;
    return songs;
}

// Analysed songs joining the library one an event-loop turn, as the queue adds them: the main
// thread's time over all their turns and the slowest turn, then until the sidebar's counts of
// "Recently Added" and "Improve Tracks" have caught up.
void BM_AnalysedSongsArrive(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto recents = running->collections().recentlyAddedCollection();
    const auto improve = running->collections().improveCollection();
    const qsizetype improveBefore = shownCount(*running, improve);
    const auto [slowest, all] = timeArrivals(state, [&](int i, const QDateTime& tagsCopied) {
        auto song = database->newSong();
        describeSong(*song, kSongs + i, songPath(i), tagsCopied);
        song->setAnalysisDate(QDateTime::currentDateTime());
        database->addLibrarySong(song);
        arrivedSongs().append(song);
        HVXNotificationCenter::defaultCenter().post(HVXAnalysisControllerDidAnalyzeFileNotification,
                                                    &running->analysis);
    });
    QElapsedTimer settling;
    settling.start();
    const bool counted =
        serveUntil([&] { return shownCount(*running, recents) == kArrivingSongs; });
    state.counters["counts_settled_after_ms"] = double(settling.elapsed());
    report(state, slowest, "slowest arrival; all arrivals' main thread beside");
    state.counters["all_main_thread_ms"] = all.mainThreadMs;
    state.counters["recently_added"] = double(shownCount(*running, recents));
    state.counters["improve_added"] = double(shownCount(*running, improve) - improveBefore);
    if (!counted) state.SkipWithError("\"Recently Added\" never counted the arrived songs");
}
BENCHMARK(BM_AnalysedSongsArrive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A repaint of the sidebar, which shows each item's count of songs.
void BM_SidebarPaint(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    QWidget& sidebar = *running->pane().collectionsTableView().viewport();
    Timing slowest;
    for (auto _ : state) {
        const Timing one = timed([&] { sidebar.repaint(); });
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
    }
    report(state, slowest, "slowest repaint");
}
BENCHMARK(BM_SidebarPaint)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kDeletedSongs = 1000;

// 1,000 songs (those that arrived, and new ones up to that count) deleted from the library at
// once, until the list and the sidebar show the library without them.
void BM_SongsDeleted(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto recents = running->collections().recentlyAddedCollection();
    QList<std::shared_ptr<HVXDataSong>>& doomed = arrivedSongs();
    const QDateTime tagsCopied = QDateTime::currentDateTimeUtc().addSecs(1);
    for (int i = int(doomed.size()); i < kDeletedSongs; ++i) {
        auto song = database->newSong();
        describeSong(*song, kSongs + i, songPath(i), tagsCopied);
        song->setAnalysisDate(QDateTime::currentDateTime());
        database->addLibrarySong(song);
        doomed.append(song);
    }
    database->save();
    serveUntil([&] {
        return running->songs().arrangedObjects().size() == kSongs + kDeletedSongs &&
               shownCount(*running, recents) >= kDeletedSongs;
    });
    Timing deleted;
    for (auto _ : state) {
        deleted = timed([&] {
            HVXDatabaseController::sharedController().removeSongsFromAllCollections(
                std::exchange(doomed, {}));
            serveUntil(
                [&] { return running->showsLibrary() && shownCount(*running, recents) == 0; });
            running->table().viewport()->repaint();
        });
        state.SetIterationTime(deleted.wallMs / 1e3);
    }
    report(state, deleted, "1,000 songs; target <= 200 ms");
    state.counters["rows"] = double(running->songs().arrangedObjects().size());
    if (!running->showsLibrary()) state.SkipWithError("the library did not show without them");
}
BENCHMARK(BM_SongsDeleted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

bool writeShortFile(const QString& path, int seconds, int variant);
constexpr int kFilesAddedOneByOne = 100;

// The main thread's time per file of the last in-process run of BM_FilesAddedOneByOne.
double& inProcessMsPerFile() {
    static double ms = 0;
    return ms;
}

// 100 files added one at a time with the library shown, as the Add Files panel and a second
// start hand them over: the main thread's time a file, from the hand-over until the queue has
// taken the file. The songs leave the library again once analysed.
void BM_FilesAddedOneByOne(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const QString folder = QDir::home().filePath(QStringLiteral("OneByOne"));
    QDir().mkpath(folder);
    QList<QUrl> files;
    for (int i = 0; i < kFilesAddedOneByOne; ++i) {
        const QString path = QStringLiteral("%1/%2.wav").arg(folder).arg(i);
        if (!QFile::exists(path) && !writeShortFile(path, 3, i)) {
            state.SkipWithError("the files could not be made");
            return;
        }
        files.append(QUrl::fromLocalFile(path));
    }
    running->collections().setSelectedObjects({running->collections().libraryCollection()});
    serveUntil([&] { return running->showsLibrary(); });
    Timing all;
    for (auto _ : state) {
        for (const QUrl& file : files) {
            all.add(timed([&] {
                running->analysis.addURLsToAnalyze({file});
                serveUntil([&] { return !running->analysis.isQueueingFiles(); });
            }));
        }
        state.SetIterationTime(all.wallMs / 1e3);
    }
    report(state, all, "all files; ms_per_file: main thread a file");
    state.counters["ms_per_file"] = all.mainThreadMs / kFilesAddedOneByOne;
    inProcessMsPerFile() = all.mainThreadMs / kFilesAddedOneByOne;
    serveUntil([&] { return running->analysis.isDone() && !running->analysis.isQueueingFiles(); });
    QList<std::shared_ptr<HVXDataSong>> added;
    for (const QUrl& file : files) {
        if (auto song = HVXDatabase::sharedDatabase()->songWithPath(file.toLocalFile()))
            added.append(song);
    }
    state.counters["songs"] = double(added.size());
    HVXDatabaseController::sharedController().removeSongsFromAllCollections(added);
    serveUntil([&] { return running->showsLibrary(); });
}
BENCHMARK(BM_FilesAddedOneByOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Serves the main loop until the condition holds, asleep while no event waits, so that the main
// thread's time is the program's work and not the wait's; false after kGiveUpMs.
bool serveIdlyUntil(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        if (waited.elapsed() > kGiveUpMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Serves the main loop until every event posted before the call has been handled: the work an
// action left for later turns counts against it.
void servePostedEvents() {
    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    serveIdlyUntil([&] { return served; });
}

// The main thread's time of the longest main-loop turn served while the condition did not hold,
// the loop asleep between turns; none after kGiveUpMs.
std::optional<double> longestTurnUntil(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(5);
    double longest = 0;
    while (!condition()) {
        if (waited.elapsed() > kGiveUpMs) return std::nullopt;
        const double cpu = mainThreadCpuMs();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, mainThreadCpuMs() - cpu);
    }
    return longest;
}

// Holds the analysis queue with an operation that runs until released, so that what is queued
// meanwhile waits.
class QueueHold {
public:
    explicit QueueHold(HVXAnalysisController& analysis) : m_analysis(analysis) {
        m_width = analysis.analysisQueue().maxConcurrentOperationCount();
        analysis.analysisQueue().setMaxConcurrentOperationCount(1);
        auto open = m_open;
        analysis.analysisQueue().addOperation(HVXBlockOperation::blockOperationWithBlock([open] {
            while (!open->load()) QThread::msleep(2);
        }));
    }
    // Cancels what was queued meanwhile and lets the queue run empty.
    ~QueueHold() {
        m_analysis.cancelAnalysis();
        m_open->store(true);
        serveIdlyUntil([&] { return !m_analysis.isAnalyzing(); });
        m_analysis.analysisQueue().setMaxConcurrentOperationCount(m_width);
    }

private:
    HVXAnalysisController& m_analysis;
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
    int m_width = 1;
};

// The queue's rows that re-analyse one of the songs given by path.
QList<HVXAnalysisController::Row> rowsOfFiles(const HVXAnalysisController& analysis,
                                              const QSet<QString>& paths) {
    QList<HVXAnalysisController::Row> rows;
    for (const auto& row : analysis.files()) {
        if (row->existingSong() && paths.contains(row->existingSong()->path())) rows.append(row);
    }
    return rows;
}

// N new files handed over by a later start in one message, with the library shown: each becomes a
// song of the library waiting for its analysis. From the hand-over until the queue holds a row
// waiting for each: the main thread's time of the longest main-loop turn and of the whole
// hand-over. The queue is held meanwhile; the files' songs and rows leave afterwards.
void BM_FilesHandedOver(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const int count = int(state.range(0));
    const QString folder = QDir::home().filePath(QStringLiteral("HandedOver/%1").arg(count));
    QDir().mkpath(folder);
    QByteArray message;
    QSet<QString> paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            QStringLiteral("%1/%2.wav").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        if (!QFile::exists(path) && !writeShortFile(path, 1, i)) {
            state.SkipWithError("the files could not be made");
            return;
        }
        message += QFile::encodeName(path) + '\0';
        paths.insert(path);
    }
    HVXAnalysisController& analysis = running->analysis;
    running->collections().setSelectedObjects({running->collections().libraryCollection()});
    serveIdlyUntil([&] { return running->showsLibrary(); });
    servePostedEvents();
    std::optional<double> longestTurn;
    double mainThreadMs = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const QueueHold held(analysis);
        servePostedEvents();
        QElapsedTimer wall;
        wall.start();
        const double cpu = mainThreadCpuMs();
        running->controller.openHandOver(message);
        const double handOverMs = mainThreadCpuMs() - cpu;
        longestTurn = longestTurnUntil([&] {
            return !analysis.isQueueingFiles() && rowsOfFiles(analysis, paths).size() == count;
        });
        mainThreadMs = mainThreadCpuMs() - cpu;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (longestTurn) longestTurn = std::max(*longestTurn, handOverMs);
        rows = rowsOfFiles(analysis, paths).size();
    }
    state.counters["longest_turn_main_thread_ms"] = longestTurn.value_or(-1);
    state.counters["main_thread_ms"] = mainThreadMs;
    state.counters["ms_per_file"] = mainThreadMs / count;
    state.counters["rows"] = double(rows);
    state.counters["peak_mb"] = peakMegabytes();
    state.SetLabel("target: no turn over 100 ms, <= 5 ms main thread a file");
    // The files leave the queue and the library again.
    QList<std::shared_ptr<HVXDataSong>> songs;
    HVXAnalysisController::Rows kept;
    for (const auto& row : analysis.files()) {
        if (row->existingSong() && paths.contains(row->existingSong()->path())) {
            songs.append(row->existingSong());
        } else {
            kept.append(row);
        }
    }
    analysis.setFiles(kept);
    analysis.saveQueueState();
    HVXDatabaseController::sharedController().removeSongsFromAllCollections(songs);
    // Saved without them, so that a run in a kept home starts on the library it made.
    HVXDatabase::sharedDatabase()->save();
    serveIdlyUntil([&] { return running->showsLibrary(); });
    if (!longestTurn || rows != count) state.SkipWithError("the files were not all queued");
}
BENCHMARK(BM_FilesHandedOver)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 50 clicks on the headings, one column after another and each way in turn, as a user sorts and
// sorts again: the memory after the first sort and after the fiftieth, with every sort shown.
void BM_MemoryAfterSorts(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    QList<int> sections;
    for (const QString& column : HVXSongsTableModel::columnIdentifiers()) {
        const int section = HVXSongsTableModel::columnOf(column);
        if (!HVXSongsTableModel::sortKeyOf(section).isEmpty()) sections.append(section);
    }
    constexpr int kSorts = 50;
    const auto sortClick = [&](int click) {
        const int section = sections[click % sections.size()];
        sortShown(*running, section,
                  (click / sections.size()) % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
        running->table().viewport()->repaint();
        servePostedEvents();
    };
    double firstMb = 0, lastMb = 0, firstHeapMb = 0, lastHeapMb = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        sortClick(0);
        firstMb = residentMegabytes();
        firstHeapMb = heapMegabytes();
        for (int click = 1; click < kSorts; ++click) sortClick(click);
        lastMb = residentMegabytes();
        lastHeapMb = heapMegabytes();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["after_first_mb"] = firstMb;
    state.counters["after_50_mb"] = lastMb;
    state.counters["growth_percent"] = 100.0 * (lastMb - firstMb) / firstMb;
    state.counters["heap_after_first_mb"] = firstHeapMb;
    state.counters["heap_after_50_mb"] = lastHeapMb;
    state.counters["peak_mb"] = peakMegabytes();
    state.SetLabel("resident memory; target: after 50 sorts within 10 % of after the first");
    sortShown(*running, HVXSongsTableModel::columnOf(QStringLiteral("name")), Qt::AscendingOrder);
}
BENCHMARK(BM_MemoryAfterSorts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kArrivingAnalysedSongs = 1000;

// The main thread's time per song of the last in-process arrival run.
double& inProcessMsPerSong() {
    static double ms = 0;
    return ms;
}

// kArrivingAnalysedSongs analysed songs arriving one an event-loop turn, as the queue adds them,
// appended to arrived, until shown() holds: the main thread's time, the waits asleep; none when
// shown() never held. The wall time is the iteration's.
std::optional<double> mainThreadMsOfArrivals(benchmark::State& state, Program& running,
                                             QList<std::shared_ptr<HVXDataSong>>& arrived,
                                             const std::function<bool()>& shown) {
    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    QElapsedTimer wall;
    wall.start();
    const double cpu = mainThreadCpuMs();
    const QDateTime tagsCopied = QDateTime::currentDateTimeUtc().addSecs(1);
    for (int i = 0; i < kArrivingAnalysedSongs; ++i) {
        auto song = database->newSong();
        describeSong(*song, kSongs + i, songPath(i % kSongs), tagsCopied);
        song->setAnalysisDate(QDateTime::currentDateTime());
        database->addLibrarySong(song);
        arrived.append(song);
        HVXNotificationCenter::defaultCenter().post(HVXAnalysisControllerDidAnalyzeFileNotification,
                                                    &running.analysis);
        QCoreApplication::processEvents();
    }
    const bool held = serveIdlyUntil(shown);
    running.table().viewport()->repaint();
    const double mainThreadMs = mainThreadCpuMs() - cpu;
    state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    return held ? std::optional(mainThreadMs) : std::nullopt;
}

void reportArrivals(benchmark::State& state, std::optional<double> mainThreadMs) {
    if (mainThreadMs) state.counters["ms_per_song"] = *mainThreadMs / kArrivingAnalysedSongs;
    state.counters["library_songs"] = kSongs;
    state.counters["peak_mb"] = peakMegabytes();
    state.SetLabel("target: <= 2 ms main thread a song");
    if (!mainThreadMs) state.SkipWithError("the list or the counts never showed the arrived songs");
}

// The arrived songs leave the library again, and the library is shown.
void removeArrivals(Program& running, const QList<std::shared_ptr<HVXDataSong>>& arrived) {
    HVXDatabaseController::sharedController().removeSongsFromAllCollections(arrived);
    running.collections().setSelectedObjects({running.collections().libraryCollection()});
    serveIdlyUntil([&] { return running.showsLibrary(); });
}

// Analysed songs arriving into the library shown, until the list shows them all and the sidebar
// has counted them.
void BM_SongArrival(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    const auto recents = running->collections().recentlyAddedCollection();
    QList<std::shared_ptr<HVXDataSong>> arrived;
    std::optional<double> mainThreadMs;
    // The search fields the start left to read in idle turns are read before, not counted
    // against the arrivals: that walk is the start's, once, whatever arrives.
    serveIdlyUntil([&] { return running->songs().searchFieldsPrepared(); });
    for (auto _ : state) {
        mainThreadMs = mainThreadMsOfArrivals(state, *running, arrived, [&] {
            return running->songs().arrangedObjects().size() == kSongs + kArrivingAnalysedSongs &&
                   shownCount(*running, recents) >= kArrivingAnalysedSongs;
        });
    }
    inProcessMsPerSong() = mainThreadMs.value_or(0) / kArrivingAnalysedSongs;
    reportArrivals(state, mainThreadMs);
    removeArrivals(*running, arrived);
}
BENCHMARK(BM_SongArrival)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same arrivals with "Recently Added" shown: one song analysed first shows it, then the others
// join the list of that smart collection.
void BM_SongArrivalIntoSmartCollection(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto recents = running->collections().recentlyAddedCollection();
    QList<std::shared_ptr<HVXDataSong>> arrived{database->newSong()};
    describeSong(*arrived[0], kSongs, songPath(0), QDateTime::currentDateTimeUtc());
    arrived[0]->setAnalysisDate(QDateTime::currentDateTime());
    database->addLibrarySong(arrived[0]);
    serveIdlyUntil([&] { return shownCount(*running, recents) == 1; });
    running->collections().setSelectedObjects({recents});
    serveIdlyUntil([&] {
        return running->songs().arrangedObjects().size() == 1 &&
               running->songs().searchFieldsPrepared();
    });
    std::optional<double> mainThreadMs;
    for (auto _ : state) {
        mainThreadMs = mainThreadMsOfArrivals(state, *running, arrived, [&] {
            const qsizetype all = arrived.size();
            return running->songs().arrangedObjects().size() == all &&
                   shownCount(*running, recents) == all;
        });
    }
    reportArrivals(state, mainThreadMs);
    removeArrivals(*running, arrived);
}
BENCHMARK(BM_SongArrivalIntoSmartCollection)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same arrivals into a library of 1,000 songs, in a run of this program of its own (the
// store is the process's), beside the ones into this run's library: the ratio of their main
// thread's time per song; and the files added one by one there, beside those added here.
void BM_SongArrivalRatio(benchmark::State& state) {
    if (inProcessMsPerSong() <= 0) {
        state.SkipWithError("run BM_SongArrival first");
        return;
    }
    double smallMsPerSong = 0;
    double smallMsPerFile = 0;
    for (auto _ : state) {
        QProcess small;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLibrarySongsVariable), QStringLiteral("1000"));
        // Its library is made in a home of its own, never in the one kept for this run's.
        environment.remove(QStringLiteral("HVX_BENCH_HOME"));
        small.setProcessEnvironment(environment);
        small.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString results = QDir::home().filePath(QStringLiteral("small-library.json"));
        small.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=^(BM_StartToLibraryShown|BM_SongArrival|"
                                    "BM_FilesAddedOneByOne)/"),
                     QStringLiteral("--benchmark_out=") + results,
                     QStringLiteral("--benchmark_out_format=json")});
        if (!small.waitForFinished(int(kGiveUpMs) * 5)) {
            state.SkipWithError("the run with the small library did not end");
            return;
        }
        QFile written(results);
        written.open(QIODevice::ReadOnly);
        const QJsonArray runs =
            QJsonDocument::fromJson(written.readAll())[QLatin1String("benchmarks")].toArray();
        for (const QJsonValue& run : runs) {
            const QString name = run[QLatin1String("name")].toString();
            if (name.startsWith(QLatin1String("BM_SongArrival")))
                smallMsPerSong = run[QLatin1String("ms_per_song")].toDouble();
            if (name.startsWith(QLatin1String("BM_FilesAddedOneByOne")))
                smallMsPerFile = run[QLatin1String("ms_per_file")].toDouble();
        }
        state.SetIterationTime(1e-3);
    }
    if (smallMsPerSong <= 0) {
        state.SkipWithError("the run with the small library measured nothing");
        return;
    }
    state.counters["ms_per_song"] = inProcessMsPerSong();
    state.counters["small_library_ms_per_song"] = smallMsPerSong;
    state.counters["ratio"] = inProcessMsPerSong() / smallMsPerSong;
    if (inProcessMsPerFile() > 0 && smallMsPerFile > 0) {
        state.counters["small_library_ms_per_file"] = smallMsPerFile;
        state.counters["ms_per_file_beyond_small"] = inProcessMsPerFile() - smallMsPerFile;
    }
    state.SetLabel(
        "1,000 songs into this library and into one of 1,000; target ratio <= 1.5; files added "
        "one by one: target <= 2 ms a file beyond the small library's");
}
BENCHMARK(BM_SongArrivalRatio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Counts the timer events the main thread delivers, by the class of their receiver.
class TimerEventCount : public QObject {
public:
    TimerEventCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A timer object is named by its owner's class.
        const QObject* named =
            qobject_cast<QTimer*>(receiver) && receiver->parent() ? receiver->parent() : receiver;
        if (event->type() == QEvent::Timer) ++m_byClass[named->metaObject()->className()];
        return false;
    }
    // The receivers' classes, the busiest first: "class × count".
    QString busiest() const {
        QList<std::pair<int, QString>> counts;
        for (auto at = m_byClass.begin(); at != m_byClass.end(); ++at)
            counts.append({at.value(), QString::fromLatin1(at.key())});
        std::sort(counts.rbegin(), counts.rend());
        QStringList listed;
        for (const auto& [count, name] : counts.mid(0, 3))
            listed << QStringLiteral("%1 x%2").arg(name).arg(count);
        return listed.join(QStringLiteral(", "));
    }

private:
    QHash<const char*, int> m_byClass;
};

// The main thread left alone for five seconds: the share of it kept busy, and the timers that woke
// it.
struct IdleShare {
    double wallMs = 0;
    double busyPercent = 0;
    QString timers;
};

IdleShare idleShare() {
    constexpr qint64 kIdleMs = 5000;
    const TimerEventCount counted;
    QElapsedTimer wall;
    wall.start();
    const double cpu = mainThreadCpuMs();
    // Asleep until an event comes; the benchmark's own timer fires once, at the end.
    bool over = false;
    QTimer::singleShot(kIdleMs, [&over] { over = true; });
    while (!over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double wallMs = double(wall.elapsed());
    return {wallMs, 100.0 * (mainThreadCpuMs() - cpu) / wallMs, counted.busiest()};
}

// The window left alone with the library shown: the share of the main thread it keeps busy, and
// the timers that wake it.
void BM_IdleMainThread(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    running->songs().setSelectionIndexes({});
    servePostedEvents();
    IdleShare idle;
    for (auto _ : state) {
        idle = idleShare();
        state.SetIterationTime(idle.wallMs / 1e3);
    }
    state.counters["busy_percent"] = idle.busyPercent;
    state.SetLabel(QStringLiteral("target <= 0.5 %; timers: %1").arg(idle.timers).toStdString());
}
BENCHMARK(BM_IdleMainThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The queued songs of a sorted list that stand in their sorted places: the rows before and after
// each sort no later and no earlier.
int songsInTempoOrder(const HVXSongsArrayController& list,
                      const QList<std::shared_ptr<HVXDataSong>>& queued) {
    QSet<const QObject*> wanted;
    for (const auto& song : queued) wanted.insert(song.get());
    const QList<HVXArrayController::Object>& rows = list.arrangedObjects();
    const auto tempo = [&](qsizetype row) { return static_cast<HVXDataSong&>(*rows[row]).tempo(); };
    int inOrder = 0;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!wanted.contains(rows[row].get())) continue;
        if ((row == 0 || tempo(row - 1) <= tempo(row)) &&
            (row + 1 == rows.size() || tempo(row) <= tempo(row + 1)))
            ++inOrder;
    }
    return inOrder;
}

// Files queued for analysis show in the library sorted by tempo at once, with no values yet (as
// the queue adds a file it has no song for); their analyses then end one an event-loop turn. The
// main thread's time over those turns and the slowest turn, then until each song shows in its
// sorted place.
void BM_AnalysedSongsTakeTheirPlaces(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    HVXSongsArrayController& list = running->songs();
    const QList<HVXSortDescriptor> order = list.sortDescriptors();
    list.setSortDescriptors({{QStringLiteral("tempo"), true}});
    serveUntil([&] { return !list.isSorting(); });
    QList<std::shared_ptr<HVXDataSong>> queued;
    for (int i = 0; i < kArrivingSongs; ++i) {
        auto song = database->newSong();
        song->setName(QStringLiteral("Processing %1").arg(i));
        database->addLibrarySong(song);
        queued.append(song);
    }
    serveUntil([&] { return list.arrangedObjects().size() == kSongs + kArrivingSongs; });
    const auto [slowest, all] = timeArrivals(state, [&](int i, const QDateTime& tagsCopied) {
        describeSong(*queued[i], kSongs + i, songPath(i), tagsCopied);
    });
    QElapsedTimer placing;
    placing.start();
    const bool placed =
        serveUntil([&] { return songsInTempoOrder(list, queued) == kArrivingSongs; });
    state.counters["placed_after_ms"] = double(placing.elapsed());
    report(state, slowest, "slowest analysis; all analyses' main thread beside");
    state.counters["all_main_thread_ms"] = all.mainThreadMs;
    state.counters["in_place"] = songsInTempoOrder(list, queued);
    HVXDatabaseController::sharedController().removeSongsFromAllCollections(queued);
    list.setSortDescriptors(order);
    serveUntil([&] { return running->showsLibrary() && !list.isSorting(); });
    if (!placed) state.SkipWithError("analysed songs stayed where they showed with no values");
}
BENCHMARK(BM_AnalysedSongsTakeTheirPlaces)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The queue -------------------------------------------------------------------------------

QString queueFolder() { return QDir::home().filePath(QStringLiteral("Queue")); }

// A 16-bit mono WAV file of a click every half second.
bool writeShortFile(const QString& path, int seconds, int variant) {
    constexpr int kRate = 11025;
    const int frames = seconds * kRate;
    QByteArray samples(frames * 2, '\0');
    auto* data = reinterpret_cast<qint16*>(samples.data());
    for (int i = 0; i < frames; ++i) {
        const int sinceClick = i % (kRate / 2);
        const double decay = std::exp(-double(sinceClick) / 400.0);
        data[i] = qint16(12000.0 * decay * std::sin(double(i) * (0.2 + 0.01 * (variant % 7))));
    }
    QByteArray header;
    const auto put32 = [&header](quint32 v) {
        header.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [&header](quint16 v) {
        header.append(reinterpret_cast<const char*>(&v), 2);
    };
    header.append("RIFF");
    put32(quint32(36 + samples.size()));
    header.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    header.append("data");
    put32(quint32(samples.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(header + samples) == header.size() + samples.size();
}

bool makeQueueFolder() {
    static const bool made = [] {
        QDir().mkpath(queueFolder());
        for (int i = 0; i < kQueueFiles; ++i) {
            if (!writeShortFile(
                    QStringLiteral("%1/%2.wav").arg(queueFolder()).arg(i, 5, 10, QLatin1Char('0')),
                    3, i))
                return false;
        }
        return true;
    }();
    return made;
}

qsizetype pendingRows(const HVXAnalysisController& analysis) {
    return std::count_if(analysis.files().begin(), analysis.files().end(),
                         [](const auto& row) { return row->status() == 0; });
}

int analysedRows(const HVXAnalysisController& analysis) {
    return int(std::count_if(analysis.files().begin(), analysis.files().end(),
                             [](const auto& row) { return row->status() != 0; }));
}

// The folder added while the queue is shown: until its first rows show, then until every row is
// made. The analysis runs from then on, for the benchmarks that follow.
void BM_QueueFolderAdded(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    if (!makeQueueFolder()) {
        state.SkipWithError("the queue's files could not be made");
        return;
    }
    Timing firstRows;
    Timing allRows;
    for (auto _ : state) {
        running->collections().selectAnalysisFolder();
        QCoreApplication::processEvents();
        const double cpuAtStart = mainThreadCpuMs();
        QElapsedTimer wall;
        wall.start();
        running->analysis.addURLsToAnalyze({QUrl::fromLocalFile(queueFolder())});
        serveUntil([&] { return !running->songs().arrangedObjects().isEmpty(); });
        running->table().viewport()->repaint();
        firstRows = {double(wall.nsecsElapsed()) / 1e6, mainThreadCpuMs() - cpuAtStart};
        serveUntil([&] {
            return running->analysis.files().size() >= kQueueFiles &&
                   !running->analysis.isQueueingFiles();
        });
        allRows = {double(wall.nsecsElapsed()) / 1e6, mainThreadCpuMs() - cpuAtStart};
        state.SetIterationTime(firstRows.wallMs / 1e3);
    }
    report(state, firstRows, "to the first rows shown; target <= 2 s");
    state.counters["all_rows_wall_ms"] = allRows.wallMs;
    state.counters["all_rows_main_thread_ms"] = allRows.mainThreadMs;
    state.counters["rows"] = double(running->analysis.files().size());
}
BENCHMARK(BM_QueueFolderAdded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The memory while the queue drains: the growth of the heap (and of the resident memory) over
// the files analysed between two points, files in flight included; then what stays per file,
// measured with the queue paused; a file's stored results are small beside it.
void BM_QueueDrainMemory(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    HVXAnalysisController& analysis = running->analysis;
    if (!analysis.isAnalyzing()) analysis.startAnalysis();
    serveIdlyUntil([&] { return analysis.isAnalyzing() || analysedRows(analysis) > 0; });
    double growthPerFileKb = 0;
    double residentGrowthPerFileKb = 0;
    int measuredFiles = 0;
    const double cpuAtStart = mainThreadCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        serveIdlyUntil([&] { return analysedRows(analysis) >= 200 || !analysis.isAnalyzing(); });
        const int fromFiles = analysedRows(analysis);
        const double fromMb = heapMegabytes();
        const double fromResidentMb = residentMegabytes();
        serveIdlyUntil(
            [&] { return analysedRows(analysis) >= fromFiles + 600 || !analysis.isAnalyzing(); });
        measuredFiles = analysedRows(analysis) - fromFiles;
        const double toMb = heapMegabytes();
        growthPerFileKb = measuredFiles > 0 ? (toMb - fromMb) * 1024.0 / measuredFiles : 0;
        residentGrowthPerFileKb =
            measuredFiles > 0 ? (residentMegabytes() - fromResidentMb) * 1024.0 / measuredFiles : 0;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["growth_per_file_kb"] = growthPerFileKb;
    state.counters["resident_growth_per_file_kb"] = residentGrowthPerFileKb;
    state.counters["files_measured"] = measuredFiles;
    state.counters["analysed"] = analysedRows(analysis);
    state.counters["analyzing"] = analysis.isAnalyzing() ? 1 : 0;
    state.counters["main_thread_ms_per_file"] =
        (mainThreadCpuMs() - cpuAtStart) / std::max(1, analysedRows(analysis));
    state.counters["peak_mb"] = peakMegabytes();
    state.counters["rss_mb"] = residentMegabytes();
    // What stays per file: the heap with the queue paused, nothing in flight and every result
    // saved, before and after a few hundred more files.
    const auto pausedHeapMegabytes = [&] {
        analysis.cancelAnalysis();
        serveIdlyUntil([&] { return !analysis.isAnalyzing(); });
        servePostedEvents();
        return heapMegabytes();
    };
    const auto resume = [&] {
        analysis.startAnalysis();
        serveIdlyUntil([&] { return analysis.isAnalyzing() && !analysis.isQueueingFiles(); });
    };
    const int pausedFromFiles = analysedRows(analysis);
    const double pausedFromMb = pausedHeapMegabytes();
    resume();
    serveIdlyUntil(
        [&] { return analysedRows(analysis) >= pausedFromFiles + 300 || !analysis.isAnalyzing(); });
    const double pausedToMb = pausedHeapMegabytes();
    const int pausedFiles = analysedRows(analysis) - pausedFromFiles;
    resume();
    state.counters["stays_per_file_kb"] =
        pausedFiles > 0 ? (pausedToMb - pausedFromMb) * 1024.0 / pausedFiles : 0;
    state.SetLabel("target: flat (a few kB a file: its stored results)");
}
BENCHMARK(BM_QueueDrainMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SavedQueueWritten(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    Timing slowest;
    for (auto _ : state) {
        const Timing one = timed([&] { running->analysis.saveQueueState(); });
        slowest.keepSlower(one);
        state.SetIterationTime(one.wallMs / 1e3);
    }
    state.counters["pending"] = double(pendingRows(running->analysis));
    report(state, slowest, "target <= 100 ms");
}
BENCHMARK(BM_SavedQueueWritten)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

struct QueueSnapshot {
    HVXAnalysisController::Rows rows;
    QList<qint64> statuses;
};

QueueSnapshot snapshotOf(const HVXAnalysisController& analysis) {
    QueueSnapshot snapshot{analysis.files(), {}};
    for (const auto& row : snapshot.rows) snapshot.statuses.append(row->status());
    return snapshot;
}

// The queue paused and started again from the queue view while thousands of rows wait: the
// pause until the queue has stopped, the start until every waiting row is queued again. No row
// may be lost, doubled or moved, and no status may change but a pause's: a row in analysis
// waits again, or finished before the pause took it.
void BM_QueuePausedAndRestarted(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    HVXAnalysisController& analysis = running->analysis;
    running->collections().selectAnalysisFolder();
    if (!analysis.isAnalyzing()) analysis.startAnalysis();
    serveIdlyUntil([&] { return analysis.isAnalyzing(); });
    servePostedEvents();
    Timing pause;
    Timing restart;
    int moved = 0;
    int changed = 0;
    int notQueued = 0;
    int queuedTwice = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const QueueSnapshot before = snapshotOf(analysis);
        pause = timed([&] {
            analysis.toggleAnalysis();
            serveIdlyUntil([&] { return !analysis.isAnalyzing(); });
            servePostedEvents();
            running->table().viewport()->repaint();
        });
        const QueueSnapshot paused = snapshotOf(analysis);
        restart = timed([&] {
            analysis.toggleAnalysis();
            serveIdlyUntil([&] { return analysis.isAnalyzing() && !analysis.isQueueingFiles(); });
            servePostedEvents();
            running->table().viewport()->repaint();
        });
        const QueueSnapshot restarted = snapshotOf(analysis);
        state.SetIterationTime((pause.wallMs + restart.wallMs) / 1e3);

        const auto pauseMayChange = [](qint64 from, qint64 to) {
            return from == to ||
                   (from == HVXAnalysisFile::Processing &&
                    (to == HVXAnalysisFile::Queued || to >= HVXAnalysisFile::Completed));
        };
        QSet<const HVXAnalysisFile*> inQueue;
        for (const auto& operation : analysis.analysisQueue().operations()) {
            const auto* queued = qobject_cast<const HVXAnalysisOperation*>(operation.get());
            if (queued && !inQueue.contains(queued->file().get())) {
                inQueue.insert(queued->file().get());
            } else if (queued) {
                ++queuedTwice;
            }
        }
        moved = paused.rows != before.rows || restarted.rows != paused.rows;
        for (qsizetype i = 0; i < std::min(before.rows.size(), paused.rows.size()); ++i) {
            if (!pauseMayChange(before.statuses[i], paused.statuses[i])) ++changed;
        }
        for (qsizetype i = 0; i < std::min(paused.rows.size(), restarted.rows.size()); ++i) {
            const qint64 was = paused.statuses[i];
            const qint64 now = restarted.statuses[i];
            // A waiting row is queued again unless its run has begun or ended since.
            if (was == HVXAnalysisFile::Queued && now == HVXAnalysisFile::Queued &&
                !inQueue.contains(restarted.rows[i].get()))
                ++notQueued;
            if (was != HVXAnalysisFile::Queued && now != was) ++changed;
        }
    }
    state.counters["pause_main_thread_ms"] = pause.mainThreadMs;
    state.counters["pause_wall_ms"] = pause.wallMs;
    state.counters["restart_main_thread_ms"] = restart.mainThreadMs;
    state.counters["restart_wall_ms"] = restart.wallMs;
    state.counters["main_thread_ms"] = pause.mainThreadMs + restart.mainThreadMs;
    state.counters["peak_mb"] = peakMegabytes();
    state.counters["rows"] = double(analysis.files().size());
    state.counters["pending"] = double(pendingRows(analysis));
    state.counters["rows_moved"] = moved;
    state.counters["statuses_changed"] = changed;
    state.counters["rows_not_queued"] = notQueued;
    state.counters["rows_queued_twice"] = queuedTwice;
    if (moved || changed || notQueued || queuedTwice)
        state.SkipWithError("the pause and start changed the queue");
    state.SetLabel("target: well under 1 s main thread; no row lost, doubled or moved");
}
BENCHMARK(BM_QueuePausedAndRestarted)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A quit while the queue runs, then a start: every row that was pending is queued again, and
// every analysed one is in the library.
void BM_QuitMidQueueAndRestart(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    for (auto _ : state) {
        const qsizetype pending = pendingRows(running->analysis);
        const int librarySongsBefore =
            int(HVXDatabase::sharedDatabase()->libraryCollection()->songs().size());
        running->controller.quitOnSignal();
        program().reset();
        QCoreApplication::processEvents();
        const Timing restart = timed([&] {
            program() = std::make_unique<Program>();
            program()->controller.applicationDidFinishLaunching();
            serveUntil([&] {
                return !program()->analysis.files().isEmpty() &&
                       !program()->analysis.isQueueingFiles();
            });
        });
        HVXAnalysisController& analysis = program()->analysis;
        analysis.cancelAnalysis();
        serveUntil([&] { return !analysis.isAnalyzing(); });
        const qsizetype restored = analysis.files().size();
        const int librarySongs =
            int(HVXDatabase::sharedDatabase()->libraryCollection()->songs().size());
        state.counters["pending_at_quit"] = double(pending);
        state.counters["rows_after_restart"] = double(restored);
        state.counters["rows_lost"] = double(std::max<qsizetype>(0, pending - restored));
        state.counters["library_songs_lost"] =
            double(std::max(0, librarySongsBefore - librarySongs));
        state.counters["restart_wall_ms"] = restart.wallMs;
        state.SetIterationTime(restart.wallMs / 1e3);
        if (restored < pending) state.SkipWithError("rows were lost");
    }
    state.counters["peak_mb"] = peakMegabytes();
    state.SetLabel("target: no row lost");
}
BENCHMARK(BM_QuitMidQueueAndRestart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

#include "bench/LibraryScaleSearch.h"

int main(int argc, char** argv) {
    // HVX_BENCH_HOME names a folder that keeps the run's home: the library's store and files
    // stay there, to be opened by the program itself afterwards.
    QTemporaryDir temporaryHome;
    HVXUseBenchmarkHome(qEnvironmentVariable("HVX_BENCH_HOME", temporaryHome.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    HVXController::initialize();
    HVXApplicationSupport::createFolder();
    HVXAnalysisServiceTransport::setInProcessService(&HVXLocalAnalysisService::answer);
    const int status = HVXRunSpecifiedBenchmarks(argc, argv);
    program().reset();
    return status;
}
