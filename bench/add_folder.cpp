// Adding a folder of 10,000 files (500 of them no audio, in 20 subfolders) as a user does: the
// add-files panel opened from the window, the folder chosen, Open pressed. Reports the time from
// Open to the first sign of the folder (its first rows in the queue; target: 2 s), the time until
// every row is made, and the longest gap of the main event loop meanwhile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXApplicationSupport.h"

namespace {

constexpr int kFolderFiles = 10000;
constexpr int kSubfolders = 20;
// Every twentieth file is a text file or a picture, as folders of music hold.
constexpr int kOtherEvery = 20;
constexpr int kAudioFiles = kFolderFiles - kFolderFiles / kOtherEvery;
constexpr int kGiveUpMs = 600000;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The folder, made once; empty when it could not be made.
QString addedFolder() {
    static const QString made = [] {
        const QString root = scratch().filePath(QStringLiteral("Music/Added"));
        for (int i = 0; i < kFolderFiles; ++i) {
            const QString subfolder = QStringLiteral("%1/Set %2").arg(root).arg(i % kSubfolders);
            if (i < kSubfolders && !QDir().mkpath(subfolder)) return QString();
            const char* extension = i % kOtherEvery != 0 ? "mp3" : i % 40 == 0 ? "txt" : "jpg";
            QFile file(QStringLiteral("%1/%2 Song.%3").arg(subfolder).arg(i).arg(extension));
            if (!file.open(QIODevice::WriteOnly)) return QString();
        }
        return root;
    }();
    return made;
}

bool serveUntil(const std::function<bool()>& condition) {
    return HVXServeMainLoopUntil(condition, kGiveUpMs);
}

// The panel with the folder chosen in its parent's listing; null when it did not open.
QFileDialog* panelWithFolderChosen(QWidget& window, const QString& folder) {
    auto* panel = window.findChild<QFileDialog*>(QStringLiteral("addFilesPanel"));
    if (!panel) return nullptr;
    panel->setDirectory(QFileInfo(folder).absolutePath());
    // The listing loads on the panel's own thread; the choice holds once the folder is listed.
    const bool chosen = serveUntil([&] {
        panel->selectFile(folder);
        return panel->selectedFiles() == QStringList{folder};
    });
    return chosen ? panel : nullptr;
}

QPushButton* openButton(QFileDialog& panel) {
    auto* buttons = panel.findChild<QDialogButtonBox*>();
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
}

void BM_FolderAddedThroughThePanel(benchmark::State& state) {
    HVXApplicationSupport::createFolder();
    const QString folder = addedFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("the folder could not be made");
        return;
    }
    double firstSignMs = 0;
    double allRowsMs = 0;
    double longestGapMs = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1100, 720);
        window.show();
        HVXAnalysisController controller;
        controller.addFiles(&window);
        QFileDialog* panel = panelWithFolderChosen(window, folder);
        QPushButton* open = panel ? openButton(*panel) : nullptr;
        if (!open) {
            state.SkipWithError("the panel did not offer the folder");
            return;
        }

        // The loop's longest gap, seen by a timer that asks to run every millisecond.
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start(1);
        QTest::mouseClick(open, Qt::LeftButton);
        if (!serveUntil([&] { return !controller.files().isEmpty(); })) {
            state.SkipWithError("no row came");
            return;
        }
        const double firstSign = double(clock.nsecsElapsed()) / 1e6;
        serveUntil([&] {
            return controller.files().size() >= kAudioFiles && !controller.isQueueingFiles();
        });
        const double all = double(clock.nsecsElapsed()) / 1e6;
        ticker.stop();
        state.SetIterationTime(firstSign / 1e3);
        firstSignMs = std::max(firstSignMs, firstSign);
        allRowsMs = std::max(allRowsMs, all);
        longestGapMs = std::max(longestGapMs, gap);
        rows = controller.files().size();

        controller.cancelAnalysis();
        serveUntil([&] { return !controller.isAnalyzing() && !controller.isQueueingFiles(); });
    }
    state.counters["first_sign_ms"] = firstSignMs;
    state.counters["all_rows_ms"] = allRowsMs;
    state.counters["longest_loop_gap_ms"] = longestGapMs;
    state.counters["rows"] = double(rows);
    state.SetLabel("first sign of the folder; target <= 2 s");
}
BENCHMARK(BM_FolderAddedThroughThePanel)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
