/*
 * Checks the shapes and colours that the editor's small painters produce, first as plain geometry
 * and then as pixels in an image. Paths and polygons are compared point by point, while the
 * painting tests sample a few pixels inside and outside the expected shape. The colour test
 * switches the look through the shared user defaults and removes its key afterwards.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Harmovexia/editor/HVXEditorTextLayers.h"
#include "Harmovexia/editor/HVXPlayheadLayer.h"
#include "Harmovexia/editor/HVXTransportButton.h"
#include "Harmovexia/theme/HVXColors.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXTestSupport.h"

namespace {

TEST(HVXPlayheadLayer, TheHeadSitsOnTheTopEdgeAndMeetsTheStemSevenPointsBelow) {
    HVXPlayheadLayer playhead;
    EXPECT_EQ(playhead.bounds(), QRectF(0, 0, 2, 100));
    playhead.setBounds(QRectF(0, 0, 2, 180));
    const QPainterPath path = playhead.playheadPath();
    // Layer y grows upwards here, so the head lies at the large values. The stem is 2 wide and
    // ends at 180 - 7 = 173, from where the path spreads to the head's corners at 180.
    const QPointF expected[] = {{0, 0},   {0, 173}, {-5.5, 180}, {7.5, 180},
                                {2, 173}, {2, 0},   {0, 0}};
    // The loop indexes a table of seven points, so another count must stop the test here.
    ASSERT_EQ(path.elementCount(), 7);
    for (int i = 0; i < path.elementCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QPointF(path.elementAt(i)), expected[i]);
    }
    // The head is 13 wide, from -5.5 to 7.5, and centred on the stem's middle at x 1. It reaches
    // outside the bounds, so the painted area has to be larger than them.
    EXPECT_EQ(path.boundingRect(), QRectF(-5.5, 0, 13, 180));
    EXPECT_TRUE(playhead.paintedRect().contains(path.boundingRect()));
}

TEST(HVXPlayheadLayer, PaintsTheHeadAtTheTopOfTheLane) {
    HVXPlayheadLayer playhead;
    playhead.setBounds(QRectF(0, 0, 2, 40));
    // Centred at x 20, the stem covers columns 19 and 20 and the head spans 13.5 to 26.5 at the
    // top. Column 15 is thus inside the head in row 1 and empty in row 38.
    playhead.setCenter(QPointF(20, 20));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    playhead.paintUnclipped(painter);
    painter.end();
    EXPECT_EQ(image.pixelColor(15, 1).alpha(), 255) << "the head's wide side at the top";
    EXPECT_EQ(image.pixelColor(15, 38).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 38), HVXPlayheadLayer::fillColor()) << "the stem below";
}

TEST(HVXTransportButtonCell, GlyphsPointLeftForTagZeroAndRightOtherwise) {
    const struct {
        int tag;
        double base, tip, barLeft, barRight;
    } rows[] = {{0, 15, 9, 8, 9}, {1, 7, 13, 13, 14}, {7, 7, 13, 13, 14}};
    // Tag 1 mirrors tag 0 about the middle at x 11: the base moves from 15 to 7 and the tip from 9
    // to 13. Tag 7 shows that other values are drawn like 1.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const QPolygonF glyph = HVXTransportButtonCell::glyph(QRectF(0, 0, 22, 22), row.tag);
        ASSERT_EQ(glyph.size(), 8);
        EXPECT_EQ(glyph[0], QPointF(row.base, 6));
        EXPECT_EQ(glyph[7], QPointF(row.base, 16));
        EXPECT_EQ(glyph[1], QPointF(row.tip, 11));
        EXPECT_EQ(std::min(glyph[2].x(), glyph[3].x()), row.barLeft);
        EXPECT_EQ(std::max(glyph[2].x(), glyph[3].x()), row.barRight);
        EXPECT_EQ(glyph[4], QPointF(glyph[3].x(), 16)) << "the bar is 10 points high";
    }
}

TEST(HVXTransportButtonCell, ColoursFollowTheStateAndTheLook) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    const QColor highlight = HVXColors::hexColor(QStringLiteral("0399d6"));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        defaults.setBool(QStringLiteral("darkModeEnabled"), dark);
        // The second flag wins over the first in both looks; the look matters just for the first
        // flag alone.
        EXPECT_EQ(HVXTransportButtonCell::color({true, true}), highlight);
        EXPECT_EQ(HVXTransportButtonCell::color({false, true}), highlight);
        EXPECT_EQ(HVXTransportButtonCell::color({false, false}), HVXColors::lightGrayColor());
        EXPECT_EQ(HVXTransportButtonCell::color({true, false}),
                  dark ? QColor(Qt::white) : HVXColors::lightBlueColor());
    }
    defaults.removeObjectForKey(QStringLiteral("darkModeEnabled"));
}

TEST(HVXTransportButton, DrawsItsGlyphWhereTheCellSays) {
    HVXTransportButton button;
    button.setTag(1);
    button.resize(22, 22);
    const QImage image = button.grab().toImage();
    // For tag 1 the triangle runs from x 7 to its tip at 13, so x 8 is inside and x 3 is left of
    // it.
    EXPECT_NE(image.pixelColor(8, 11), image.pixelColor(3, 11)) << "inside the triangle";
    EXPECT_EQ(button.tag(), 1);
}

TEST(HVXEditorTextLayers, DrawWithoutASongOrFont) {
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::black);
    HVXEditorEmptyStateLayer empty;
    HVXEditorMessageLayer message;
    for (HVXLayer* layer : {static_cast<HVXLayer*>(&empty), static_cast<HVXLayer*>(&message)}) {
        layer->setBounds(QRectF(0, 0, 400, 200));
        // Constructed in each pass, so painting has ended before the pixels are read.
        QPainter painter(&image);
        layer->render(painter, QRectF(0, 0, 400, 200));
    }
    EXPECT_NE(image.pixelColor(200, 100), QColor(Qt::black)) << "the empty state's stem";
}

}  // namespace
