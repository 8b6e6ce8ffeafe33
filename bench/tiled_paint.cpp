// Tiled waveform painting at the deepest zoom of the longest song (96,900 x 150 points): one
// scroll step exposes a 40-point strip, which must paint quickly and read no more of the image
// than the tiles meeting the strip.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "platform/toolkit/HVXTiledLayer.h"
#include "platform/toolkit/tests/HVXPaintSpy.h"

namespace {

const QSize kLayer(96900, 150);
constexpr int kViewport = 1200;
constexpr int kStep = 40;

// The exposed strip of the step that scrolls to offset: the viewport's right edge.
QRectF ExposedStrip(int offset) {
    return QRectF(offset + kViewport - kStep, 0.0, kStep, kLayer.height());
}

// Scrolls right by one step, starting over in the middle of the song before the end.
int NextOffset(int offset) {
    return offset + kStep + kViewport < kLayer.width() ? offset + kStep : kLayer.width() / 2;
}

void BM_ScrollStepPaint(benchmark::State& state) {
    auto layer = HVXTiledLayer::layerWithSize(QSizeF(kLayer));
    QImage image(kLayer, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(0x22, 0x55, 0x99));
    layer->setImage(image);
    QImage viewport(kViewport, kLayer.height(), QImage::Format_ARGB32_Premultiplied);
    int offset = 40000;
    for (auto _ : state) {
        QPainter painter(&viewport);
        painter.translate(-offset, 0);
        layer->render(painter, ExposedStrip(offset));
        offset = NextOffset(offset);
    }
}
BENCHMARK(BM_ScrollStepPaint)->Unit(benchmark::kMicrosecond);

// Source pixels read per step, against the area of the tiles that meet the strip.
void BM_ScrollStepSourcePixels(benchmark::State& state) {
    auto layer = HVXTiledLayer::layerWithSize(QSizeF(kLayer));
    layer->setImage(QImage(kLayer, QImage::Format_RGBA8888_Premultiplied));
    double source = 0.0;
    double tiles = 0.0;
    int offset = 40000;
    for (auto _ : state) {
        HVXPaintSpy spy(QSize(kLayer.width(), kLayer.height()));
        {
            QPainter painter(&spy);
            layer->render(painter, ExposedStrip(offset));
        }
        source += spy.sourceArea();
        const QRectF strip = ExposedStrip(offset);
        const double columns = std::ceil(strip.right() / HVXTiledLayer::kTileSize) -
                               std::floor(strip.left() / HVXTiledLayer::kTileSize);
        tiles += columns * HVXTiledLayer::kTileSize * kLayer.height();
        offset = NextOffset(offset);
    }
    state.counters["source_pixels"] =
        benchmark::Counter(source, benchmark::Counter::kAvgIterations);
    state.counters["tile_pixels"] = benchmark::Counter(tiles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollStepSourcePixels)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
