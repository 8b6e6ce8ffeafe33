// Tag snapshots of 10,000 files of the five formats: the first load reads every file on the
// 8-wide loading queue, several times faster than one thread, while the main thread (which
// looks up and updates the songs) never stalls a frame; a later load takes the store's copy,
// opening no file, in microseconds per item.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "bench/BenchApplication.h"
#include "bench/HVXMainLoopStalls.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kFiles = 10000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

struct Library {
    std::shared_ptr<HVXDatabase> database;
    QList<std::shared_ptr<HVXDataSong>> songs;
    QList<QUrl> urls;
};

// Copies of one generated file per format, each with a song in a saved store.
Library& library() {
    static Library made = [] {
        Library library;
        QDir(folder().path()).mkpath(QStringLiteral("files"));
        const QString files = folder().filePath(QStringLiteral("files"));
        QStringList originals;
        for (const HVXTaggedFormat& format : HVXTaggedFormats()) {
            originals.append(HVXWriteTaggedFile(
                folder().filePath(QStringLiteral("original.%1").arg(format.extension)),
                format.format, QStringLiteral("Title")));
        }
        library.database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(folder().filePath(QStringLiteral("Library.hvxdb"))));
        for (int i = 0; i < kFiles; ++i) {
            const QString original = originals[i % originals.size()];
            const QString copy =
                QStringLiteral("%1/%2.%3").arg(files).arg(i).arg(QFileInfo(original).suffix());
            QFile::copy(original, copy);
            auto song = library.database->newLibrarySong();
            song->setPath(copy);
            library.songs.append(song);
            library.urls.append(QUrl::fromLocalFile(copy));
        }
        library.database->save();
        // The store builds its path index on the first look-up; build it outside the timing.
        library.database->songWithPath(library.urls.first().toLocalFile());
        return library;
    }();
    return made;
}

double longestMainLoopStall(const std::function<bool()>& finished) {
    return HVXLongestMainLoopStall([] {}, finished);
}

// Loads every file's item on the manager's queue while the main loop runs; answers the loop's
// longest stall.
double loadAllOnTheQueue(TagItemManager& manager) {
    Library& lib = library();
    auto done = std::make_shared<std::atomic<int>>(0);
    for (const QUrl& url : lib.urls) {
        manager.loadTag(manager.itemAtURL(url), [done] { ++*done; });
    }
    return longestMainLoopStall([done] { return *done == kFiles; });
}

// The same loop with nothing to do, for comparison: what the machine's scheduling alone costs.
void BM_IdleMainLoop(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer running;
        running.start();
        longest = std::max(longest, longestMainLoopStall([&] { return running.elapsed() > 2000; }));
    }
    state.counters["longest_main_stall_ms"] = longest;
}
BENCHMARK(BM_IdleMainLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstLoad(benchmark::State& state) {
    Library& lib = library();
    HVXCountingTagOpener opener;
    double longestTurn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& song : lib.songs) song->setTagUpdateDate(QDateTime());
        // The store announces that reset at the next turn; let it, outside the measure.
        QCoreApplication::processEvents();
        opener.reset();
        TagItemManager manager(lib.database);
        manager.operationQueue().setMaxConcurrentOperationCount(int(state.range(0)));
        state.ResumeTiming();
        longestTurn = std::max(longestTurn, loadAllOnTheQueue(manager));
        state.PauseTiming();
        // The songs' bitrates, measured in the background after their first load.
        longestMainLoopStall([&] {
            return std::all_of(lib.songs.begin(), lib.songs.end(),
                               [](const auto& song) { return song->bitrate() > 0; });
        });
        state.ResumeTiming();
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    state.counters["opens"] = opener.opens();
    state.counters["peak_open"] = opener.peak();
    state.counters["longest_main_stall_ms"] = longestTurn;
}
BENCHMARK(BM_FirstLoad)
    ->Arg(1)
    ->Arg(TagItemManager::kMaximumConcurrentLoads)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StoreCopyLoad(benchmark::State& state) {
    Library& lib = library();
    {
        // Every song holds a current copy once a first load has stored it.
        TagItemManager first(lib.database);
        loadAllOnTheQueue(first);
    }
    HVXCountingTagOpener opener;
    for (auto _ : state) {
        TagItemManager manager(lib.database);
        for (const QUrl& url : lib.urls) manager.itemAtURL(url)->loadTags();
    }
    state.counters["per_load"] =
        benchmark::Counter(double(state.iterations()) * kFiles,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["opens"] = opener.opens();
}
BENCHMARK(BM_StoreCopyLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
