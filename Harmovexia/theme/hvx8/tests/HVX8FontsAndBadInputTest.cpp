/*
 * Checks how the cells and views turn icon strings, titles and sizes into pixels when fonts are
 * present, when a font family is gone and when values are empty, negative or not finite. Cells are
 * configured directly, rendered into images, and judged by attributed runs, rectangles or leftover
 * ink. The font registry behind HVXFonts::shared() is shared by the whole process, so a test that
 * removes a family does it through a scoped object, and later checks see the real fonts again.
 */
#include <cmath>

#include "HVX8TestSupport.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8FontTextFieldCell.h"
#include "Harmovexia/theme/hvx8/HVX8IconView.h"
#include "Harmovexia/theme/hvx8/HVX8PlayButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "Harmovexia/theme/hvx8/HVX8StateButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "Harmovexia/theme/hvx8/HVX8TextButtonCell.h"
#include "Harmovexia/theme/hvx8/IconStringButtonCell.h"
#include "Harmovexia/theme/hvx8/TabButtonCell.h"

namespace {

// Makes a font name stand for no family while it lives.
class MissingFont {
public:
    // The old family is read in the initialiser list, before the body overwrites the entry; the
    // other order would save the empty family and lose the font for the rest of the run.
    explicit MissingFont(const QString& name)
        : m_name(name), m_family(HVXFonts::shared().family(name)) {
        HVXFonts::shared().setFamily(m_name, {});
    }
    // Puts the saved family back at scope end, also when a failed ASSERT returns early from the
    // test.
    ~MissingFont() { HVXFonts::shared().setFamily(m_name, m_family); }

private:
    QString m_name;
    QString m_family;
};

// Tests the full image area, so one stray mark anywhere makes it false.
bool blank(const QImage& image) { return !HVX8HasInk(image, image.rect()); }

}  // namespace

// Adds nothing to the base fixture; it gives these tests their own suite name.
class HVX8FontsAndBadInputTest : public HVX8Test {};

TEST_F(HVX8FontsAndBadInputTest, IconGlyphsUseTheirFontsWhenPresent) {
    IconStringButtonCell icon;
    icon.setIconString(QStringLiteral("\uE037"));
    icon.setTitle(QStringLiteral("Play"));
    const HVXAttributedString title = icon.attributedTitle({});
    EXPECT_EQ(title.string(), QStringLiteral("\uE037 Play"));
    // A fatal check, because the lines below index both runs. The first run holds the glyph and
    // the space after it, the second the title.
    ASSERT_EQ(title.runs().size(), 2);
    EXPECT_EQ(title.runs()[0].font.family(), QStringLiteral("Material Icons"));
    // A font of 14.25 points passes, since 14.25 / 0.75 = 19.
    EXPECT_NEAR(title.runs()[0].font.pointSizeF() / 0.75, 19, 0.01);
    EXPECT_EQ(title.runs()[0].baselineOffset, -4);
    EXPECT_EQ(title.runs()[1].font, icon.font()) << "the title keeps the cell's font";

    icon.setIconString({});
    EXPECT_EQ(icon.attributedTitle({}).runs()[0].text, QStringLiteral(" "))
        << "without an icon the space takes the icon font";

    HVX8CheckButtonCell check;
    // Only the on glyph is set, which leaves the off glyph empty for the rendering check below.
    check.setOnIconString(QStringLiteral("\uF046"));
    EXPECT_FALSE(check.iconImage(check.onIconString()).isNull());
    check.setImage(QImage(8, 8, QImage::Format_ARGB32));
    // The mark keeps a column 20 wide at full frame height, whatever the size of the 8 by 8 image
    // just set.
    EXPECT_EQ(check.imageRect(QRectF(0, 0, 80, 22), {}).size(), QSizeF(20, 22));
    EXPECT_TRUE(HVX8RenderCell(check, QSize(80, 22), {}).pixelColor(4, 11).alpha() == 0)
        << "setting an image has no effect: the off glyph is empty";
}

TEST_F(HVX8FontsAndBadInputTest, MissingFontsDrawNoGlyphsAndFallBack) {
    {
        // The braces bound the time the icon font is gone; it is back before the next block
        // removes another family.
        MissingFont icons(QStringLiteral("MaterialIcons-Regular"));
        HVX8IconView view;
        view.resize(80, 80);
        view.setIconString(QStringLiteral("\uE405"));
        EXPECT_FALSE(view.iconPath());
        EXPECT_TRUE(blank(HVX8RenderWidget(view)));

        HVX8RadioButtonCell radio;
        radio.setOnIconString(QStringLiteral("\uE837"));
        radio.setOffIconString(QStringLiteral("\uE836"));
        radio.setTitle(QStringLiteral("Title"));
        EXPECT_TRUE(radio.iconImage(radio.offIconString()).isNull());
        const QImage image = HVX8RenderCell(radio, QSize(100, 22), {});
        // Covers x 0 to 20, where the mark would be; the title is looked for from x 22 to 99.
        EXPECT_FALSE(HVX8HasInk(image, QRect(0, 0, 21, 22))) << "no mark";
        EXPECT_TRUE(HVX8HasInk(image, QRect(22, 0, 78, 22))) << "the title";

        IconStringButtonCell icon;
        icon.setIconString(QStringLiteral("\uE037"));
        icon.setTitle(QStringLiteral("Play"));
        // With no icon family the glyph's run takes the cell's own font, so the space and the
        // title can be drawn together.
        EXPECT_EQ(icon.attributedTitle({}).runs()[0].font, icon.font());
        EXPECT_EQ(icon.attributedTitle({}).drawableRuns()[0].text, QStringLiteral(" Play"))
            << "the glyph is left out, never a box";
    }
    {
        MissingFont jost(QStringLiteral("Jost-Medium"));
        HVX8SegmentedCell segmented;
        segmented.addSegment(QStringLiteral("Key"), 60);
        const QFont font = segmented.segmentLabel(0).runs()[0].font;
        // The label falls back to the system font at size 15.
        EXPECT_EQ(font, HVXFonts::systemFont(15));
    }
    // Built after the override has ended, so it also proves that the family was restored.
    HVX8SegmentedCell jost;
    jost.addSegment(QStringLiteral("Key"), 60);
    EXPECT_EQ(jost.segmentLabel(0).runs()[0].font.family(), QStringLiteral("Jost"));
}

// An icon string alone does not make a title: the icon cell has a glyph set here and still returns
// an empty string.
TEST_F(HVX8FontsAndBadInputTest, EmptyBaseTitlesGiveEmptyTitles) {
    IconStringButtonCell icon;
    icon.setIconString(QStringLiteral("\uE037"));
    HVX8TextButtonCell text;
    HVX8PlayButtonCell play;
    TabButtonCell tab;
    for (const bool enabled : {true, false}) {
        const HVXCellState state = HVX8State(enabled, false, HVXCellValue::On);
        // The list type is spelled out because pointers to four different classes give the
        // compiler no common type to deduce.
        for (const HVXStandardButtonCell* cell :
             std::initializer_list<const HVXStandardButtonCell*>{&icon, &text, &play, &tab}) {
            EXPECT_TRUE(cell->attributedTitle(state).isEmpty());
            // The image is ignored; the call is there to run the drawing code with an empty title.
            HVX8RenderCell(*cell, QSize(40, 30), state);
        }
    }
    EXPECT_TRUE(blank(HVX8RenderCell(tab, QSize(40, 30), {})));
    // The text never shows up in the result, but it must not be empty, or the glyph would be left
    // out as well.
    play.setTitle(QStringLiteral("x"));
    EXPECT_EQ(play.attributedTitle(HVX8State(true, false, HVXCellValue::Mixed)).string(),
              QStringLiteral("\uE037"))
        << "the in-between state shows play";
    EXPECT_EQ(play.attributedTitle(HVX8State(true, false, HVXCellValue::On)).string(),
              QStringLiteral("\uE034"));
}

TEST_F(HVX8FontsAndBadInputTest, NegativeRadiusNaNOffsetsAndEmptyFramesDrawAsZeroOrNothing) {
    HVX8ButtonCell cell;
    cell.setTitle(QStringLiteral("OK"));
    cell.setCornerRadius(-6);
    cell.setTitleOffset(0);
    cell.setRoundTopOnly(true);
    const QImage square = HVX8RenderCell(cell, QSize(40, 30), {});
    // With rounding limited to the top, the upper corner is the one that a radius would cut away,
    // so an opaque pixel here shows that -6 acts as 0.
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 255) << "square corners";
    EXPECT_EQ(qAlpha(square.pixel(0, 29)), 255);
    cell.setCornerRadius(std::nan(""));
    cell.setTitleOffset(std::nan(""));
    // Comparing whole images shows that NaN gives the same drawing as the negative radius and zero
    // offset above.
    EXPECT_EQ(HVX8RenderCell(cell, QSize(40, 30), {}), square);

    HVX8IconView view;
    view.resize(60, 60);
    view.setIconString(QStringLiteral("\uE405"));
    view.setXIconOffset(std::nan(""));
    view.setYIconOffset(std::numeric_limits<double>::infinity());
    // The middle of a 60 wide view is 30. A NaN that reached the path would fail this check,
    // because no comparison with NaN holds.
    EXPECT_NEAR(view.placedIconPath(view.rect())->boundingRect().center().x(), 30, 0.01);

    HVX8StateButtonCell state;
    state.setIconOffset(std::nan(""));
    // The default state draws the off mark, so that is the glyph to set for ink to appear.
    state.setOffIconString(QStringLiteral("\uE836"));
    EXPECT_FALSE(blank(HVX8RenderCell(state, QSize(80, 22), {})));

    HVX8FontTextFieldCell field;
    field.setStringValue(QStringLiteral("text"));
    field.setMaxLineHeight(-3);
    EXPECT_EQ(field.maxLineHeight(), 0);

    HVX8StepperCell stepper;
    HVX8SegmentedCell segmented;
    segmented.addSegment(QStringLiteral("Key"), -20);
    // A width of -20 becomes 0, so the pill never has a negative width.
    EXPECT_EQ(segmented.segmentPillRect(0, QRectF(0, 0, 80, 26)).width(), 0);
    HVX8SegmentedCell none;
    EXPECT_TRUE(blank(HVX8RenderCell(none, QSize(80, 26), {}))) << "no segments, no background";
    // The cells still carry the odd values set above, so the empty frame is tried together with
    // them.
    for (const HVXCell* each :
         std::initializer_list<const HVXCell*>{&cell, &state, &field, &stepper, &segmented}) {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; without the fill, the blank check would read
        // leftovers as ink.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        each->drawWithFrame(painter, QRectF(), {});
        painter.end();
        EXPECT_TRUE(blank(image)) << "a zero-size frame draws nothing";
    }
}
