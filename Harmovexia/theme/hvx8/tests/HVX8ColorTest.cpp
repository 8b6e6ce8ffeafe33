/*
 * Checks the colours of the HVX8 cells and widgets in the light and dark looks, both as the colour
 * methods return them and as they come out in rendered images. The usual course is to set the
 * look, build the object, render it and read single pixels at points known to lie on the bezel,
 * the title or the surround. Tables list the cases, and a trace names the row that failed. Where
 * legibility counts, contrast ratios are measured on a grab of the widget instead of exact
 * colours.
 */
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QTest>

#include "HVX8TestSupport.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "Harmovexia/theme/hvx8/HVX8DialogBackgroundView.h"
#include "Harmovexia/theme/hvx8/HVX8Line.h"
#include "Harmovexia/theme/hvx8/HVX8PlayButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "Harmovexia/theme/hvx8/HVX8SmallButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8StateButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "Harmovexia/theme/hvx8/HVX8TextButtonCell.h"
#include "Harmovexia/theme/hvx8/TabButtonCell.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// A title that is one solid block, so that its middle pixel is the title colour.
const QString kBlock = QStringLiteral("\u2588");
// The probes below are chosen for this size; a different one would move the title and the bezel
// away from them.
const QSize kButton(100, 30);
// Far enough left to miss a centred one-character title, and at mid-height, clear of the rounded
// corners.
const QPoint kBezelProbe(5, 15);
const QPoint kTitleProbe(50, 15);

QColor black() { return Qt::black; }
QColor white() { return Qt::white; }
// Takes the colour by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// One case of the button cell table: expected is the bezel colour, expectedTitle the title colour.
struct LookRow {
    const char* name;
    bool dark;
    bool enabled;
    bool highlighted;
    QColor expected;
    QColor expectedTitle;
};

}  // namespace

class HVX8ColorTest : public HVX8Test {};

TEST_F(HVX8ColorTest, ButtonCellBezelAndTitleByLookAndState) {
    const QColor bezel = HVXColors::lightBlueColor();
    // A press blends the bezel toward black in the light look and toward white in the dark one,
    // the reverse of the text title rule. The pressed disabled rows show that the two parts follow
    // different orders: the bezel keeps its pressed colour while the title is already the disabled
    // one.
    const LookRow rows[] = {
        {"light", false, true, false, bezel, white()},
        {"dark", true, true, false, bezel, white()},
        {"light pressed", false, true, true, HVXBlendColor(bezel, 0.2, black()), white()},
        {"dark pressed", true, true, true, HVXBlendColor(bezel, 0.2, white()), white()},
        {"light pressed disabled", false, false, true, HVXBlendColor(bezel, 0.2, black()),
         HVXColors::lightGrayColor()},
        {"dark pressed disabled", true, false, true, HVXBlendColor(bezel, 0.2, white()),
         HVXColors::darkTextGrayColor()},
        {"light disabled", false, false, false, HVXColors::lightGrayBackgroundColor(),
         HVXColors::lightGrayColor()},
        {"dark disabled", true, false, false, HVXColors::darkDividerColor(),
         HVXColors::darkTextGrayColor()},
    };
    for (const LookRow& row : rows) {
        SCOPED_TRACE(row.name);
        HVXSetDarkMode(row.dark);
        HVX8ButtonCell cell;
        cell.setTitle(kBlock);
        const HVXCellState state = HVX8State(row.enabled, row.highlighted);
        const QImage image = HVX8RenderCell(cell, kButton, state);
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(kBezelProbe), row.expected));
        // Asks the cell directly with a tolerance of 0, since no rendering comes between.
        EXPECT_TRUE(HVX8ColorNear(cell.currentTitleColor(state), row.expectedTitle, 0));

        // Clears the normal and disabled colours of both looks through member pointers; an invalid
        // QColor means none. The pressed rows then have no base to blend from, so they must lose
        // their bezel too.
        for (const auto setter :
             {&HVX8ButtonCell::setBezelColor, &HVX8ButtonCell::setBezelColorDark,
              &HVX8ButtonCell::setDisabledBezelColor, &HVX8ButtonCell::setDisabledBezelColorDark})
            (cell.*setter)({});
        const QImage bare = HVX8RenderCell(cell, kButton, state);
        EXPECT_EQ(qAlpha(bare.pixel(kBezelProbe)), 0) << "no bezel colour, no bezel";
        // Reads the title on a clear ground, which shows that a missing bezel does not stop the
        // drawing of the title.
        EXPECT_TRUE(HVX8ColorNear(bare.pixelColor(kTitleProbe), row.expectedTitle))
            << "the title is still drawn";
    }
}

// A highlight colour set for a look is used as it is, in place of the 0.2 blend of the bezel
// colour. Both are set in both passes, so taking the wrong look's colour would fail.
TEST_F(HVX8ColorTest, ButtonCellTakesItsOwnHighlightColours) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetDarkMode(dark);
        HVX8ButtonCell cell;
        cell.setHighlightedBezelColor(HVXColors::red());
        cell.setHighlightedBezelColorDark(HVXColors::darkBlueColor());
        EXPECT_EQ(cell.currentBezelColor(HVX8State(true, true)),
                  dark ? HVXColors::darkBlueColor() : HVXColors::red());
    }
}

// Red stands for the normal image and dark blue for the alternate. The alternate is expected in
// the dark look alone, and there only if one is set and the tag does not forbid the swap.
TEST_F(HVX8ColorTest, ButtonCellSwapsItsImageInTheDarkLookUnlessTagged) {
    const auto solid = [](const QColor& color) {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    };
    const struct {
        const char* name;
        bool dark;
        int tag;
        bool alternate;
        QColor expected;
    } rows[] = {
        {"light", false, 0, true, HVXColors::red()},
        {"dark", true, 0, true, HVXColors::darkBlueColor()},
        {"dark without an alternate", true, 0, false, HVXColors::red()},
        {"dark tagged 100", true, HVX8ButtonCell::kUnchangedImageTag, true, HVXColors::red()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXSetDarkMode(row.dark);
        HVX8ButtonCell cell;
        // Without a bezel, the probed pixel can only come from the image.
        cell.setBezelColor({});
        cell.setBezelColorDark({});
        cell.setImage(solid(HVXColors::red()));
        if (row.alternate) cell.setAlternateImage(solid(HVXColors::darkBlueColor()));
        // The tag travels in the cell state, not in the cell, so it is passed here.
        const QImage image =
            HVX8RenderCell(cell, kButton, HVX8State(true, false, HVXCellValue::Off, row.tag));
        // The solid image is 10 × 10, and the middle of the 100 × 30 button falls inside it when
        // it is centred.
        EXPECT_EQ(image.pixelColor(50, 15), row.expected);
    }
}

TEST_F(HVX8ColorTest, PlayDiscIsTheSameInBothLooks) {
    // Highlighted comes before enabled here: a pressed disabled disc has the same colour as a
    // pressed enabled one.
    const struct {
        const char* name;
        HVXCellState state;
        QColor expected;
    } rows[] = {
        {"highlighted", HVX8State(true, true), HVXColors::hexColor(QStringLiteral("0399D6"))},
        {"highlighted disabled", HVX8State(false, true),
         HVXColors::hexColor(QStringLiteral("0399D6"))},
        {"enabled", HVX8State(true, false), HVXColors::lightBlueColor()},
        {"disabled", HVX8State(false, false), HVXColors::lightGrayColor()},
    };
    for (const bool dark : {false, true}) {
        HVXSetDarkMode(dark);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dark ? " dark" : " light"));
            const QImage image = HVX8RenderCell(HVX8PlayButtonCell(), QSize(30, 30), row.state);
            EXPECT_TRUE(HVX8ColorNear(image.pixelColor(15, 15), row.expected));
            // In a 30 × 30 cell the centre of pixel (1, 1) is about 19 from the middle, beyond a
            // radius of 15, so an oval leaves it clear.
            EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "an oval, not a square";
        }
    }
}

TEST_F(HVX8ColorTest, TagEditingButtonIsFixedInBothLooks) {
    // The cell's fractions in 8 bits: 0.773 × 255 = 197, 0.722 × 255 = 184 and 0.902 × 255 = 230
    // for the red channels.
    const QColor top(197, 209, 223), bottom(184, 196, 212), flat(230, 238, 248);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetDarkMode(dark);
        TagEditingButtonCell cell;
        cell.setTitle(kBlock);
        for (const HVXCellValue value : {HVXCellValue::Off, HVXCellValue::On}) {
            const bool on = value == HVXCellValue::On;
            SCOPED_TRACE(on ? "on" : "off");
            const QImage image = HVX8RenderCell(cell, kButton, HVX8State(true, false, value));
            // Rows 0 and 29 are the ends of the gradient, and x = 10 is clear of the corner radius
            // of 3. A pixel is sampled at its centre, half a point into the gradient, which the
            // tolerance of 3 easily covers.
            EXPECT_TRUE(HVX8ColorNear(image.pixelColor(10, 0), on ? flat : top, 3));
            EXPECT_TRUE(HVX8ColorNear(image.pixelColor(10, 29), on ? flat : bottom, 3));
            EXPECT_TRUE(HVX8ColorNear(image.pixelColor(kTitleProbe), QColor(85, 85, 85)))
                << "dark grey title";
        }
    }
    HVXSetDarkMode(false);  // the light look's half opacity
    QWidget host;
    host.resize(kButton);
    // The host owns the button as its parent, and rendering the host shows the button with its
    // opacity effect applied.
    auto* button = new TagEditingButton(&host);
    button->resize(kButton);
    button->setEnabled(false);
    EXPECT_EQ(button->alphaValue(), 0.5);
    // Half of 255 is 127.5; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(qAlpha(HVX8RenderWidget(host).pixel(kBezelProbe)), 128, 2) << "half opacity";
    button->setEnabled(true);
    EXPECT_EQ(button->alphaValue(), 1.0);
    // Enabling an enabled widget sends no EnabledChange, so the opacity must stay as it was.
    button->setEnabled(true);
    EXPECT_EQ(button->alphaValue(), 1.0);
    EXPECT_EQ(qAlpha(HVX8RenderWidget(host).pixel(kBezelProbe)), 255);
}

// Enabled and disabled tell apart at a glance on either look's surface: enabled, the title reads
// (and on the dark surface the bezel stands out); disabled, title and bezel fade into the surface.
// A look switch while disabled takes effect at once.
TEST_F(HVX8ColorTest, TagEditingButtonLooksDisabledInBothLooks) {
    QWidget host;
    host.resize(200, 60);
    host.setAutoFillBackground(true);
    auto* button = new TagEditingButton(&host);
    button->tagEditingCell().setTitle(QStringLiteral("Save All Changes"));
    button->setGeometry(20, 15, 160, 30);
    // Disabled before the first look is set, so that the opacity check in the loop sees a switch
    // that happens while the button is disabled.
    button->setEnabled(false);
    // In host coordinates this is (24, 30): on the bezel's left end at mid-height, to the left of
    // the title.
    const QPoint bezel = button->geometry().topLeft() + QPoint(4, 15);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        // The host must show the window colour of the look under test, since the faded button is
        // blended with it and the contrast is measured against it.
        QPalette surface = host.palette();
        surface.setColor(QPalette::Window,
                         HVXApplicationPalette::palette(dark).color(QPalette::Window));
        host.setPalette(surface);
        // No enabled change has happened since the look switch, so a correct value here comes from
        // the theme notification.
        EXPECT_EQ(button->alphaValue(),
                  dark ? TagEditingButton::kDarkDisabledAlpha : TagEditingButton::kDisabledAlpha);
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            button->setEnabled(enabled);
            const QImage shown = host.grab().toImage();
            // The inset leaves 144 × 22 of the 160 × 30 button, keeping its edges and the surface
            // around it out of the title's contrast.
            const double title =
                HVXTextContrastIn(shown, button->geometry().adjusted(8, 4, -8, -4));
            // Pixel (2, 2) is bare host surface, as the button starts at (20, 15).
            const double bezelContrast =
                HVXContrastRatio(shown.pixelColor(bezel), shown.pixelColor(2, 2));
            if (enabled) {
                // Enabled and disabled are held apart by a gap, at least 4.5 against less than
                // 2.5, so a weak fade fails as well as none.
                EXPECT_GE(title, 4.5);
                if (dark) EXPECT_GE(bezelContrast, 3.0);
            } else {
                EXPECT_LT(title, 2.5);
                EXPECT_LT(bezelContrast, 2.5);
            }
            HVXSaveScreenshot(shown,
                              QStringLiteral("tag-editing-button-%1-%2")
                                  .arg(dark ? "dark" : "light", enabled ? "enabled" : "disabled"));
        }
        button->setEnabled(false);
    }
    // The switch back is checked too: the opacity has to go from 0.25 to 0.5 with the button still
    // disabled.
    HVXSetLookForTest(false);
    EXPECT_EQ(button->alphaValue(), TagEditingButton::kDisabledAlpha);
}

TEST_F(HVX8ColorTest, TextAndTabTitlesByLookAndState) {
    const QColor blue = HVXColors::lightBlueColor();
    // The two cells share one rule, so one table serves both. An empty textColor stands for none,
    // which gives black or white by look; the blue rows show that an own colour is blended the
    // same way, toward black in the dark look and toward white in the light.
    const struct {
        const char* name;
        bool dark;
        QColor textColor;
        HVXCellState state;
        QColor expected;
    } rows[] = {
        {"light", false, {}, HVX8State(true, false), black()},
        {"dark", true, {}, HVX8State(true, false), white()},
        {"light pressed", false, {}, HVX8State(true, true), QColor(51, 51, 51)},
        {"dark pressed", true, {}, HVX8State(true, true), QColor(204, 204, 204)},
        {"light disabled", false, {}, HVX8State(false, false), withAlpha(black(), 0.5)},
        {"dark disabled", true, {}, HVX8State(false, false), withAlpha(white(), 0.5)},
        {"blue", true, blue, HVX8State(true, false), blue},
        {"blue pressed dark", true, blue, HVX8State(true, true), HVXBlendColor(blue, 0.2, black())},
        {"blue pressed light", false, blue, HVX8State(true, true),
         HVXBlendColor(blue, 0.2, white())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXSetDarkMode(row.dark);
        HVX8TextButtonCell text;
        text.setTextColor(row.textColor);
        text.setTitle(kBlock);
        TabButtonCell tab;
        tab.setTextColor(row.textColor);
        tab.setTitle(kBlock);
        // One step of tolerance absorbs the rounding of the blend.
        EXPECT_TRUE(HVX8ColorNear(text.currentTextColor(row.state), row.expected, 1));
        EXPECT_TRUE(HVX8ColorNear(tab.currentTitleColor(row.state), row.expected, 1));
        // The getter and the title that is handed to drawing must agree, disabled rows included.
        EXPECT_EQ(tab.attributedTitle(row.state).runs().first().color,
                  tab.currentTitleColor(row.state));
        // The text cell alone is rendered, because a disabled tab draws its title in the accent
        // instead of this colour; the next test covers that.
        const QColor drawn = HVX8RenderCell(text, kButton, row.state).pixelColor(kTitleProbe);
        EXPECT_TRUE(HVX8ColorNear(drawn, row.expected));
    }
}

TEST_F(HVX8ColorTest, DisabledTabDrawsTitleAndBottomLineInTheAccent) {
    const QColor accent = HVXColors::hexColor(QStringLiteral("1FBFFD"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetDarkMode(dark);
        TabButtonCell tab;
        tab.setTitle(kBlock);
        const QImage image = HVX8RenderCell(tab, kButton, HVX8State(false, false));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(kTitleProbe), accent));
        // Both ends and the middle show that the line spans the full width; in a frame 30 high it
        // fills row 29.
        for (const int x : {0, 50, 99}) EXPECT_EQ(image.pixelColor(x, 29), accent) << x;
        EXPECT_EQ(qAlpha(image.pixel(50, 0)), 0) << "no line at the top";
        EXPECT_EQ(qAlpha(image.pixel(0, 10)), 0) << "none at the left";
        EXPECT_EQ(qAlpha(image.pixel(99, 10)), 0) << "none at the right";
        // Row 28 lies directly above the line, so a line two points high would fail here.
        EXPECT_EQ(qAlpha(image.pixel(50, 28)), 0) << "one point high";
    }
}

TEST_F(HVX8ColorTest, SmallButtonColoursByLookAndState) {
    // In the light look the bezel is the same in all three rows and only the title tells the
    // states apart; in the dark look the disabled title and bezel even share one colour.
    const struct {
        const char* name;
        bool dark;
        HVXCellState state;
        QColor bezel;
        QColor title;
    } rows[] = {
        {"dark pressed", true, HVX8State(true, true), HVXColors::darkButtonClickedColor(), white()},
        {"dark pressed disabled", true, HVX8State(false, true), HVXColors::darkButtonClickedColor(),
         white()},
        {"dark", true, HVX8State(true, false), HVXColors::darkButtonColor(), white()},
        {"dark disabled", true, HVX8State(false, false), HVXColors::darkDividerColor(),
         HVXColors::darkDividerColor()},
        {"light pressed disabled", false, HVX8State(false, true),
         HVXColors::lightGrayBackgroundColor(), HVXColors::waveColor()},
        {"light", false, HVX8State(true, false), HVXColors::lightGrayBackgroundColor(), black()},
        {"light disabled", false, HVX8State(false, false), HVXColors::lightGrayBackgroundColor(),
         HVXColors::lightGrayColor()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXSetDarkMode(row.dark);
        HVX8SmallButtonCell cell;
        // The cell has no title, so the probe sees the background alone.
        const QImage image = HVX8RenderCell(cell, kButton, row.state);
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(kBezelProbe), row.bezel));
        EXPECT_EQ(cell.currentTitleColor(row.state), row.title);
    }
}

TEST_F(HVX8ColorTest, ColoredButtonRecoloursOnlyWithATextColour) {
    HVX8ColoredButtonCell cell;
    cell.setTitle(kBlock);
    // The colour that the title has with no textColor set; the loop below expects it in the
    // pressed and the disabled state too.
    const QColor configured = cell.attributedTitle(HVX8State(true, false)).runs().first().color;
    for (const HVXCellState& state : {HVX8State(true, true), HVX8State(false, false)})
        EXPECT_EQ(cell.attributedTitle(state).runs().first().color, configured);
    cell.setTextColor(HVXColors::red());
    EXPECT_EQ(cell.currentTextColor(HVX8State(true, false)), HVXColors::red());
    EXPECT_TRUE(HVX8ColorNear(cell.currentTextColor(HVX8State(true, true)),
                              HVXBlendColor(HVXColors::red(), 0.2, black()), 0));
    // Here a disabled title keeps its own colour at half alpha, unlike HVX8TextTitleColor, which
    // falls back to white or black.
    EXPECT_EQ(cell.currentTextColor(HVX8State(false, false)), withAlpha(HVXColors::red(), 0.5));
    // The cell is rendered by itself, with no button as its control view, and must leave the
    // background clear.
    EXPECT_EQ(qAlpha(HVX8RenderCell(cell, kButton, {}).pixel(kBezelProbe)), 0)
        << "no bezel outside an HVX8ColoredButton";

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetDarkMode(dark);
        HVX8ColoredButton button;
        button.resize(kButton);
        // Flipped after construction and before rendering, so the expected colour goes by dark,
        // the look at construction, and not by the one in force while drawing.
        HVXSetDarkMode(!dark);
        EXPECT_TRUE(HVX8ColorNear(
            HVX8RenderWidget(button).pixelColor(kBezelProbe),
            dark ? HVXColors::darkButtonColor() : HVXColors::lightGrayBackgroundColor()))
            << "the look when it was made";
    }
}

TEST_F(HVX8ColorTest, StateCellsColourTitleByLookAndDimTheirMark) {
    for (const bool dark : {false, true}) {
        HVXSetDarkMode(dark);
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (enabled ? "" : " disabled"));
            HVX8RadioButtonCell cell;
            // An icon string for On is enough, because the state below is On and the other string
            // is never read.
            cell.setOnIconString(QStringLiteral("\uE837"));
            cell.setTitle(kBlock);
            const HVXCellState state = HVX8State(enabled, false, HVXCellValue::On);
            const QColor title = enabled ? (dark ? white() : black())
                                 : dark  ? HVXColors::darkDividerColor()
                                         : HVXColors::lightGrayColor();
            EXPECT_EQ(cell.attributedTitle(state).runs().first().color, title);
            const QImage mark = cell.iconImage(cell.onIconString());
            // A null image means that the font or the glyph could not be had, and the pixel checks
            // below would make no sense.
            ASSERT_FALSE(mark.isNull());
            const QColor ink = dark ? white() : black();
            const QPoint middle(mark.width() / 2, mark.height() / 2);
            // The mark's own ink depends on the look and not on the enabled state; the dimming
            // comes later, when the cell draws it.
            EXPECT_TRUE(HVX8ColorNear(mark.pixelColor(middle), ink)) << "the same mark";
            const QImage drawn = HVX8RenderCell(cell, QSize(80, 22), state);
            const QRectF place = cell.imageRect(QRectF(0, 0, 80, 22), state);
            // Rebuilds where the cell puts the mark: at the left of its rectangle, centred in a
            // height of 22. A mark 16 high starts at 11 - 8 = 3, so its middle is on row 11. The
            // radio cell's icon offset is 0 and needs no allowance.
            const QPoint at =
                (place.topLeft() + QPointF(0, 11 - mark.height() / 2.0)).toPoint() + middle;
            // Half opacity turns a solid 255 into about 128.
            EXPECT_NEAR(qAlpha(drawn.pixel(at)), enabled ? 255 : 128, 3);
        }
    }
}

TEST_F(HVX8ColorTest, PopupLineAndStepperColoursFollowTheLook) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetDarkMode(dark);
        HVX8PopupButtonCell popup;
        popup.setTitle(QStringLiteral("Keys"));
        // The popup title follows the look alone: enabled and disabled expect the same colour.
        for (const bool enabled : {true, false})
            EXPECT_EQ(popup.attributedTitle(HVX8State(enabled, false)).runs().first().color,
                      dark ? white() : HVXColors::darkGray());

        HVX8Line line;
        line.resize(40, 10);
        // Row 9 is the last of a widget 10 high, which is where the line is expected.
        EXPECT_EQ(HVX8RenderWidget(line).pixelColor(20, 9),
                  dark ? HVXColors::darkLineColor() : HVXColors::lightLineColor());

        HVX8Stepper stepper;
        stepper.resize(20, 30);
        // At y = 8 of 30 the press is in the upper half, so the stepper's clicked area becomes
        // Top.
        QTest::mousePress(&stepper, Qt::LeftButton, {}, QPoint(10, 8));
        // A second cell pointed at the same stepper, as the stepper's own cell is private; it
        // reads the clicked area through the control view.
        HVX8StepperCell cell;
        cell.setControlView(&stepper);
        const HVXCellState held = HVX8State(true, true);
        EXPECT_EQ(cell.areaBackgroundColor(HVX8Stepper::ClickArea::Top, held),
                  dark ? withAlpha(white(), 0.15) : withAlpha(HVXColors::darkGray(), 0.05));
        EXPECT_EQ(cell.areaBackgroundColor(HVX8Stepper::ClickArea::Bottom, held),
                  QColor(Qt::transparent));
        // The clicked area is still Top, but without the highlight in the state it must not be
        // tinted.
        EXPECT_EQ(cell.areaBackgroundColor(HVX8Stepper::ClickArea::Top, HVX8State(true, false)),
                  QColor(Qt::transparent));
        QWidget other;
        // A plain QWidget fails the cast to HVX8Stepper, so there is no clicked area to compare
        // and the colour is clear.
        cell.setControlView(&other);
        EXPECT_EQ(cell.areaBackgroundColor(HVX8Stepper::ClickArea::Top, held),
                  QColor(Qt::transparent))
            << "only inside an HVX8Stepper";
        QTest::mouseRelease(&stepper, Qt::LeftButton, {}, QPoint(10, 8));
    }
}

TEST_F(HVX8ColorTest, DialogBackgroundFollowsTheThemeNotification) {
    // Starts in the light look, so that the later switch to dark is a real change.
    setLook(false);
    HVX8DialogBackgroundView dialog;
    dialog.resize(60, 40);
    auto* field = new QLineEdit(&dialog);
    // The field sits at the bottom left, away from the pixel (30, 5) that is read later.
    field->setGeometry(0, 30, 20, 10);
    dialog.show();
    // Keyboard focus needs a window that is shown and active, and the field has to be in editing
    // for the switch to end it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    field->setFocus();
    dialog.setWantsShadow(true);
    // Kept from before the switch, to compare with afterwards. The cast relies on the shadow being
    // a QGraphicsDropShadowEffect.
    const QColor shadow = static_cast<QGraphicsDropShadowEffect*>(dialog.graphicsEffect())->color();
    EXPECT_EQ(shadow, HVXColors::shadowColor());

    setLook(true);
    // The same dialog object is asked before and after, so its background has to change without
    // being built again.
    EXPECT_EQ(dialog.backgroundColor(), HVXColors::darkBackgroundColor());
    EXPECT_FALSE(field->hasFocus()) << "editing ended";
    EXPECT_EQ(static_cast<QGraphicsDropShadowEffect*>(dialog.graphicsEffect())->color(), shadow)
        << "the shadow keeps its colour";
    // Turning the shadow off takes the effect away entirely; the grab that follows then shows the
    // plain background.
    dialog.setWantsShadow(false);
    EXPECT_EQ(dialog.graphicsEffect(), nullptr);
    EXPECT_EQ(dialog.grab().toImage().pixelColor(30, 5), HVXColors::darkBackgroundColor());
    setLook(false);
    EXPECT_EQ(dialog.backgroundColor(), QColor(Qt::white));
}

// The labels of the selected pill and of the others read at 4.5:1 or more on their pills, in
// both looks.
TEST_F(HVX8ColorTest, SegmentLabelsReadOnTheirPillsInBothLooks) {
    HVX8SegmentedControl control;
    control.cell().addSegment(QStringLiteral("Artist"), 90);
    control.cell().addSegment(QStringLiteral("Title"), 90);
    // With the first of two segments selected, the inner loop meets one selected and one
    // unselected pill in each look.
    control.cell().selectSegment(0);
    control.resize(control.sizeHint());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The control is built once and lives through both looks, so its labels have to follow the
        // switch.
        setLook(dark);
        const QImage image = control.grab().toImage();
        for (int index = 0; index < 2; ++index) {
            SCOPED_TRACE(index);
            // The pill rectangle may have fractions; toAlignedRect gives the smallest whole-pixel
            // rectangle that holds it.
            const QRect pill =
                control.cell().segmentPillRect(index, QRectF(control.rect())).toAlignedRect();
            // The inset of 6 and 4 points keeps the pill's edge and the colour around it out of
            // the measurement, leaving the label and its fill.
            EXPECT_GE(HVXTextContrastIn(image, pill.adjusted(6, 4, -6, -4)), 4.5);
        }
    }
}
