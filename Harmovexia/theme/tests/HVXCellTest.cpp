/*
 * Covers the drawing helpers that cells build on (colour blending, y-up conversion, attributed
 * strings) and then the link between a button and its cell. For that link, RecordingCell keeps the
 * frame and state it was last asked to draw, and the test compares them with what mouse events and
 * setters did to the button.
 */
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "HVXThemeTestSupport.h"
#include "Harmovexia/theme/HVXAttributedString.h"
#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXYUp.h"

TEST(HVXCell, BlendMovesEveryComponentTowardTheTarget) {
    const struct {
        const char* name;
        QColor color;
        double fraction;
        QColor target;
        QColor expected;
    } rows[] = {
        {"a fifth toward black", QColor(100, 200, 50), 0.2, Qt::black, QColor(80, 160, 40)},
        {"a fifth toward white", QColor(0, 100, 255), 0.2, Qt::white, QColor(51, 131, 255)},
        {"nothing", QColor(1, 2, 3), 0.0, Qt::white, QColor(1, 2, 3)},
        {"alpha too", QColor(0, 0, 0, 0), 0.5, Qt::white, QColor(128, 128, 128, 128)},
        {"fraction kept within 0 and 1", QColor(10, 10, 10), 2.0, Qt::white, Qt::white},
        {"no colour", QColor(), 0.2, Qt::white, QColor()},
        {"no target", Qt::red, 0.2, QColor(), QColor()},
        {"NaN fraction", Qt::red, std::nan(""), Qt::white, QColor()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each component moves by fraction times its distance to the target: for (0, 100, 255) a
        // fifth toward white, 0 + 0.2 * 255 = 51, 100 + 0.2 * 155 = 131, and 255 stays.
        const QColor blended = HVXBlendColor(row.color, row.fraction, row.target);
        ASSERT_EQ(blended.isValid(), row.expected.isValid());
        // Invalid on both sides is already a match; such a colour has no components to compare.
        if (!blended.isValid()) continue;
        // The margin of 1 leaves rounding open: half way from 0 to 255 is 127.5, which may become
        // 127 or 128.
        EXPECT_NEAR(blended.red(), row.expected.red(), 1);
        EXPECT_NEAR(blended.green(), row.expected.green(), 1);
        EXPECT_NEAR(blended.blue(), row.expected.blue(), 1);
        EXPECT_NEAR(blended.alpha(), row.expected.alpha(), 1);
    }
}

TEST(HVXYUp, ConvertsBothWaysWithinTheBounds) {
    const QRectF bounds(0, 10, 100, 40);
    // The bounds run from y 10 to 50, so a rect flips to 10 + 50 - (y + height): 60 - 11 = 49. A
    // point has no height, hence 60 - 10 = 50 below.
    EXPECT_EQ(HVXYUp::rect(bounds, QRectF(5, 10, 20, 1)), QRectF(5, 49, 20, 1))
        << "the minimum-y edge is the bottom";
    EXPECT_EQ(HVXYUp::point(bounds, QPointF(3, 10)), QPointF(3, 50));
    // An offset is a distance, so it takes no bounds and only its y changes sign.
    EXPECT_EQ(HVXYUp::offset(QPointF(3, -2)), QPointF(3, 2));
    const QRectF any(7, 12, 30, 9);
    // Flipping twice gives the start again: y 12 becomes 60 - 21 = 39, then 60 - 48 = 12.
    EXPECT_EQ(HVXYUp::rect(bounds, HVXYUp::rect(bounds, any)), any);
}

TEST(HVXAttributedString, FirstCharacterFontAndMissingIconGlyphs) {
    const QFont text = HVXFonts::systemFont(13);
    HVXAttributedString title(QStringLiteral("X Play"), text, Qt::black);
    QFont big = HVXFonts::systemFont(19);
    // Splits the single run in two: "X" gets the big font and the offset, " Play" keeps the old
    // font, and the joined text stays the same.
    title.setFirstCharacterFont(big, -4);
    ASSERT_EQ(title.runs().size(), 2);
    EXPECT_EQ(title.runs()[0].text, QStringLiteral("X"));
    EXPECT_EQ(title.runs()[0].baselineOffset, -4);
    EXPECT_EQ(title.runs()[1].text, QStringLiteral(" Play"));
    EXPECT_EQ(title.string(), QStringLiteral("X Play"));

    HVXAttributedString empty;
    // With no first character to restyle, the call must leave the string empty and not add a run.
    empty.setFirstCharacterFont(big, 1);
    EXPECT_TRUE(empty.isEmpty());

    // DejaVu Sans has no private-use glyphs: the icon is left out, never drawn as a box.
    const QFont noIcons = *HVXFonts::shared().font(QStringLiteral("Helvetica Neue"), 20);
    const HVXAttributedString icon(QStringLiteral("\uE037"), noIcons, Qt::black);
    EXPECT_TRUE(icon.drawableRuns().isEmpty());
    EXPECT_EQ(icon.size().width(), 0);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.draw(painter, QPointF(5, 5));
    painter.end();
    // Compares the whole image with an untouched one, so even a single faint pixel of a
    // placeholder box fails.
    EXPECT_EQ(image, [] {
        QImage blank(40, 40, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }());
}

namespace {

class RecordingCell : public HVXCell {
public:
    // Drawing is const in HVXCell, so the fields that record the call have to be mutable.
    void drawWithFrame(QPainter&, const QRectF& frame, const HVXCellState& state) const override {
        lastFrame = frame;
        lastState = state;
    }
    mutable QRectF lastFrame;
    mutable HVXCellState lastState;
};

}  // namespace

TEST(HVXCellButton, HandsTheButtonStateToItsCell) {
    HVXCellButton button(std::make_unique<RecordingCell>());
    button.resize(40, 20);
    button.setCheckable(true);
    button.setTag(7);
    // Refers to the cell inside the button, so it sees each later paint and is valid only while
    // the button lives.
    const auto& cell = button.cellAs<RecordingCell>();
    EXPECT_EQ(cell.controlView(), &button);

    button.setValue(HVXCellValue::Mixed);
    EXPECT_EQ(button.cellState().value, HVXCellValue::Mixed);
    // A press without a release keeps the button highlighted, so the grab below paints it in that
    // state.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.cellState().highlighted);
    // Paints at once, without a shown window; before this call the cell has recorded nothing.
    button.grab();
    EXPECT_EQ(cell.lastFrame, QRectF(0, 0, 40, 20));
    EXPECT_TRUE(cell.lastState.highlighted);
    EXPECT_EQ(cell.lastState.tag, 7);
    // The release completes the click begun above and turns Mixed into On; the full click after it
    // turns On into Off.
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.cellState().value, HVXCellValue::On) << "a click ends the mixed state";
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.cellState().value, HVXCellValue::Off);
    button.setEnabled(false);
    EXPECT_FALSE(button.cellState().enabled);
}
