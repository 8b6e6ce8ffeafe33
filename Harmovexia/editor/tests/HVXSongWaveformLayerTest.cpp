/*
 * Checks when a waveform layer replaces its tiled sublayer and which redraw requests reach the
 * screen. The host view forwards its size, image and song duration to the layer, while some steps
 * set the layer directly. Replacement is detected by comparing sublayer pointers, and redraws by
 * the region a spy records once events have run.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "HVXWaveformViewFixture.h"
#include "platform/toolkit/HVXTiledLayer.h"
#include "platform/toolkit/tests/HVXPaintSpy.h"

namespace {

QImage filledImage(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

}  // namespace

TEST(HVXSongWaveformLayer, RebuildsItsTiledLayerOnlyOnRealChanges) {
    HVXTiledWaveformView view;
    view.resize(600, 100);
    // A hidden widget gets its resize event only when shown, and that event gives the layer its
    // bounds.
    view.show();
    HVXSongWaveformLayer& layer = view.layer();
    ASSERT_EQ(layer.sublayers().size(), 1u);
    HVXTiledLayer* tiled = layer.tiledWaveformLayer();
    ASSERT_EQ(tiled->bounds(), QRectF(0.0, 0.0, 600.0, 100.0));

    layer.setBounds(QRectF(0.0, 0.0, 600.0, 100.0));
    layer.setSongDuration(0.0);
    EXPECT_EQ(layer.tiledWaveformLayer(), tiled) << "the same bounds or duration";

    const QImage image = filledImage(QSize(600, 100), Qt::red);
    view.setWaveformImage(image);
    // Copies of a QImage share a cache key until one is modified, so equal keys mean the same
    // pixel data.
    EXPECT_EQ(tiled->image().cacheKey(), image.cacheKey());
    layer.setSongDuration(120.0);
    EXPECT_NE(layer.tiledWaveformLayer(), tiled);
    // The earlier pointer no longer names the current sublayer, so it is fetched again before the
    // next comparison.
    tiled = layer.tiledWaveformLayer();
    view.resize(900, 100);
    EXPECT_NE(layer.tiledWaveformLayer(), tiled);
    ASSERT_EQ(layer.sublayers().size(), 1u);
    EXPECT_EQ(layer.tiledWaveformLayer()->image().cacheKey(), image.cacheKey())
        << "a new tiled layer shows the view's image";
    EXPECT_EQ(layer.tiledWaveformLayer()->bounds(), QRectF(0.0, 0.0, 900.0, 100.0));
    // 900 / 120 = 7.5 pt/s, which puts 60 s at 450.
    EXPECT_DOUBLE_EQ(layer.pointsPerSecond(), 7.5);
    EXPECT_DOUBLE_EQ(layer.xLocationOfProjectTime(60.0), 450.0);
    EXPECT_DOUBLE_EQ(layer.rightEdgeTime(), 120.0);

    layer.setLeftEdgeMargin(100.0);
    layer.setBounds(QRectF(0.0, 0.0, 900.0, 120.0));
    EXPECT_EQ(layer.tiledWaveformLayer()->frame(), QRectF(0.0, 0.0, 800.0, 120.0))
        << "as wide as the span from time 0 to the right edge, at the layer's corner";
}

TEST(HVXSongWaveformLayer, PassesRedrawRequestsOnlyToTheSublayersTheyMeet) {
    HVXTiledWaveformView view;
    view.resize(600, 100);
    view.show();
    QCoreApplication::processEvents();
    HVXSongWaveformLayer& layer = view.layer();
    layer.setLeftEdgeMargin(100.0);
    layer.setSongDuration(50.0);
    // Paints from showing and from the new margin and duration must be delivered before the spy
    // starts.
    QCoreApplication::processEvents();
    HVXPaintRegionSpy spy(view);

    ASSERT_EQ(layer.tiledWaveformLayer()->frame(), QRectF(0.0, 0.0, 500.0, 100.0));
    layer.setNeedsDisplayInRect(QRectF(520.0, 10.0, 40.0, 40.0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(spy.painted.isEmpty()) << "a rectangle missing the tiled layer reaches nothing";

    // The request spans x 480 to 520 and the tiled layer ends at 500, leaving 20 points.
    layer.setNeedsDisplayInRect(QRectF(480.0, 10.0, 40.0, 20.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.painted, QRegion(480, 10, 20, 20)) << "only the part inside the tiled layer";
}
