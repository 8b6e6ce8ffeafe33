// The DJ export queues: the caller's cost of one request, one export run of 1000 requests into a
// 50,000-entry Traktor collection, and that collection's load and save (peak resident memory
// against the file size; run each on its own: the peak of an earlier benchmark hides a later
// one's).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>

#include "DJCollectionBench.h"
#include "bench/BenchApplication.h"
#include "djexchange/HVXTraktorQueue.h"

using namespace HVXDJ;

namespace {
// The ENTRIES attribute in collectionPath repeats this number as text, so change both together.
// BM_ExportRun addresses songs up to 999 x 37 = 36963, which must stay below it.
constexpr int kEntries = 50000;
// One collection entry; %1 is its number.
constexpr char kEntry[] =
    "<ENTRY MODIFIED_DATE=\"2000/1/1\" MODIFIED_TIME=\"0\" TITLE=\"Song %1\" "
    "ARTIST=\"Artist\"><LOCATION DIR=\"/:Music/:\" FILE=\"Song %1.mp3\" "
    "VOLUME=\"\"/><INFO BITRATE=\"320000\" PLAYTIME=\"240\" "
    "PLAYTIME_FLOAT=\"240.0\"/><TEMPO BPM=\"124.000000\" "
    "BPM_QUALITY=\"100.000000\"/><CUE_V2 NAME=\"AutoGrid\" "
    "DISPL_ORDER=\"0\" TYPE=\"4\" START=\"100.000000\" LEN=\"0.000000\" "
    "REPEATS=\"-1\" HOTCUE=\"-1\"/><CUE_V2 NAME=\"Drop\" DISPL_ORDER=\"0\" "
    "TYPE=\"0\" START=\"30000.000000\" LEN=\"0.000000\" REPEATS=\"-1\" "
    "HOTCUE=\"0\"/></ENTRY>\n";

// Created on first use, which is main's call, and deleted with its contents when the program
// exits.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

const QString& collectionPath() {
    // The large file is generated once, on the first call, and then shared. The benchmarks that
    // save work on a copy, so that this one keeps its original content for the others.
    static const QString path = [] {
        const QString file = folder().filePath("collection.nml");
        writeGeneratedCollection(
            file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">"
            "<HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"/>\n"
            "<COLLECTION ENTRIES=\"50000\">\n",
            kEntries, [](int i) { return QString::fromLatin1(kEntry).arg(i).toUtf8(); },
            "</COLLECTION>\n</NML>\n");
        return file;
    }();
    return path;
}

// Both settings are static and outlast the benchmark that made them, so each caller sets its own
// path before it creates a database or queue. The predicate reports Traktor as not running,
// whatever runs on the machine.
void useCollection(const QString& path) {
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(path));
    HVXTraktorDatabase::setTraktorRunningPredicate([] { return false; });
}

void BM_TraktorLoad(benchmark::State& state) {
    runCollectionLoad<HVXTraktorDatabase>(
        state, collectionPath(), [](const auto& database) { return database.isTraktorDBLoaded(); });
}
BENCHMARK(BM_TraktorLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TraktorSaveAfterOneChange(benchmark::State& state) {
    const QString copy = folder().filePath("save.nml");
    // QFile::copy refuses to overwrite, so a copy left by an earlier run of this function has to
    // go first.
    QFile::remove(copy);
    QFile::copy(collectionPath(), copy);
    useCollection(copy);
    HVXTraktorDatabase database;
    // Matches generated entry 5, whose DIR is "/:Music/:" and whose FILE is "Song 5.mp3".
    const auto track = database.trackForSongFileAtURL(QUrl::fromLocalFile("/Music/Song 5.mp3"));
    // Taken after the track lookup, so that growth counts only what raises the peak above the
    // level reached by then.
    const double before = peakResidentBytes();
    double time = 1;
    for (auto _ : state) {
        // The time moves on by one each iteration, so every save follows the addition of a cue at
        // a new position.
        track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({time++, "Drop"}, 1));
        database.save(nullptr);
    }
    // A value of 2 means that the peak rose by twice the size of the collection file.
    state.counters["peak_growth_per_file_size"] =
        (peakResidentBytes() - before) / double(QFileInfo(copy).size());
}
BENCHMARK(BM_TraktorSaveAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Request(benchmark::State& state) {
    useCollection(collectionPath());
    HVXTraktorQueue queue(std::make_shared<HVXTraktorDatabase>());
    const HVXTagCuePointList cues = HVXMakeCuePointList({{12.5, "Intro"}, {64.0, "Drop"}});
    QStringList paths;
    // The paths are built before the loop, so the timing covers the request and not the string
    // formatting.
    for (int i = 0; i < 1000; ++i) paths.append(QStringLiteral("/Music/Song %1.mp3").arg(i));
    qsizetype i = 0;
    for (auto _ : state) queue.setCuePoints(cues, paths[i++ % paths.size()]);
    state.SetItemsProcessed(state.iterations());
    // The requests are dropped, not exported. The empty sync then waits on the processing queue,
    // and processEvents runs what was posted to this thread, all before the queue object is
    // destroyed.
    queue.cancel();
    queue.processingQueue().sync([] {});
    QCoreApplication::processEvents();
}
BENCHMARK(BM_Request)->Unit(benchmark::kMicrosecond);

void BM_ExportRun(benchmark::State& state) {
    const QString copy = folder().filePath("run.nml");
    QFile::remove(copy);
    QFile::copy(collectionPath(), copy);
    useCollection(copy);
    HVXTraktorQueue queue(std::make_shared<HVXTraktorDatabase>());
    double time = 1;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The step of 37 spreads the 1000 requests over the collection, from song 0 to song
            // 36963, with no song named twice.
            queue.setCuePoints(HVXMakeCuePointList({{time, "Drop"}}),
                               QStringLiteral("/Music/Song %1.mp3").arg(i * 37));
        }
        // The next run asks for a different cue position than the one just written.
        time += 1;
        std::atomic<bool> done{false};
        // The callback holds a reference to a local flag. That is valid because the loop below
        // doesn't leave the scope until the callback has set it.
        queue.save([&done](bool, const HVXError&) { done = true; });
        // Waits on the processing queue and runs this thread's events in turn, so the completion
        // gets through whether it is called on the queue or posted here. Blocking alone would
        // starve a posted one.
        while (!done) {
            queue.processingQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }
    // One iteration is 1000 requests, so the rate reads as requests per second.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ExportRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
