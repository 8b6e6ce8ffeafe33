// Main-thread cost of the editor's zoom and scroll on a 1020 s song near maximum zoom (budget:
// 4 ms for a wheel zoom step with its layout and repaint, 2 ms for a scroll step's repaint of
// ruler and lanes).
#include <QScrollBar>
#include <QWheelEvent>

#include "BenchApplication.h"
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorView.h"
#include "Harmovexia/editor/HVXRulerView.h"
#include "store/HVXDatabase.h"

namespace {

constexpr double kSongDuration = 1020.0;

struct Editor {
    Editor() {
        scrollView.resize(1000, 160);
        scrollView.setDocumentView(editor);
        scrollView.setRulerView(new HVXRulerView);
        scrollView.rulerView()->setLabelColor(QColor(Qt::black));
        scrollView.show();
        editor->setSong(HVXDatabase::sharedDatabase()->tempSong());
        editor->setSongDuration(kSongDuration);
        scrollView.zoomEditorViewToWidth(scrollView.maxZoomWidth() * 0.8);
        scrollView.setCenterTime(kSongDuration / 2);
        QCoreApplication::processEvents();
    }
    void paint() {
        scrollView.viewport()->repaint();
        scrollView.rulerView()->repaint();
    }

    HVXDataSongEditorScrollView scrollView;
    HVXDataSongEditorView* editor = new HVXDataSongEditorView;
};

void BM_WheelZoomStep(benchmark::State& state) {
    Editor shown;
    const QPointF at(500.0, 60.0);
    int direction = -120;
    for (auto _ : state) {
        QWheelEvent wheel(at, shown.scrollView.viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, direction), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(shown.scrollView.viewport(), &wheel);
        shown.paint();
        direction = -direction;  // in and out, staying near the maximum
    }
    state.SetLabel(std::to_string(shown.editor->width()) + " pt");
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
    Editor shown;
    QScrollBar* bar = shown.scrollView.horizontalScrollBar();
    int step = 40;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
        bar->setValue(bar->value() + step);
        shown.paint();
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
