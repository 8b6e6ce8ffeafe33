// Main window: a drop of 10,000 file URLs (the call that answers the drag), the deferred step
// that makes their 10,000 queue rows (its longest main-loop stall, the slice), and one layout of
// the audio-quality panel with a warned song selected.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/shell/HVXAudioMessageView.h"
#include "Harmovexia/shell/HVXSettings.h"
#include "bench/BenchApplication.h"
#include "bench/HVXMainLoopStalls.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

// Times three pieces of main-thread work on real controller and panel objects. One list of file
// URLs, built on first use, feeds both the drop and the row benchmark. The drop is timed as a
// single call on a new controller, while the row benchmark waits until the controller stops
// queueing and then checks the row count. The layout benchmark first sets up and selects a song,
// and checks afterwards that the panel showed its warning.
constexpr int kDroppedFiles = 10000;

struct Disabled : HVXAnalysisApplicationDelegate {
    bool analysisIsDisabled() const override { return true; }
};

// Both statics last for the whole run. The folder comes first, so it exists before the files are
// made in it and is removed only after the list is gone. A failed open leaves an empty list, which
// later calls return as well.
const QList<QUrl>& droppedFiles() {
    static QTemporaryDir folder;
    static const QList<QUrl> urls = [] {
        QList<QUrl> made;
        for (int i = 0; i < kDroppedFiles; ++i) {
            const QString path = folder.filePath(QStringLiteral("%1.mp3").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return QList<QUrl>();
            made.append(QUrl::fromLocalFile(path));
        }
        return made;
    }();
    return urls;
}

void BM_DropOf10000URLs(benchmark::State& state) {
    QMimeData data;
    data.setUrls(droppedFiles());
    for (auto _ : state) {
        // A fresh queue each time, so no deferred step piles up.
        state.PauseTiming();
        // Held by pointer so that reset() can destroy it while the clock is stopped; a plain local
        // would be destroyed at the end of the loop body, inside the timed part.
        auto controller = std::make_unique<HVXAnalysisController>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller->handleDrop(data));
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDroppedFiles);
}
BENCHMARK(BM_DropOf10000URLs)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MakeRowsFor10000Files(benchmark::State& state) {
    const QList<QUrl>& dropped = droppedFiles();
    HVXMainLoopStall longest;
    for (auto _ : state) {
        // Unlike in the drop benchmark, making and destroying the controller counts towards the
        // time here.
        HVXAnalysisController controller;
        controller.setApplicationDelegate(std::make_shared<Disabled>());
        const HVXMainLoopStall stall =
            HVXMainLoopStalls([&] { controller.addFilesToAnalyze(dropped); },
                              [&] { return !controller.isQueueingFiles(); });
        // The two maxima are kept apart, so they may come from different iterations.
        longest.longestMs = std::max(longest.longestMs, stall.longestMs);
        longest.longestOwnMs = std::max(longest.longestOwnMs, stall.longestOwnMs);
        if (controller.files().size() != kDroppedFiles) state.SkipWithError("rows missing");
    }
    // The stall as timed, and less the main thread's wait for a processor on a loaded machine.
    state.counters["longest_stall_ms"] = longest.longestMs;
    state.counters["longest_own_stall_ms"] = longest.longestOwnMs;
    state.SetItemsProcessed(state.iterations() * kDroppedFiles);
}
BENCHMARK(BM_MakeRowsFor10000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarningPanelLayout(benchmark::State& state) {
    HVXSettings::initialize();
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const std::shared_ptr<HVXDataSong> song = database->newLibrarySong();
    song->setVolume(-20.0f);
    song->setPitch(440.0f);
    song->setClippedPeakCount(1234);
    HVXArrayController songs;
    songs.setContent({song});
    // The index refers to the content, so the content goes in first.
    songs.setSelectionIndexes({0});
    HVXAudioMessageView panel;
    panel.resize(1100, 84);
    panel.setItemController(&songs);
    for (auto _ : state) panel.updateLayout();
    // Without a warning, the loop would have timed another state of the panel.
    if (!panel.isShowingWarning()) state.SkipWithError("no warning shown");
}
BENCHMARK(BM_WarningPanelLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
