/*
 * Checks the editor's buttons by sending mouse events and by reading pixels from grabbed images.
 * The downbeat button is compared with and without a receiver for its release signal, since that
 * decides whether a press survives leaving the button. The square buttons are judged by relative
 * brightness at chosen points, so each shade is read in one state and compared with the next.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "Harmovexia/editor/HVXDownbeatButton.h"
#include "Harmovexia/editor/HVXSquareButton.h"

namespace {

// Takes image pixels, so the coordinates in the tests hold when a grab has one pixel per widget
// point.
int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

}  // namespace

TEST(HVXDownbeatButton, WithoutAReleaseActionItActsAsItsBase) {
    HVXDownbeatButton button;
    button.resize(80, 30);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // x 200 is well outside the 80-point button.
    QTest::mouseMove(&button, QPoint(200, 10));
    EXPECT_FALSE(button.isDown()) << "leaving the button lets go, as the base does";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(clicked.count(), 0);
}

TEST(HVXDownbeatButton, WithAReleaseActionItTracksOutsideAndFiresOnce) {
    HVXDownbeatButton button;
    button.resize(80, 30);
    button.setAutoRepeat(true);
    button.setAutoRepeatDelay(100);
    button.setAutoRepeatInterval(50);
    button.show();
    // Connecting the spy gives the button its release action, so this has to come before the
    // press.
    QSignalSpy released(&button, &HVXDownbeatButton::mouseUpAction);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&button, QPoint(200, 10));
    EXPECT_TRUE(button.isDown()) << "tracking goes on outside";
    // With a delay of 100 ms and an interval of 50 ms the second repeat is due after about 150 ms;
    // the 20 s limit just leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() >= 2; }, 20000))
        << "the action repeats while held";
    EXPECT_EQ(released.count(), 0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(released.count(), 1);
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(released.count(), 1) << "only the tracked press";
}

TEST(HVXSquareButton, BordersGradientsAndStates) {
    HVXSquareButton button;
    button.resize(60, 30);
    const auto shot = [&] { return button.grab().toImage(); };
    QImage image = shot();
    EXPECT_GT(grey(image, 30, 0), 230) << "mask 0: no border";
    EXPECT_GT(grey(image, 30, 2), grey(image, 30, 27)) << "lighter at the top";

    // 5 is bits 1 and 4, which here give the two horizontal edges and no side edge.
    button.setBorderMask(5);
    image = shot();
    EXPECT_NEAR(grey(image, 30, 0), 191, 1) << "the edge at minimum y";
    EXPECT_NEAR(grey(image, 30, 29), 191, 1) << "the edge at maximum y";
    EXPECT_NE(grey(image, 0, 15), 191) << "no side edges";
    EXPECT_NE(grey(image, 59, 15), 191);

    const int enabledMiddle = grey(image, 30, 15);
    button.setDown(true);
    const int pressedMiddle = grey(shot(), 30, 15);
    // A tenth of the full range of 255 is 25.5 grey levels.
    EXPECT_NEAR(enabledMiddle - pressedMiddle, 25.5, 2) << "0.1 darker";
    // Released first, so that the next shade comes from the disabled state alone.
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_LT(grey(shot(), 30, 15), pressedMiddle) << "disabled is darker still";
}

TEST(HVXSquareAddButton, OnlyTheOutlineWhenDisabled) {
    HVXSquareAddButton button;
    button.resize(60, 30);
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_GT(grey(enabled, 10, 15), 200) << "the gradient inside the tab";
    EXPECT_NE(enabled.pixel(10, 15), disabled.pixel(10, 15)) << "no gradient when disabled";
    // (58, 3) lies near the upper right corner, beyond the slanted side, so the state must not
    // change it.
    EXPECT_EQ(enabled.pixel(58, 3), disabled.pixel(58, 3)) << "outside the slant: nothing drawn";
}
