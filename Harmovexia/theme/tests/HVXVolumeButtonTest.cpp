// The volume button: its loudspeaker, its background and its pop-up.
#include <gtest/gtest.h>

#include <QSlider>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "HVXControlsTestSupport.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

class HVXVolumeButtonTest : public HVX8Test {
protected:
    // The standard defaults are shared by the tests of the process, so a volume left here could
    // reach the next one.
    void TearDown() override {
        defaults().removeObjectForKey(kKey);
        HVX8Test::TearDown();
    }
    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }
    const QString kKey = QStringLiteral("volume");
};

// Looks for the cross just right of the middle: for a 30 by 24 button rect().center() is (14, 11),
// the added point makes it (15, 12), and x runs from 19 to 21. The colour limits leave room for
// smoothed edges.
bool showsRedCross(HVXVolumeButton& button) {
    const QImage image = HVX8RenderWidget(button);
    const QPoint center = button.rect().center() + QPoint(1, 1);
    const QColor cross = HVXStrongestPixel(image, center.x() + 4, center.x() + 6, center.y());
    return cross.alpha() > 200 && cross.red() > 200 && cross.green() < 60;
}

TEST_F(HVXVolumeButtonTest, TheWavesFollowTheStoredVolume) {
    struct Row {
        const char* name;
        QVariant stored;  // invalid: no value
        int waves;
        bool muted;
    };
    // Stored values are limited to 0 to 1: 5.0 counts as 1 and shows three waves, -1.0 counts as
    // 0. Text, NaN and a missing value also end at 0 waves and muted.
    const Row rows[] = {
        {"0.2", 0.2, 1, false},
        {"0.5", 0.5, 2, false},
        {"0.9", 0.9, 3, false},
        {"0", 0.0, 0, true},
        {"no value", QVariant(), 0, true},
        {"text", QStringLiteral("abc"), 0, true},
        {"not a number", std::nan(""), 0, true},
        {"negative", -1.0, 0, true},
        {"above one", 5.0, 3, false},
    };
    // One button goes through all rows, so each row also shows that a new stored value is picked
    // up without setting the key again.
    HVXVolumeButton button;
    button.resize(30, 24);
    button.setPreferencesKey(kKey);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            defaults().setObject(kKey, row.stored);
        else
            defaults().removeObjectForKey(kKey);
        EXPECT_GE(button.volume(), 0.0f);
        EXPECT_LE(button.volume(), 1.0f);
        EXPECT_EQ(button.isMuted(), row.muted);
        EXPECT_EQ(HVXWaveCount(button), row.waves);
        EXPECT_EQ(showsRedCross(button), row.muted);
    }

    // Without a key the volume counts as full and is never muted.
    button.setPreferencesKey(QString());
    // A stored zero would mute the button if it still read its former key.
    defaults().setObject(kKey, 0.0);
    EXPECT_EQ(HVXWaveCount(button), 3);
    EXPECT_FALSE(showsRedCross(button));
}

TEST_F(HVXVolumeButtonTest, AChangeOfTheKeyRepaintsAtOnce) {
    HVXVolumeButton button;
    button.resize(30, 24);
    button.setPreferencesKey(kKey);
    defaults().setObject(kKey, 0.9);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Paints still due from showing must be over before the counter starts, or they would pass for
    // the repaint under test.
    QCoreApplication::processEvents();
    HVXPaintCounter counter(button);
    defaults().setObject(kKey, 0.1);
    // The paint arrives through the event loop, which has to run before the count is read.
    QTest::qWait(50);
    EXPECT_GE(counter.paints(), 1);
}

// The cell works out its colour without a button: plain black or white for the look, and when
// pressed that colour blended with its opposite.
TEST_F(HVXVolumeButtonTest, TheIconColourFollowsTheLookAndThePress) {
    HVXVolumeButtonCell cell;
    HVXCellState pressed;
    pressed.highlighted = true;
    setLook(false);
    EXPECT_EQ(cell.color({}), QColor(Qt::black));
    EXPECT_EQ(cell.color(pressed), HVXBlendColor(Qt::black, 0.3, Qt::white));
    setLook(true);
    EXPECT_EQ(cell.color({}), QColor(Qt::white));
    EXPECT_EQ(cell.color(pressed), HVXBlendColor(Qt::white, 0.3, Qt::black));
}

TEST_F(HVXVolumeButtonTest, TheBackgroundRoundsOnlyTheCornersAskedFor) {
    struct Row {
        const char* name;
        double radius;
        bool topOnly;
        bool leftOnly;
        bool topLeft, topRight, bottomLeft, bottomRight;  // rounded
    };
    // The two limits combine, so top and left together leave just the top left corner rounded. A
    // radius of 0 or below rounds nothing, whichever corners are asked for.
    const Row rows[] = {
        {"all", 2.5, false, false, true, true, true, true},
        {"top only", 2.5, true, false, true, true, false, false},
        {"top only, radius 0", 0, true, false, false, false, false, false},
        {"left only", 2.5, false, true, true, false, true, false},
        {"top and left", 2.5, true, true, true, false, false, false},
        {"negative radius", -4, false, false, false, false, false, false},
    };
    HVXVolumeButton button;
    button.resize(30, 24);
    button.setLightColor(HVXColors::blue());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        button.volumeCell().setCornerRadius(row.radius);
        button.volumeCell().setRoundTopOnly(row.topOnly);
        button.volumeCell().setRoundLeftOnly(row.leftOnly);
        const QImage image = HVX8RenderWidget(button);
        // A rounded corner does not fill its outermost pixel fully, so that pixel keeps some
        // transparency; a square corner is opaque.
        const auto rounded = [&](int x, int y) { return image.pixelColor(x, y).alpha() < 255; };
        EXPECT_EQ(rounded(0, 0), row.topLeft);
        EXPECT_EQ(rounded(29, 0), row.topRight);
        EXPECT_EQ(rounded(0, 23), row.bottomLeft);
        EXPECT_EQ(rounded(29, 23), row.bottomRight);
    }
}

TEST_F(HVXVolumeButtonTest, ThePopUpOpensBelowOrAboveAndADisabledButtonIgnoresClicks) {
    QWidget window;
    window.resize(200, 300);
    auto* button = new HVXVolumeButton(&window);
    button->setGeometry(80, 140, 30, 24);
    auto* slider = new QSlider(Qt::Vertical);
    slider->resize(40, 100);
    button->setVolumeView(slider);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // The pop-up window is not made before a click opens it, so null shows that the disabled
    // button did nothing.
    EXPECT_EQ(button->volumeWindow(), nullptr);
    button->setEnabled(true);

    const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
    button->setPopupDirection(HVXVolumeButton::Above);
    QTest::mouseClick(button, Qt::LeftButton);
    HVXVolumeWindow* popup = button->volumeWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // QRect's bottom() is the last row inside the pop-up, hence the 1; the 4 is the gap to the
    // button. With the button's top at 200 the pop-up's bottom() is 195.
    EXPECT_EQ(popup->geometry().bottom() + 1 + 4, global.top());
    EXPECT_NEAR(popup->geometry().center().x(), global.center().x(), 1);

    // A second click on the button fades the pop-up out.
    QTest::mouseClick(button, Qt::LeftButton);
    // The fade takes time, so visibility is polled for up to 20 seconds and the next line gives
    // the verdict.
    QTest::qWaitFor([&] { return !popup->isVisible(); }, 20000);
    EXPECT_FALSE(popup->isVisible());

    // Moving the button elsewhere closes the pop-up it had opened.
    QTest::mouseClick(button, Qt::LeftButton);
    // The same pointer is used after reopening, so the pop-up window has to survive being closed.
    ASSERT_TRUE(popup->isVisible());
    QWidget other;
    button->setParent(&other);
    QTest::qWaitFor([&] { return !popup->isVisible(); }, 20000);
    EXPECT_FALSE(popup->isVisible());
}

// The button over a setting with its slider: moving the slider writes the setting, the setting
// moves the slider back (kept within 0 to 1), and the pop-up stays on screen at every edge.
TEST_F(HVXVolumeButtonTest, TheSliderWritesTheSettingAndThePopUpStaysOnScreen) {
    const QRect area = HVXAvailableAreaAt(QPoint());
    QWidget window;
    HVXVolumeButton* button = HVXVolumeButton::forSetting(kKey, QSize(30, 28));
    button->setParent(&window);
    defaults().setFloat(kKey, 0.5f);
    // With the window filling the area, three rows ask for a side that has no room: above at the
    // top edge, below at the bottom edge. The pop-up must then be placed elsewhere to stay inside.
    const struct {
        const char* name;
        Qt::Alignment edge;
        int direction;
    } edges[] = {{"top left, below", Qt::AlignTop | Qt::AlignLeft, HVXVolumeButton::Below},
                 {"top right, above", Qt::AlignTop | Qt::AlignRight, HVXVolumeButton::Above},
                 {"bottom right, below", Qt::AlignBottom | Qt::AlignRight, HVXVolumeButton::Below},
                 {"bottom left, below", Qt::AlignBottom | Qt::AlignLeft, HVXVolumeButton::Below}};
    for (const bool maximised : {true, false}) {
        window.setGeometry(maximised ? area
                                     : QRect(area.topLeft() + QPoint(60, 40), QSize(300, 200)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const auto& row : edges) {
            SCOPED_TRACE(std::string(row.name) + (maximised ? " maximised" : " small"));
            // Reads the window's real size once it is exposed, as the window system may not grant
            // the one asked for.
            button->move(
                QStyle::alignedRect(Qt::LeftToRight, row.edge, button->size(), window.rect())
                    .topLeft());
            button->setPopupDirection(row.direction);
            QTest::mouseClick(button, Qt::LeftButton);
            HVXVolumeWindow* popup = button->volumeWindow();
            ASSERT_TRUE(popup && popup->isVisible());
            EXPECT_TRUE(area.contains(popup->frameGeometry()))
                << popup->frameGeometry().x() << "," << popup->frameGeometry().y();
            button->closePopup();
            // Lets the fade end so that the next row starts with a hidden pop-up, which a click
            // opens.
            QTest::qWaitFor([&] { return !popup->isVisible(); }, 20000);
        }
    }

    // The closed pop-up keeps its window and slider, and the slider and the setting still follow
    // each other while it is hidden. The slider counts in hundredths: 0.5 is 50.
    auto* slider = button->volumeWindow()->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 50);
    slider->setValue(80);
    EXPECT_FLOAT_EQ(defaults().floatForKey(kKey), 0.8f);
    EXPECT_FLOAT_EQ(button->volume(), 0.8f);
    defaults().setFloat(kKey, 0.1f);
    EXPECT_EQ(slider->value(), 10);
    for (const double stored : {3.0, -1.0, std::nan("")}) {
        defaults().setObject(kKey, stored);
        // NaN > 1 is false, so NaN is expected at 0 along with -1.0.
        EXPECT_EQ(slider->value(), stored > 1 ? 100 : 0) << stored;
        EXPECT_EQ(button->volume(), stored > 1 ? 1.0f : 0.0f) << stored;
    }
}

}  // namespace
