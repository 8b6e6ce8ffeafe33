#pragma once
// Target images, flat records and tolerant golden comparison shared by the renderer and style
// tests.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"
#include "engine/waveform/render/WaveformRenderArgs.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace HVXWaveformTest {

// A packed image of `width` x `height` pixels filled with `fill`, and requests drawing into it.
struct Image {
    std::vector<HVX::ARGB> pixels;
    int width;
    int height;

    Image(int w, int h, HVX::ARGB fill = 0x11223344)
        : pixels(static_cast<size_t>(w) * h, fill), width(w), height(h) {}
    HVX::ARGB at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    HVX::tarvon::WaveformRenderArgs Args(int style, double start, double end) {
        HVX::tarvon::WaveformRenderArgs args(style);
        args.pixels = pixels.data();
        args.width = width;
        args.height = height;
        args.stride = 4 * width;
        args.startTime = start;
        args.endTime = end;
        return args;
    }
    HVX::BitmapData<HVX::ARGB> View() {
        return HVX::BitmapData<HVX::ARGB>{pixels.data(), width, height, width * 4};
    }
    // The bytes as the screen reads them (R, G, B, A, premultiplied).
    QImage ToQImage() const {
        return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                      QImage::Format_RGBA8888_Premultiplied)
            .copy();
    }
};

// A valid record of `frames` frames whose four features are all `value`.
inline std::shared_ptr<HVX::tarvon::WaveformData> FlatRecord(int frames, float value) {
    auto data = std::make_shared<HVX::tarvon::WaveformData>();
    for (int i = 0; i < frames; ++i)
        for (auto& array : data->featureArrays) array.frames.Add({value, true});
    data->totalFrames = static_cast<uint64_t>(frames) * data->hopSize;
    data->valid = true;
    return data;
}

// Fraction of pixels with a channel more than 8 levels off; 1 for different sizes.
inline double DifferingFraction(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    int64_t differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width(); ++i) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(p[4 * i + c] - q[4 * i + c]) > 8) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

// Compares with golden/<name> (at most 0.5 % of the pixels off), or rewrites it when
// HVX_REWRITE_GOLDENS=1; with HVX_DUMP_IMAGES=<folder> the image is also saved there.
inline void CheckGolden(const QImage& image, const std::string& name) {
    SCOPED_TRACE(name);
    if (const char* dump = std::getenv("HVX_DUMP_IMAGES"))
        image.save(QString::fromStdString(std::string(dump) + "/" + name));
    const QString path = QString::fromStdString(GoldenPath(name));
    if (RewriteGoldens()) {
        ASSERT_TRUE(image.save(path));
        return;
    }
    const QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing golden " << name;
    EXPECT_LE(DifferingFraction(image, golden), 0.005);
}

}  // namespace HVXWaveformTest
