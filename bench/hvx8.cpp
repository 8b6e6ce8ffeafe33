// HVX8 controls: one repaint of a gallery of at least 200 controls (target: under 10 ms in
// Release), and one state cell's glyph image, rendered anew at each read (target: under 20 µs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/hvx8/HVX8StateButtonCell.h"
#include "Harmovexia/theme/hvx8/tests/HVX8Gallery.h"

namespace {

void BM_GalleryRepaint(benchmark::State& state) {
    HVX8Gallery gallery(5);
    gallery.resize(gallery.sizeHint());
    QImage image(gallery.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) gallery.render(&image);
    state.counters["controls"] = gallery.controlCount();
    state.SetLabel("target < 10 ms");
}
BENCHMARK(BM_GalleryRepaint)->Unit(benchmark::kMillisecond);

void BM_StateCellGlyphImage(benchmark::State& state) {
    HVX8CheckButtonCell cell;
    cell.setOnIconString(QString(QChar(kHVX8CheckOn)));
    for (auto _ : state) benchmark::DoNotOptimize(cell.iconImage(cell.onIconString()));
    state.SetLabel("target < 20 us");
}
BENCHMARK(BM_StateCellGlyphImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The build puts the program's font files beside the program, one folder up from here.
    HVXFonts::shared().registerFolder(
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../Harmovexia/resources/fonts")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
