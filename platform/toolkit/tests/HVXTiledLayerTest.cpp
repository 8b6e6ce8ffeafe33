/*
 * Checks tiled drawing in two ways: by comparing a tiled paint with one draw of the whole image,
 * and by recording the rectangles handed to the painter. A small delegate notes the scale a layer
 * offers and grants or refuses it. The last test leaves drawing aside and follows a redraw request
 * from a sublayer through its superlayer to the host widget.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include "HVXPaintSpy.h"
#include "platform/toolkit/HVXTiledLayer.h"

namespace {

// A picture where every pixel differs from its neighbours, so any seam or shift shows.
QImage patternImage(QSize size) {
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Red and blue repeat every 256 columns, which is also the tile width, so green gains
            // 40 per 256 columns to tell tiles apart: at y = 0, x = 10 and x = 266 differ only in
            // green, 0 against 40.
            image.setPixelColor(x, y, QColor(x % 256, (x / 256 * 40 + y) % 256, (x * 7 + y) % 256));
        }
    }
    return image;
}

QImage blankCanvas(QSize points, double scale) {
    QImage canvas(points * scale, QImage::Format_RGB32);
    // The canvas has more pixels at scale 2, but painters on it still work in points, so both
    // scales use the same rectangles.
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::black);
    return canvas;
}

class AnswersScale : public HVXLayerDelegate {
public:
    explicit AnswersScale(bool answer) : m_answer(answer) {}
    bool shouldInheritContentsScale(HVXLayer&, double newScale) override {
        asked = newScale;
        return m_answer;
    }
    double asked = 0.0;

private:
    bool m_answer;
};

}  // namespace

TEST(HVXTiledLayer, TilesMeetWithoutSeams) {
    const QSize size(1000, 150);
    const QImage image = patternImage(size);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto layer = HVXTiledLayer::layerWithSize(QSizeF(size));
        layer->setContentsScale(scale);
        layer->setImage(image);
        QImage tiled = blankCanvas(size, scale);
        QImage whole = blankCanvas(size, scale);
        {
            QPainter painter(&tiled);
            // Two exposures, split inside a tile, as scrolling gives them.
            layer->render(painter, QRectF(0.0, 0.0, 300.5, 150.0));
            // At scale 1 the split at 300.5 widens to 301 in the first paint and to 300 in this
            // one, so both draw pixel column 300 whole. At scale 2 it already lies on a pixel
            // edge.
            layer->render(painter, QRectF(300.5, 0.0, 699.5, 150.0));
            QPainter reference(&whole);
            reference.drawImage(QRectF(QPointF(0.0, 0.0), QSizeF(size)), image);
        }
        EXPECT_EQ(tiled, whole);
    }
}

TEST(HVXTiledLayer, AScrollStepReadsOnlyTheExposedSource) {
    const QSize size(28500, 150);
    auto layer = HVXTiledLayer::layerWithSize(QSizeF(size));
    layer->setImage(QImage(size, QImage::Format_RGBA8888_Premultiplied));
    struct Row {
        QRectF exposed;
        size_t draws;
    } rows[] = {
        {QRectF(12040.0, 0.0, 40.0, 150.0), 1},  // inside one tile column
        {QRectF(12270.0, 0.0, 40.0, 150.0), 2},  // across the column edge at 12,288
        {QRectF(28480.0, 0.0, 60.0, 150.0), 1},  // past the right end
        {QRectF(30000.0, 0.0, 60.0, 150.0), 0},  // beside the layer
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.exposed.x());
        // Wider than the layer, so the exposure beside the layer is still on the device.
        HVXPaintSpy spy(QSize(30100, 150));
        {
            QPainter painter(&spy);
            layer->render(painter, row.exposed);
        }
        ASSERT_EQ(spy.draws.size(), row.draws);
        const QRectF inLayer = row.exposed & layer->bounds();
        // With one image pixel per point, the area read equals the visible area. The third row
        // shows only 20 points before the end at 28,500, so 20 * 150 = 3,000.
        EXPECT_DOUBLE_EQ(spy.sourceArea(), inLayer.width() * inLayer.height());
        for (const HVXPaintSpy::Draw& draw : spy.draws) {
            EXPECT_TRUE(inLayer.contains(draw.source));
            EXPECT_EQ(draw.target, draw.source) << "one pixel per point";
            const int column = static_cast<int>(draw.source.left() / HVXTiledLayer::kTileSize);
            // A draw may not pass the end of its tile column: one starting at 12,270 is in column
            // 47, which ends at 48 * 256 = 12,288.
            EXPECT_LE(draw.source.right(), (column + 1) * HVXTiledLayer::kTileSize);
        }
    }
}

TEST(HVXTiledLayer, StretchesItsImageAndAsksBeforeTakingANewScale) {
    auto layer = HVXTiledLayer::layerWithSize(QSizeF(500.0, 100.0));
    layer->setImage(QImage(1000, 50, QImage::Format_RGBA8888_Premultiplied));
    // The refusal comes first because both rounds share the layer, which would no longer start at
    // scale 1 after an acceptance.
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        AnswersScale delegate(answer);
        layer->setDelegate(&delegate);
        HVXPaintSpy spy(QSize(500, 100), 2.0);
        {
            QPainter painter(&spy);
            layer->render(painter, QRectF(100.0, 20.0, 50.0, 10.0));
        }
        EXPECT_EQ(delegate.asked, 2.0);
        EXPECT_EQ(layer->contentsScale(), answer ? 2.0 : 1.0);
        ASSERT_EQ(spy.draws.size(), 1u);
        // The image has 1000 / 500 = 2 pixels per point across and 50 / 100 = 0.5 down, so x 100
        // and width 50 become 200 and 100, while y 20 and height 10 become 10 and 5.
        EXPECT_EQ(spy.draws[0].source, QRectF(200.0, 10.0, 100.0, 5.0));
    }
}

TEST(HVXLayer, RoutesRedrawRequestsThroughItsSuperlayersToTheHost) {
    QWidget host;
    host.resize(300, 200);
    HVXLayer root;
    root.setHostWidget(&host);
    root.setBounds(QRectF(0.0, 0.0, 200.0, 100.0));
    root.setPosition(QPointF(30.0, 10.0));
    auto owned = HVXTiledLayer::layerWithSize(QSizeF(50.0, 50.0));
    owned->setPosition(QPointF(5.0, 5.0));
    HVXLayer& sublayer = root.addSublayer(std::move(owned));
    EXPECT_EQ(sublayer.superlayer(), &root);
    EXPECT_EQ(sublayer.hostWidget(), &host);
    host.show();
    // Delivers the first paint of the shown host before the spy is installed, so that it does not
    // mix with the requested one.
    QCoreApplication::processEvents();

    HVXPaintRegionSpy spy(host);
    sublayer.setNeedsDisplayInRect(QRectF(40.0, 40.0, 20.0, 20.0));
    QCoreApplication::processEvents();
    // The request runs to 60 in a sublayer of 50 points, which leaves 10 by 10 at (40, 40). Adding
    // the positions (5, 5) and (30, 10) gives (75, 55).
    EXPECT_EQ(spy.painted, QRegion(75, 55, 10, 10)) << "clipped to the sublayer, moved twice";
}
