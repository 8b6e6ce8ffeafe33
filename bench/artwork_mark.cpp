// Marking a cover picture rewrites its EXIF block only: a 3000×3000 JPEG is marked far faster
// than it decodes, and reading a mark walks only the segments before the picture data.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "tags/HVXTagDataImage.h"

namespace {
const QByteArray& largeJpeg() {
    static const QByteArray bytes = [] {
        QImage image(3000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
            }
        }
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpg").write(image);
        return encoded;
    }();
    return bytes;
}

void BM_DecodeJpeg(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QImage::fromData(largeJpeg()));
    }
}

void BM_MarkJpeg(benchmark::State& state) {
    for (auto _ : state) {
        HVXTagDataImage image(largeJpeg());
        image.setIsCustomImage(true);
        benchmark::DoNotOptimize(image.imageData().constData());
    }
}

void BM_ReadMark(benchmark::State& state) {
    HVXTagDataImage marked(largeJpeg());
    marked.setIsCustomImage(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(marked.isCustomImage());
    }
}
}  // namespace

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMark)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
