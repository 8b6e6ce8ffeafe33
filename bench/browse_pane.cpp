// The song list scrolling through 10,000 songs that have artwork: each frame scrolls a page and
// paints the table (target: every frame under 16 ms) while the artwork loader reads pictures
// through a counting fake tag reader, which must never run on the main thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsArtworkLoader.h"
#include "Harmovexia/library/views/HVXBrowserDialogs.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

void BM_ScrollSongList(benchmark::State& state) {
    // Declared first so that it is destroyed last, after the database and the defaults whose files
    // lie in it.
    QTemporaryDir folder;
    auto database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Bench.hvxdb"))));
    HVXUserDefaults defaults(folder.filePath(QStringLiteral("bench.ini")));
    QList<HVXArrayController::Object> rows;
    for (int i = 0; i < state.range(0); ++i) {
        auto song = database->newSong();
        song->setName(QStringLiteral("Track number %1").arg(i));
        song->setArtist(QStringLiteral("Artist %1").arg(i % 300));
        song->setKey(QStringLiteral("8A"));
        song->setTempo(120.0f + float(i % 20));
        // Only the flag is set and no file is made at the path; the pictures come from the reader
        // installed below.
        song->setHasArtwork(true);
        song->setPath(folder.filePath(QStringLiteral("%1.mp3").arg(i)));
        rows.append(song);
    }
    HVXSongsArrayController controller(defaults);
    controller.setContent(rows);
    HVXSongsTableView table(controller, defaults);
    // Atomic because the reader may add to them from the loader's thread while this one runs the
    // frames.
    std::atomic_int reads = 0;
    std::atomic_int mainThreadReads = 0;
    // Installed before the artwork column is switched on, so the column's pictures are read
    // through this function. It captures the counters by reference, so they must outlive the
    // loader's work.
    table.artworkLoader().setReader([&](const QString&) {
        ++reads;
        if (QThread::currentThread() == qApp->thread()) ++mainThreadReads;
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    });
    table.setColumnWithIdentifier(QStringLiteral("artwork"), true);
    table.resize(1100, 700);
    table.show();
    // Lets the shown table lay itself out, so that the scroll bar has its range and page step
    // before the loop reads them.
    QCoreApplication::processEvents();
    QScrollBar& scroller = *table.verticalScrollBar();
    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer frame;
        frame.start();
        const int next = scroller.value() + scroller.pageStep();
        // Goes back to the top when a full page no longer fits: with a maximum of 9980 and a page
        // of 20, 9970 leads to 9990 and so to 0.
        scroller.setValue(next > scroller.maximum() ? 0 : next);
        // Unlike update(), repaint() paints before it returns, so the painting falls inside the
        // frame's time. The events handled next, such as work queued by other threads, count
        // towards it too.
        table.viewport()->repaint();
        QCoreApplication::processEvents();
        // The benchmark's own time is a mean over the frames, which would hide one slow frame, so
        // the maximum is kept separately in milliseconds.
        slowest = std::max(slowest, double(frame.nsecsElapsed()) / 1e6);
    }
    // The counters are read only after the loader's worker is done; earlier, reads still under way
    // would be missing from them.
    table.artworkLoader().waitForWorker();
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["tag_reads"] = double(reads);
    state.counters["main_thread_reads"] = double(mainThreadReads);
    state.SetLabel("target: every frame < 16 ms, no main-thread reads");
}
BENCHMARK(BM_ScrollSongList)->Arg(10000)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
