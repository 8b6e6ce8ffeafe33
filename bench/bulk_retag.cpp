// The bulk re-tagger over 1,000 analysed songs: the first run writes every file's key and tempo
// fields; a second run over unchanged songs opens each tag once and saves no file. Both keep
// the main thread's slices (its hops and the final context saves) short.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "HVXMainLoopStalls.h"
#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kSongs = 1000;

// The call in main creates the folder before library() builds its static, so the library is
// destroyed first and its store is released before the folder is removed.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

struct Library {
    std::shared_ptr<HVXDatabase> database;
    QList<std::shared_ptr<HVXDataSong>> songs;
};

// Copies of one generated MP3, each with an analysed song in a saved store.
Library& library() {
    // Built on first use and shared by both benchmarks, so files tagged by one are already tagged
    // when the other runs.
    static Library made = [] {
        Library library;
        const QString original =
            HVXWriteTaggedFile(folder().filePath(QStringLiteral("o.mp3")), HVXFixtureFormat::Mp3Cbr,
                               QStringLiteral("Title"));
        library.database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(folder().filePath(QStringLiteral("Library.hvxdb"))));
        // QFile::copy does not create missing folders, so this one has to exist before the loop.
        QDir(folder().path()).mkpath(QStringLiteral("files"));
        for (int i = 0; i < kSongs; ++i) {
            const QString copy = folder().filePath(QStringLiteral("files/%1.mp3").arg(i));
            QFile::copy(original, copy);
            auto song = library.database->newLibrarySong();
            song->setPath(copy);
            // Each song gets the same values, so the amount to write is alike from file to file.
            song->setKey(QStringLiteral("8A"));
            song->setTempo(128);
            song->setEnergy(7);
            library.songs.append(song);
        }
        // Saved here so that the store's first write of all the new songs stays out of the
        // measured runs.
        library.database->save();
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        // These settings turn on the key and tempo fields, and must be in place before a tagger
        // runs.
        defaults.setBool(HVXWritesID3KeyFieldKey, true);
        defaults.setBool(HVXWritesID3TempoFieldKey, true);
        return library;
    }();
    return made;
}

// Keyed by path, for changedFiles to compare with the state after the runs.
QHash<QString, QDateTime> modificationTimes() {
    QHash<QString, QDateTime> times;
    for (const auto& song : library().songs) {
        times.insert(song->path(), QFileInfo(song->path()).lastModified());
    }
    return times;
}

// Runs the tagger over every song; the main loop's longest stall meanwhile, in ms.
double retagAll(HVXTagger& tagger) {
    // The first function starts the tagger and the second ends the wait, so this returns only once
    // the tagger has stopped running and the files can be checked.
    return HVXLongestMainLoopStall([&] { tagger.retag(library().songs); },
                                   [&] { return !tagger.isRunning(); });
}

void report(benchmark::State& state, double longestStall, int opens, int saved) {
    state.counters["songs_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSongs, benchmark::Counter::kIsRate);
    // Divided by songs times iterations: 3 runs over 1,000 songs with 3,000 opens give 1. The
    // saved count below is for the whole run and is not divided.
    state.counters["opens_per_song"] = double(opens) / double(state.iterations() * kSongs);
    state.counters["files_saved"] = saved;
    state.counters["longest_main_stall_ms"] = longestStall;
}

int changedFiles(const QHash<QString, QDateTime>& before) {
    int changed = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        // Any difference in time counts, and a file saved in several iterations still counts once.
        if (QFileInfo(it.key()).lastModified() != it.value()) ++changed;
    }
    return changed;
}

void BM_FirstRetag(benchmark::State& state) {
    // Asked for before the loop, so that generating the files and the store is not timed.
    Library& lib = library();
    HVXTagger tagger(false, lib.database);
    HVXCountingTagOpener opener;
    double longest = 0;
    const QHash<QString, QDateTime> before = modificationTimes();
    for (auto _ : state) longest = std::max(longest, retagAll(tagger));
    report(state, longest, opener.writableOpens(), changedFiles(before));
}
// A single iteration, because a second would find the fields already written. Real time is used
// since the default CPU time covers only the main thread and would leave out work done on others.
BENCHMARK(BM_FirstRetag)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedRetag(benchmark::State& state) {
    Library& lib = library();
    HVXTagger tagger(false, lib.database);
    // An untimed run first, so the files are up to date even when BM_FirstRetag was filtered out.
    // The opener and the modification times come after it, which keeps its opens and saves out of
    // the report.
    retagAll(tagger);
    HVXCountingTagOpener opener;
    double longest = 0;
    const QHash<QString, QDateTime> before = modificationTimes();
    for (auto _ : state) longest = std::max(longest, retagAll(tagger));
    report(state, longest, opener.writableOpens(), changedFiles(before));
}
BENCHMARK(BM_UnchangedRetag)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
