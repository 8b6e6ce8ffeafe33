// The styled push buttons, the click view, the line box, the controls bar's recolouring and the
// switch.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "HVXBothLooks.h"
#include "HVXControlsTestSupport.h"
#include "Harmovexia/theme/AddFilesButton.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/ClickView.h"
#include "Harmovexia/theme/HVXAudioControlsView.h"
#include "Harmovexia/theme/HVXBlendoraButton.h"
#include "Harmovexia/theme/HVXBox.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/HVXUpdateButton.h"
#include "Harmovexia/theme/PaddedButton.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// Adds nothing of its own; setLook comes from HVX8Test.
class HVXPushButtonsTest : public HVX8Test {};

TEST_F(HVXPushButtonsTest, TheBoxDrawsOnlyItsBottomLineInTheLooksColour) {
    HVXBox box;
    // Twelve rows make y 11 the last one. Colour there and full transparency in row 10 together
    // show that the line is one pixel thick.
    box.resize(40, 12);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        const QImage image = HVX8RenderWidget(box);
        EXPECT_EQ(image.pixelColor(20, 11),
                  dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
        EXPECT_EQ(image.pixelColor(20, 10).alpha(), 0);
        EXPECT_EQ(image.pixelColor(20, 0).alpha(), 0);
    }
}

// The cell is drawn at rest and pressed, and the pressed image serves as the plain gradient. At
// rest the same colours are blended with 0.1 of black, so pressing makes the button brighter.
TEST_F(HVXPushButtonsTest, TheGradientCellDarkensAtRestAndWritesWhite) {
    GradientButtonCell cell;
    cell.setTitle(QStringLiteral("Go"));
    HVXCellState pressed;
    pressed.highlighted = true;
    const QImage rest = HVX8RenderCell(cell, {60, 30}, {});
    const QImage bright = HVX8RenderCell(cell, {60, 30}, pressed);
    // Allows 2 per channel because a pixel shows the colour at its centre, not at the gradient's
    // very end. Over 30 rows the first centre lies 1/60 of the way in, so a channel spanning 60 is
    // already off by 1.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    const QColor start = GradientButtonCell::gradientStart();
    const QColor end = GradientButtonCell::gradientEnd();
    EXPECT_TRUE(near(bright.pixelColor(4, 0), start));
    EXPECT_TRUE(near(bright.pixelColor(4, 29), end));
    EXPECT_TRUE(near(rest.pixelColor(4, 0), HVXBlendColor(start, 0.1, Qt::black)));
    EXPECT_TRUE(near(rest.pixelColor(4, 29), HVXBlendColor(end, 0.1, Qt::black)));
    // Where the strokes of the title fall depends on the font, so the middle of the button is
    // searched for its lightest pixel. Above 240 of 255 is close to white.
    int brightest = 0;
    for (int x = 15; x < 45; ++x)
        for (int y = 5; y < 25; ++y)
            brightest = std::max(brightest, rest.pixelColor(x, y).lightness());
    EXPECT_GT(brightest, 240);
    // The white title reads on the resting blue, top to bottom.
    for (const int y : {0, 15, 29}) {
        SCOPED_TRACE(y);
        EXPECT_GE(HVXContrastRatio(Qt::white, rest.pixelColor(4, y)), 4.5);
    }

    // The add-files bezel is square on the left and rounded on the right.
    AddFilesButtonCell addFiles;
    const QImage bezel = HVX8RenderCell(addFiles, {60, 30}, {});
    // An alpha of 255 means the corner is filled. The rounded corner need only be below that, as
    // smoothing may leave it partly covered.
    EXPECT_EQ(bezel.pixelColor(0, 0).alpha(), 255);
    EXPECT_LT(bezel.pixelColor(59, 0).alpha(), 255);
}

TEST_F(HVXPushButtonsTest, BlendoraTitlesFollowTheButtonsState) {
    HVXBlendoraButtonCell cell;
    cell.setTitle(QStringLiteral("Check downbeat"));
    HVXCellState disabled;
    disabled.enabled = false;
    HVXCellState pressed;
    pressed.highlighted = true;
    const QColor slate(0x3F, 0x4F, 0x68);
    // first() needs at least one run, which the title set above provides.
    EXPECT_EQ(cell.attributedTitle({}).runs().first().color, slate);
    EXPECT_EQ(cell.attributedTitle(pressed).runs().first().color,
              HVXBlendColor(slate, 0.5, Qt::black));
    EXPECT_EQ(cell.attributedTitle(disabled).runs().first().color, QColor(0xB1, 0xC2, 0xDF));
    // The dark look reads the light grey over its dark surface; disabled, the slate.
    HVXSetLookForTest(true);
    // The same cell is asked again after the switch, so its title colour has to follow the current
    // look and not the one it was created in.
    EXPECT_EQ(cell.attributedTitle({}).runs().first().color, HVXColors::lightGrayColor());
    EXPECT_GE(HVXContrastRatio(cell.attributedTitle({}).runs().first().color,
                               HVXColors::darkBackgroundColor()),
              4.5);
    EXPECT_EQ(cell.attributedTitle(disabled).runs().first().color, slate);
    // Put back here because the look would otherwise carry over into whatever runs next.
    HVXSetLookForTest(false);
    const QRectF bounds(0, 0, 200, 30);
    // The qualified call runs the base class's version on the same cell. The shift of 16 is thus
    // measured against the standard layout and holds whatever that layout returns.
    EXPECT_EQ(cell.titleRect(bounds, {}).left(),
              cell.HVXStandardButtonCell::titleRect(bounds, {}).left() + 16);
}

TEST_F(HVXPushButtonsTest, APaddedButtonGrowsByItsPaddingAndDimsWhileDisabled) {
    PaddedButton button(std::make_unique<GradientButtonCell>());
    // The base class's hint is the reference here as well; without padding the two must agree.
    EXPECT_EQ(button.sizeHint(), button.HVXCellButton::sizeHint());
    button.setPadding({6, 2});
    // Padding counts on both sides: 2 * 6 = 12 in width and 2 * 2 = 4 in height.
    EXPECT_EQ(button.sizeHint(), button.HVXCellButton::sizeHint() + QSize(12, 4));
    EXPECT_EQ(button.graphicsEffect(), nullptr);
    button.setEnabled(false);
    // The effect exists only while the button is disabled. After enabling, the pointer must be
    // null again, so an effect left in place at full strength would fail too.
    ASSERT_NE(button.graphicsEffect(), nullptr);
    button.setEnabled(true);
    EXPECT_EQ(button.graphicsEffect(), nullptr);
}

TEST_F(HVXPushButtonsTest, AddFilesExplainsWhatStopsTheAnalysis) {
    // Never handed to the button, which still has to see its flags at the moment of each click.
    HVXFakeApplicationDelegate delegate;
    QWidget window;
    auto* button = new AddFilesButton(&window);
    button->setGeometry(10, 10, 100, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString update = QStringLiteral(
        "An update is required to analyze new files. Please click the Update button to begin.");
    const QString network =
        QStringLiteral("Please check that your internet connection is working, and try again.");
    struct Row {
        const char* name;
        bool updateRequired;
        bool networkAvailable;
        QString help;
    };
    // The order matters. The first row has both problems and shows that the update message wins
    // over the network one. The last expects no text, so a click must also clear what the row
    // before it left.
    const Row rows[] = {
        {"update, network down", true, false, update},
        {"network down", false, false, network},
        {"all well", false, true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        delegate.updateRequired = row.updateRequired;
        delegate.networkAvailable = row.networkAvailable;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(button->helpText(), row.help);
    }
}

TEST_F(HVXPushButtonsTest, AClickViewSendsOnceForADoubleClick) {
    ClickView view;
    view.resize(40, 40);
    int actions = 0;
    QObject::connect(&view, &ClickView::action, [&] { ++actions; });
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    // These two calls send what follows the first click of a double-click: the second press,
    // marked as a double-click, and its release. Neither may send the action, so the count stays
    // at 1.
    QTest::mouseDClick(&view, Qt::LeftButton);
    QTest::mouseRelease(&view, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
}

// A toolkit button whose cell draws its interior as a filled rectangle.
class HVXFilledCell : public HVXButtonCell {
protected:
    // Fills only interiorRect and not the whole frame, so the margin stays transparent and the
    // test can tell the two apart. The state is ignored: the cell looks the same pressed or
    // disabled.
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXButtonCellState&) const override {
        painter.fillRect(interiorRect(frame), Qt::green);
    }
};

class HVXFilledButton : public HVXButton {
protected:
    // The caller gets ownership of a new cell. In C++ a base class constructor cannot reach this
    // override, so the cell has to be requested once the button is fully built.
    std::unique_ptr<HVXButtonCell> cellClass() const override {
        return std::make_unique<HVXFilledCell>();
    }
};

TEST_F(HVXPushButtonsTest, AToolkitButtonSubclassDrawsThroughItsCellClass) {
    HVXFilledButton button;
    button.resize(30, 20);
    // A cast of the address gives null on a mismatch instead of throwing, so a wrong cell type
    // shows up as an ordinary failed check.
    EXPECT_NE(dynamic_cast<HVXFilledCell*>(&button.cell()), nullptr);
    const QImage image = HVX8RenderWidget(button);
    const QRect interior = button.cell().interiorRect(QRectF(button.rect())).toRect();
    EXPECT_EQ(image.pixelColor(interior.center()), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    HVXUpdateButton update;
    EXPECT_NE(dynamic_cast<HVXUpdateButtonCell*>(&update.cell()), nullptr);
    // Colours are compared exactly, so the expected one is built from the same kind of fractional
    // values and not from rounded bytes.
    EXPECT_EQ(update.cell().attributedTitle().color, QColor::fromRgbF(1.0, 0.99, 0.93));
}

// Puts one field of each kind in the bar, switches to dark once and checks which were recoloured.
// Plain labels turn white, also inside a group; a label with a child widget and the 12 point key
// field keep their colour, while the 18 point key field turns white.
TEST_F(HVXPushButtonsTest, TheBarRecoloursFieldsBySize) {
    HVXAudioControlsView bar;
    auto addLabel = [&](const QString& text, double points, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        label->setFont(HVXFonts::systemFont(points));
        return label;
    };
    QLabel* small = addLabel(QStringLiteral("small"), 15.0, &bar);
    QLabel* rich = addLabel(QStringLiteral("<i>rich</i>"), 15.5, &bar);
    auto* group = new QWidget(&bar);
    QLabel* nested = addLabel(QStringLiteral("nested"), 12, group);
    auto* holder = addLabel(QStringLiteral("holder"), 12, &bar);
    // The child makes this label a container, which is the one difference between it and the
    // labels that are recoloured.
    new QWidget(holder);
    auto keyField = [&](double points) {
        auto* field = new BorderedTextField(std::make_unique<BorderedKeyTextFieldCell>(), &bar);
        field->setFont(HVXFonts::systemFont(points));
        return field;
    };
    BorderedTextField* smallKey = keyField(12);
    BorderedTextField* largeKey = keyField(18);
    auto* edited = new QLineEdit(&bar);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The line edit has been given the focus before the look changes, so the last check covers a
    // field in use.
    edited->setFocus();
    const QColor untouched = small->palette().color(QPalette::WindowText);
    // If the starting colour were already white, the checks for white below would pass without any
    // recolouring, so the test stops here.
    ASSERT_NE(untouched, QColor(Qt::white));

    setLook(true);
    const auto textColor = [](QWidget* widget) {
        return widget->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(textColor(small), QColor(Qt::white));
    // Rich text carries its colour in the HTML, so the text is searched and not the palette. The
    // italic check shows that recolouring kept the formatting.
    EXPECT_TRUE(rich->text().contains(QStringLiteral("#ffffff")));
    EXPECT_TRUE(rich->text().contains(QStringLiteral("italic")));
    EXPECT_EQ(textColor(nested), QColor(Qt::white));
    EXPECT_EQ(textColor(holder), untouched);
    EXPECT_EQ(textColor(smallKey), untouched);
    EXPECT_EQ(textColor(largeKey), QColor(Qt::white));
    EXPECT_EQ(edited->palette().color(QPalette::Base), HVXColors::dark2Color());
}

TEST_F(HVXPushButtonsTest, TheSwitchHasTheExactGeometry) {
    HVXSwitchButton bare;
    // With no titles the width is the track of 43 and a gap of 10 on each side, 63, plus 1. The
    // track's left is (64 - 43) / 2 = 10.5, rounded down to 10.
    EXPECT_EQ(bare.sizeHint(), QSize(64, 20));
    bare.resize(bare.sizeHint());
    EXPECT_EQ(bare.trackRect(), QRectF(10, 0, 43, 20));
    EXPECT_EQ(bare.restingKnobRect(), QRectF(13, 3, 14, 14));
    bare.setChecked(true);
    // The knob keeps 3 from either end of the track: off at 10 + 3 = 13, on at 10 + 43 - 3 - 14 =
    // 36.
    EXPECT_EQ(bare.restingKnobRect(), QRectF(36, 3, 14, 14));

    // Titles 40 and 10 points wide: 114 wide, the track at x 35, the on text from -15 to 25.
    EXPECT_EQ(HVXSwitchButton::naturalWidth(40, 10), 114);
    const QRectF track = HVXSwitchButton::trackRect(QRectF(0, 0, 114, 20));
    EXPECT_EQ(track, QRectF(35, 0, 43, 20));
    EXPECT_EQ(track.left() - 10 - 40, -15);

    // The same rule with titles measured in the switch's font.
    HVXSwitchButton titled;
    QFont font = titled.font();
    // A size in pixels keeps the font from scaling with the screen's resolution.
    font.setPixelSize(10);
    titled.setFont(font);
    const QFontMetricsF metrics(font);
    // Grows while one more letter still fits in 40, since the width of a letter differs between
    // fonts. The real width is measured afterwards and used in place of 40.
    QString on = QStringLiteral("M");
    while (metrics.horizontalAdvance(on + QLatin1Char('M')) <= 40) on += QLatin1Char('M');
    const double onWidth = metrics.horizontalAdvance(on);
    titled.setOnTitle(on);
    titled.setOffTitle(QStringLiteral("i"));
    const double offWidth = metrics.horizontalAdvance(QStringLiteral("i"));
    // The 1 is added after rounding down, so a whole sum grows too: 113 becomes 114 and not 113.
    EXPECT_EQ(titled.sizeHint().width(), int(std::floor(onWidth + offWidth + 63)) + 1);
    titled.resize(titled.sizeHint());
    EXPECT_EQ(titled.trackRect().left(), std::floor((titled.width() - 43) * 0.5));
    // Unlike QRect, QRectF::right() is exactly left plus width, so the gap of 10 needs no
    // correction by one.
    EXPECT_EQ(titled.onTitleRect().right(), titled.trackRect().left() - 10);
    EXPECT_EQ(titled.offTitleRect().left(), titled.trackRect().right() + 10);
}

TEST_F(HVXPushButtonsTest, TheSwitchIgnoresItsOwnTitleAndSlides) {
    QWidget window;
    auto* toggle = new HVXSwitchButton(&window);
    toggle->setOnTitle(QStringLiteral("ON"));
    toggle->setOffTitle(QStringLiteral("OFF"));
    // The extra 40 is shared by both sides, which keeps the two titles inside the widget where
    // they can be clicked.
    toggle->setGeometry(QRect(QPoint(10, 10), toggle->sizeHint() + QSize(40, 0)));
    window.resize(200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int actions = 0;
    QObject::connect(toggle, &QAbstractButton::clicked, [&] { ++actions; });

    // The switch is off, so a click on the off title asks for the state it already has: nothing
    // changes and no action is sent. The on title is clicked next and does flip it.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->offTitleRect().center().toPoint());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(actions, 0);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->onTitleRect().center().toPoint());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(actions, 1);
    // The knob starts its slide away from its resting place and ends resting at the right.
    EXPECT_LT(toggle->knobRect().left(), toggle->restingKnobRect().left());
    // Waits up to ten times the length of the slide, which leaves room for a slow machine, and
    // returns as soon as the knob rests.
    EXPECT_TRUE(
        QTest::qWaitFor([toggle] { return toggle->knobRect() == toggle->restingKnobRect(); },
                        10 * HVXSwitchButton::kSlideMilliseconds));

    for (const bool dark : {false, true}) {
        setLook(dark);
        HVXSaveScreenshot(window,
                          dark ? QStringLiteral("switch-dark") : QStringLiteral("switch-light"));
    }
}

TEST_F(HVXPushButtonsTest, TheSwitchStateReadsAtAGlanceInBothLooks) {
    QWidget window;
    auto* toggle = new HVXSwitchButton(&window);
    toggle->setGeometry(QRect(QPoint(0, 0), toggle->sizeHint()));
    window.resize(toggle->size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With no titles the track spans x 10 to 53, so the sample columns are 20, 32 and 43. The knob
    // covers 13 to 27 when off and 36 to 50 when on: each end is under the knob in one state, and
    // the middle in neither.
    const QRectF track = toggle->trackRect();
    const QPoint middle = track.center().toPoint();
    const QPoint leftEnd(int(track.left() + 10), middle.y());
    const QPoint rightEnd(int(track.right() - 10), middle.y());
    const auto settled = [toggle] { return toggle->knobRect() == toggle->restingKnobRect(); };

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        // Both passes rely on starting with the switch off; the second click of each pass restores
        // that for the next.
        ASSERT_FALSE(toggle->isChecked());
        const QImage off = toggle->grab().toImage();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(toggle->isChecked());
        // The on image may only be taken once the knob has stopped, or it could still cover the
        // middle sample.
        ASSERT_TRUE(QTest::qWaitFor(settled));
        const QImage on = toggle->grab().toImage();
        HVXSaveScreenshot(window, QStringLiteral("switch-on-") +
                                      (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, middle);
        // Waits again so that the off image of the next pass does not catch the knob on its way
        // back.
        ASSERT_TRUE(QTest::qWaitFor(settled));

        // The track's fill tells the states apart, and the knob rests right while on.
        EXPECT_GE(HVXContrastRatio(on.pixelColor(middle), off.pixelColor(middle)), 3.0);
        // Off, the right end shows bare track like the middle, and the left end differs because
        // the knob lies there. The two checks after this one are the mirror image for on.
        EXPECT_EQ(off.pixelColor(rightEnd), off.pixelColor(middle));
        EXPECT_NE(off.pixelColor(leftEnd), off.pixelColor(middle));
        EXPECT_EQ(on.pixelColor(leftEnd), on.pixelColor(middle));
        EXPECT_NE(on.pixelColor(rightEnd), on.pixelColor(middle));
        // The knob stands out from the track under it.
        EXPECT_GE(HVXContrastRatio(on.pixelColor(rightEnd), on.pixelColor(middle)), 3.0);
    }
}

}  // namespace
