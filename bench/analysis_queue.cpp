// Analysis queue: 10,000 files dropped on a library of 50,000 songs, with the operations' work
// faked (empty files, which each operation refuses at once). Reports the time until every
// operation is queued, the time of the synchronous call that makes the rows, and the longest
// gap of the main event loop while the store lookup and the matching run; then the cost of
// writing the saved queue for 10,000 pending rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kLibrarySongs = 50000;
constexpr int kDroppedFiles = 10000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QList<QUrl> makeFiles(const QString& subfolder, int count) {
    QDir().mkpath(folder().filePath(subfolder));
    QList<QUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = folder().filePath(QStringLiteral("%1/%2.mp3").arg(subfolder).arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// The library and the drop, made once.
const QList<QUrl>& droppedFiles() {
    static const QList<QUrl> dropped = [] {
        const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
        for (const QUrl& url : makeFiles(QStringLiteral("library"), kLibrarySongs)) {
            std::shared_ptr<HVXDataSong> song = database->newSong();
            song->setFileURL(url);
            database->addLibrarySong(song);
        }
        database->save();
        return makeFiles(QStringLiteral("drop"), kDroppedFiles);
    }();
    return dropped;
}

struct Delegate : HVXAnalysisApplicationDelegate {
    bool disabled = false;
    bool analysisIsDisabled() const override { return disabled; }
};

void drain(HVXAnalysisController& controller) {
    controller.cancelAnalysis();
    while (controller.isAnalyzing() || controller.isQueueingFiles()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void BM_DropOnLargeLibrary(benchmark::State& state) {
    const QList<QUrl>& dropped = droppedFiles();
    if (dropped.size() != kDroppedFiles) {
        state.SkipWithError("fixture files could not be made");
        return;
    }
    double addCall = 0;
    double longestGap = 0;
    for (auto _ : state) {
        HVXAnalysisController controller;
        QElapsedTimer clock;
        clock.start();
        controller.addFilesToAnalyze(dropped);
        const double called = clock.nsecsElapsed() / 1e6;

        // The loop's longest gap, seen by a timer that asks to run every millisecond.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double gap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start(1);
        while (controller.isQueueingFiles()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        ticker.stop();
        addCall = std::max(addCall, called);
        longestGap = std::max(longestGap, gap);
        if (controller.analysisQueue().operationCount() == 0 && controller.files().size() > 0 &&
            controller.files().first()->status() == 0) {
            state.SkipWithError("nothing was queued");
        }
        drain(controller);
    }
    state.counters["add_call_ms"] = addCall;
    state.counters["longest_loop_gap_ms"] = longestGap;
    state.SetItemsProcessed(state.iterations() * kDroppedFiles);
}
BENCHMARK(BM_DropOnLargeLibrary)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_SaveQueueState(benchmark::State& state) {
    const QList<QUrl>& dropped = droppedFiles();
    auto delegate = std::make_shared<Delegate>();
    delegate->disabled = true;
    HVXAnalysisController controller;
    controller.setApplicationDelegate(delegate);
    controller.addFilesToAnalyze(dropped);
    for (auto _ : state) controller.saveQueueState();
    if (!QFile::exists(HVXAnalysisController::queueStateFilePath())) {
        state.SkipWithError("the saved queue was not written");
    }
    state.SetItemsProcessed(state.iterations() * controller.files().size());
}
BENCHMARK(BM_SaveQueueState)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
