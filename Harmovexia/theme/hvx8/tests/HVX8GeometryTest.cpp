/*
 * Pins down where the HVX8 cells and widgets place and paint their parts. Expected rectangles are
 * compared directly with what the geometry functions return, in Qt's coordinates with y growing
 * downward. Where a rectangle alone proves little, the cell or widget is rendered on a transparent
 * image, and single pixels or rows of ink are probed.
 */
#include <QTest>
#include <cmath>

#include "HVX8TestSupport.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Drawing.h"
#include "Harmovexia/theme/hvx8/HVX8FontTextFieldCell.h"
#include "Harmovexia/theme/hvx8/HVX8IconView.h"
#include "Harmovexia/theme/hvx8/HVX8Line.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "Harmovexia/theme/hvx8/HVX8StateButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"

class HVX8GeometryTest : public HVX8Test {};

namespace {

// The first and last rows of image holding ink.
std::pair<int, int> inkRows(const QImage& image) {
    // Both stay -1 for a blank image. Two blank images cannot pass the title test, since -1 would
    // have to equal -2.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (!HVX8HasInk(image, QRect(0, y, image.width(), 1))) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

}  // namespace

TEST_F(HVX8GeometryTest, BezelRoundsOnlyTheTopCornersAndCoversTheControl) {
    // Radius 4 makes the rectangle 2 * 4 = 8 points taller, so the lower curves fall between y 34
    // and 38, below the control's edge at 30, and the visible bottom is square.
    EXPECT_EQ(HVX8BezelRect(QRectF(0, 0, 80, 30), 4, true), QRectF(0, 0, 80, 38));
    EXPECT_EQ(HVX8BezelRect(QRectF(0, 0, 80, 30), 4, false), QRectF(0, 0, 80, 30));
    EXPECT_EQ(HVX8BezelRect(QRectF(0, 0, 80, 30), 0, true), QRectF(0, 0, 80, 30));

    HVXCellButton button(std::make_unique<HVX8ButtonCell>());
    button.resize(80, 30);
    auto& cell = button.cellAs<HVX8ButtonCell>();
    cell.setRoundTopOnly(true);
    QImage image = HVX8RenderWidget(button);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded top corner";
    EXPECT_EQ(qAlpha(image.pixel(0, 29)), 255) << "square bottom corner";
    EXPECT_EQ(qAlpha(image.pixel(79, 29)), 255);

    QImage wide(120, 40, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::transparent);
    QPainter painter(&wide);
    // The frame spans only x 30 to 50, while the probes at x 2 and 78 lie outside it but within
    // the 80 by 30 button. They are opaque only if the bezel is sized by the control, not by the
    // frame.
    cell.drawWithFrame(painter, QRectF(30, 10, 20, 10), HVXCellState());
    painter.end();
    EXPECT_EQ(qAlpha(wide.pixel(2, 20)), 255) << "the bezel covers the whole control";
    EXPECT_EQ(qAlpha(wide.pixel(78, 25)), 255);
}

TEST_F(HVX8GeometryTest, ButtonTitleIsOnePointHigherThanThePlainLayout) {
    HVX8ButtonCell cell;
    cell.setTitle(QStringLiteral("Analyze"));
    // An invalid colour keeps the bezel out of the picture, so inkRows() measures the title; a
    // painted bezel would give both images the same rows and hide the shift.
    cell.setBezelColor({});
    const QImage moved = HVX8RenderCell(cell, QSize(100, 30), {});
    cell.setTitleOffset(0);
    const QImage plain = HVX8RenderCell(cell, QSize(100, 30), {});
    EXPECT_EQ(inkRows(moved).first, inkRows(plain).first - 1);
    EXPECT_EQ(inkRows(moved).second, inkRows(plain).second - 1);
}

TEST_F(HVX8GeometryTest, StateImageSitsAtTheLeftCentredAndMoved) {
    // (22 - 16) / 2 = 3 centres the image vertically; the last argument is added to y, so the next
    // case gives 3 + 1.5 = 4.5, while x stays at the left edge of the bounds.
    EXPECT_EQ(HVX8StateImageRect(QRectF(0, 0, 20, 22), QSizeF(16, 16), 0), QRectF(0, 3, 16, 16));
    EXPECT_EQ(HVX8StateImageRect(QRectF(10, 0, 20, 22), QSizeF(16, 16), 1.5),
              QRectF(10, 4.5, 16, 16));

    HVX8StateButtonCell state;
    const QRectF bounds(0, 0, 100, 22);
    EXPECT_EQ(state.titleRect(bounds, {}), QRectF(22, 0, 78, 22));
    EXPECT_EQ(state.imageRect(bounds, {}), QRectF(0, 0, 20, 22));
    HVX8CheckButtonCell check;
    EXPECT_EQ(check.iconOffset(), 1.0);
    EXPECT_EQ(check.imageRect(bounds, HVX8State(true, false, HVXCellValue::On)),
              QRectF(3, 0, 20, 22));
    EXPECT_EQ(check.imageRect(bounds, HVX8State(true, false, HVXCellValue::Off)),
              QRectF(3.5, 1, 20, 22));

    state.setTitle(QStringLiteral("Title"));
    const QImage image = HVX8RenderCell(state, QSize(100, 22), {});
    EXPECT_FALSE(HVX8HasInk(image, QRect(0, 0, 21, 22))) << "no mark: the title still at x 22";
    EXPECT_TRUE(HVX8HasInk(image, QRect(22, 0, 30, 22)));
}

TEST_F(HVX8GeometryTest, StepperHalvesChevronsAndClickAreas) {
    const HVX8StepperHalves halves = HVX8StepperHalvesOf(QRectF(0, 0, 20, 30));
    EXPECT_EQ(halves.top, QRectF(2, 5, 16, 10)) << "the upper half is on top";
    EXPECT_EQ(halves.bottom, QRectF(2, 15, 16, 10));
    EXPECT_EQ(HVX8ChevronRect(halves.top).size(), QSizeF(6, 5));

    HVX8Stepper stepper;
    stepper.resize(20, 20);
    // Heights count up from the bottom edge and become Qt's y as 20 - aboveBottom. The exact
    // middle, 10, belongs to the upper half, and -1 becomes y 21, outside the stepper.
    const struct {
        double aboveBottom;
        HVX8Stepper::ClickArea area;
    } rows[] = {{9.9, HVX8Stepper::ClickArea::Bottom},
                {10, HVX8Stepper::ClickArea::Top},
                {0.5, HVX8Stepper::ClickArea::Bottom},
                {19.5, HVX8Stepper::ClickArea::Top},
                {-1, HVX8Stepper::ClickArea::None}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.aboveBottom);
        EXPECT_EQ(stepper.areaAt(QPointF(10, 20 - row.aboveBottom)), row.area);
    }
    EXPECT_EQ(HVX8Stepper::clickAreaFromRaw(2), HVX8Stepper::ClickArea::Bottom);
    EXPECT_EQ(HVX8Stepper::clickAreaFromRaw(3), std::nullopt);
    EXPECT_EQ(HVX8Stepper::clickAreaFromRaw(-1), std::nullopt);

    // The chevron of the upper half points up: its apex row is above its ends.
    stepper.resize(20, 30);
    const QImage image = HVX8RenderWidget(stepper);
    // Rows 0 to 14 keep the lower half out. Columns 9 and 10 lie on either side of the middle at x
    // 10, and column 7 is to their left.
    const auto [apex, ends] = inkRows(image.copy(9, 0, 2, 15));
    const auto [leftTop, leftBottom] = inkRows(image.copy(7, 0, 1, 15));
    EXPECT_LT(apex, leftTop);
    (void)ends;
    (void)leftBottom;
}

TEST_F(HVX8GeometryTest, SegmentPillsPopupTitleAndLine) {
    HVX8SegmentedCell segmented;
    segmented.addSegment(QStringLiteral("Key"), 50);
    segmented.addSegment(QStringLiteral("Tempo"), 70);
    // Pills start 4 points inside the frame, 10 + 4 = 14, and the second follows at 14 + 50 = 64.
    // Widths come from addSegment(), not from the 200 points available.
    EXPECT_EQ(segmented.segmentPillRect(0, QRectF(10, 2, 200, 26)), QRectF(14, 2, 50, 26));
    EXPECT_EQ(segmented.segmentPillRect(1, QRectF(10, 2, 200, 26)), QRectF(64, 2, 70, 26))
        << "adjacent pills touch";

    EXPECT_EQ(HVX8PopupButtonCell::adjustedTitleRect(QRectF(10, 6, 100, 14)),
              QRectF(5, 4, 115, 14));

    // A box wider than tall gets a line along its bottom; a square or taller one gets it down its
    // right side.
    const struct {
        QRectF bounds;
        QRectF line;
    } lines[] = {{{0, 0, 40, 10}, {0, 9, 40, 1}},
                 {{0, 0, 10, 10}, {9, 0, 1, 10}},
                 {{0, 0, 10, 40}, {9, 0, 1, 40}}};
    for (const auto& row : lines) {
        SCOPED_TRACE(row.bounds.width());
        EXPECT_EQ(HVX8Line::lineRect(row.bounds), row.line);
    }
    HVX8Line line;
    line.resize(40, 10);
    // The region starts at the widget's origin, so image and widget coordinates agree. The line
    // lies in row 9, hence the later region, rows 0 to 4, must leave the image blank.
    const QImage half = HVX8RenderWidget(line, QRegion(0, 0, 20, 10));
    EXPECT_TRUE(HVX8HasInk(half, QRect(0, 9, 20, 1)));
    EXPECT_FALSE(HVX8HasInk(half, QRect(20, 0, 20, 10))) << "only the repainted half";
    EXPECT_FALSE(HVX8HasInk(HVX8RenderWidget(line, QRegion(0, 0, 40, 5)), QRect(0, 0, 40, 10)));
}

TEST_F(HVX8GeometryTest, IconViewCentresItsGlyphsAndGradesThemUpward) {
    HVX8IconView view;
    view.resize(100, 100);
    view.setIconString(QStringLiteral("\uE405"));
    const QRectF centred = view.placedIconPath(view.rect())->boundingRect();
    EXPECT_NEAR(centred.center().x(), 50, 0.01);
    EXPECT_NEAR(centred.center().y(), 50, 0.01);
    // The centre goes from 50 to 50 + 3 = 53 across and, as this offset counts upward, to 50 -
    // (-2) = 52 down.
    view.setXIconOffset(3);
    view.setYIconOffset(-2);
    const QRectF moved = view.placedIconPath(view.rect())->boundingRect();
    EXPECT_NEAR(moved.center().x(), 53, 0.01);
    EXPECT_NEAR(moved.center().y(), 52, 0.01) << "2 points down";

    view.setIconString(QStringLiteral("\uE405\uE405"));
    const QRectF pair = view.placedIconPath(view.rect())->boundingRect();
    EXPECT_GT(pair.width(), centred.width() * 1.5) << "side by side";
    EXPECT_NEAR(pair.center().x(), 53, 0.01);

    view.setIconString(QStringLiteral("\uE037"));
    view.setXIconOffset(0);
    view.setYIconOffset(0);
    const QImage image = HVX8RenderWidget(view);
    const QRectF glyph = view.placedIconPath(view.rect())->boundingRect();
    // One column serves both probes, so only the height differs. The insets have to land on the
    // glyph's ink, because a transparent pixel reads as black.
    const int x = int(glyph.left()) + 4;
    const QColor top = image.pixelColor(x, int(glyph.top()) + 3);
    const QColor bottom = image.pixelColor(x, int(glyph.bottom()) - 3);
    EXPECT_GT(bottom.blue(), top.blue()) << "light blue below, dark blue above";
    EXPECT_GT(bottom.green(), top.green());
}

TEST_F(HVX8GeometryTest, MaximumLineHeightCapsEveryLine) {
    HVX8FontTextFieldCell cell;
    cell.setFont(HVXFonts::systemFont(15));
    cell.setStringValue(QStringLiteral("One two three four five six seven eight nine ten"));
    const QRectF frame(0, 0, 80, 200);
    const QList<QRectF> natural = cell.lineRects(frame);
    // The comparison needs wrapped text and a natural line taller than 14; otherwise the cap would
    // have nothing to shrink.
    ASSERT_GT(natural.size(), 2);
    ASSERT_GT(natural.first().height(), 14);
    cell.setMaxLineHeight(14);
    const QList<QRectF> capped = cell.lineRects(frame);
    ASSERT_EQ(capped.size(), natural.size());
    for (int i = 0; i < capped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(capped[i].height(), 14);
        // Tops at 0, 14, 28 and so on: capped lines are stacked without gaps.
        EXPECT_NEAR(capped[i].y(), 14.0 * i, 0.01);
        EXPECT_EQ(capped[i].x(), 2) << "2 points in";
    }
    cell.setMaxLineHeight(0);
    EXPECT_EQ(cell.lineRects(frame), natural) << "0 changes nothing";
    cell.setMaxLineHeight(40);
    EXPECT_EQ(cell.lineRects(frame), natural) << "a cap above the height changes nothing";
    EXPECT_EQ(cell.titleRect(frame), QRectF(2, 0, 76, 200));
}
