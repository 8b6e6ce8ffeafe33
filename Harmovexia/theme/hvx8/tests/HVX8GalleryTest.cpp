/*
 * Drives the gallery with simulated mouse input and compares widget state, pixels and screenshots.
 * Tests that run in both looks open a shown, active window through shownGallery, a new one per
 * look; the glyph and segment tests work on a gallery that is never shown, and the size test needs
 * none. Expected positions and start values come from the sizes set in the gallery, so a change
 * there has to be carried over here.
 */
#include <QGraphicsDropShadowEffect>
#include <QTest>

#include "HVX8Gallery.h"
#include "HVX8TestSupport.h"
#include "Harmovexia/theme/HVXColors.h"
#include "tests/support/HVXScreenshots.h"

class HVX8GalleryTest : public HVX8Test {
protected:
    // A gallery in the given look, on screen and active.
    static std::unique_ptr<HVX8Gallery> shownGallery(bool dark) {
        // The look comes first because the gallery chooses its text colours while it is being
        // built.
        setLook(dark);
        auto gallery = std::make_unique<HVX8Gallery>();
        gallery->resize(gallery->sizeHint());
        gallery->show();
        gallery->activateWindow();
        // Activation is asynchronous, so this waits for it. EXPECT is used because gtest's ASSERT
        // needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowActive(gallery.get()));
        return gallery;
    }
};

TEST_F(HVX8GalleryTest, ShadowButtonFollowsThePointerThePressAndTheEnabledFlag) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::unique_ptr<HVX8Gallery> gallery = shownGallery(dark);
        HVX8ShadowButton& button = *gallery->shadowButton;
        // Asks the button again on each call, because the effect comes and goes during the test
        // and a stored pointer could outlive it.
        const auto shadow = [&] {
            return qobject_cast<QGraphicsDropShadowEffect*>(button.graphicsEffect());
        };
        const QPoint centre = button.rect().center();

        // The point (2, 2) lies in the gallery's 16 point margin, clear of the controls. Starting
        // there makes the next move a true entry.
        QTest::mouseMove(gallery.get(), QPoint(2, 2));
        ASSERT_FALSE(button.wantsShadow());
        QTest::mouseMove(&button, centre);
        ASSERT_TRUE(button.wantsShadow()) << "the pointer entered";
        ASSERT_NE(shadow(), nullptr);
        EXPECT_EQ(shadow()->offset(), QPointF(0, 5));
        EXPECT_EQ(shadow()->blurRadius(), 10);
        const QColor expected = dark ? HVXColors::darkShadowColor() : HVXColors::shadowColor();
        // Checked right after the entry, while the fade is still running and the alpha is below
        // its final value.
        EXPECT_LT(shadow()->color().alpha(), expected.alpha()) << "fades in";
        // Runs the event loop for the length of the fade plus 100 ms of slack, so the colour can
        // be compared with no tolerance.
        QTest::qWait(HVX8ShadowButton::kFadeMilliseconds + 100);
        ASSERT_NE(shadow(), nullptr);
        EXPECT_TRUE(HVX8ColorNear(shadow()->color(), expected, 0));

        QTest::mousePress(&button, Qt::LeftButton, {}, centre);
        EXPECT_EQ(shadow(), nullptr) << "no shadow while held";
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
        EXPECT_NE(shadow(), nullptr) << "back after a release outside";

        button.setEnabled(false);
        EXPECT_EQ(shadow(), nullptr) << "gone at once when disabled";
        // The pointer has not moved since the press, so the shadow's return depends on the button
        // still counting as hovered.
        button.setEnabled(true);
        EXPECT_NE(shadow(), nullptr) << "back when enabled while hovered";
        QTest::mouseMove(gallery.get(), QPoint(2, 2));
        EXPECT_EQ(shadow(), nullptr) << "gone when the pointer leaves";
    }
}

TEST_F(HVX8GalleryTest, ShadowButtonIsTenPointsWiderThanItsCell) {
    HVX8ShadowButton shadow;
    HVXCellButton plain(std::make_unique<HVX8ButtonCell>());
    // The cast gives both list entries the same pointer type, which the loop needs to deduce its
    // list.
    for (HVXCellButton* button : {static_cast<HVXCellButton*>(&shadow), &plain})
        button->cellAs<HVX8ButtonCell>().setTitle(QStringLiteral("Add Files"));
    // Compares two hints for the same title instead of fixed numbers, so font metrics cancel out.
    // The heights must be equal.
    EXPECT_EQ(shadow.sizeHint(), plain.sizeHint() + QSize(10, 0));
}

TEST_F(HVX8GalleryTest, PauseButtonShowsThePauseOrPlayGlyph) {
    HVX8Gallery gallery;
    HVX8PlayPauseButton& button = *gallery.pauseButton;
    // Read once before the glyph is switched; the check below then shows that this one font has
    // both glyphs.
    const QFont font = button.buttonCell().font();
    for (const auto& [showPause, glyph] :
         {std::pair{true, u'\uE034'}, std::pair{false, u'\uE037'}}) {
        SCOPED_TRACE(showPause ? "pause" : "play");
        button.setShowPause(showPause);
        EXPECT_EQ(button.buttonCell().title(), QString(QChar(glyph)));
        EXPECT_TRUE(HVXFonts::hasGlyph(font, glyph)) << "drawn in the icon font";
        const QImage image = HVX8RenderWidget(button);
        // A point near the left edge at mid height, outside the square searched for the glyph.
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(4, 15), HVXColors::lightBlueColor()));
        int white = 0;
        // Counts pure white in the central 14 by 14 square, 196 pixels in all. Blended edge pixels
        // do not count, so the limit of 20 is kept low.
        for (int y = 8; y < 22; ++y)
            for (int x = 8; x < 22; ++x) white += image.pixelColor(x, y) == Qt::white;
        EXPECT_GT(white, 20) << "the white glyph is drawn";
    }
}

TEST_F(HVX8GalleryTest, PressOnTheLowerHalfStepsDownAndLightsOnlyThatHalf) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::unique_ptr<HVX8Gallery> gallery = shownGallery(dark);
        HVX8Stepper& stepper = *gallery->stepper;
        // The points used below rely on this size: the middle is at y 15, so 22 is in the lower
        // half and 8 in the upper.
        ASSERT_EQ(stepper.size(), QSize(20, 30));
        const QImage before = HVX8RenderWidget(stepper);

        QTest::mousePress(&stepper, Qt::LeftButton, {}, QPoint(10, 22));
        EXPECT_EQ(stepper.value(), 4);
        EXPECT_EQ(stepper.clickedArea(), HVX8Stepper::ClickArea::Bottom);
        const QImage held = HVX8RenderWidget(stepper);
        EXPECT_EQ(held.pixelColor(3, 8), before.pixelColor(3, 8)) << "upper half unlit";
        EXPECT_NE(held.pixelColor(3, 22), before.pixelColor(3, 22)) << "lower half lit";

        QTest::mouseRelease(&stepper, Qt::LeftButton, {}, QPoint(10, 22));
        EXPECT_EQ(HVX8RenderWidget(stepper), before) << "unlit after release";
        // The area outlives the release while the light does not, so clickedArea alone does not
        // tell whether a half is being held.
        EXPECT_EQ(stepper.clickedArea(), HVX8Stepper::ClickArea::Bottom) << "kept";
        QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(10, 8));
        EXPECT_EQ(stepper.value(), 5);
    }
}

TEST_F(HVX8GalleryTest, ClickOnASegmentSelectsItAlone) {
    HVX8Gallery gallery;
    HVX8SegmentedControl& control = *gallery.segmented;
    // No segment has index -1, so a signal that never arrives fails the check below.
    int announced = -1;
    QObject::connect(&control, &HVX8SegmentedControl::selectedSegmentChanged,
                     [&](int index) { announced = index; });
    // The x is 4 + 152 + 10 = 166, ten points into the third segment, which starts at 156; y 13 is
    // half of the height of 26.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(4 + 76 * 2 + 10, 13));
    EXPECT_EQ(control.cell().selectedSegment(), 2);
    EXPECT_EQ(announced, 2);
    // Segment 1 was selected when the gallery was built, so this shows that the old selection is
    // cleared.
    EXPECT_FALSE(control.cell().segment(1).selected);
    const QImage image = HVX8RenderWidget(control);
    // Samples three points inside the pill's left and top edges, at x 159 here and x 83 for the
    // middle segment.
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(4 + 76 * 2 + 3, 3), HVXColors::lightBlueColor()));
    EXPECT_TRUE(
        HVX8ColorNear(image.pixelColor(4 + 76 + 3, 3), HVXColors::lightGrayBackgroundColor()));
    EXPECT_FALSE(HVX8HasInk(image, QRect(0, 0, 3, 26))) << "the first pill starts at x 4";
}

// Saves two pictures per look, four in all: one at rest and one with the shadow button hovered and
// the stepper held.
TEST_F(HVX8GalleryTest, ScreenshotsOfEveryControlInBothLooks) {
    for (const bool dark : {false, true}) {
        const std::unique_ptr<HVX8Gallery> shown = shownGallery(dark);
        HVX8Gallery& gallery = *shown;
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        HVXSaveScreenshot(gallery, QStringLiteral("gallery-") + look);
        QTest::mouseMove(gallery.shadowButton, gallery.shadowButton->rect().center());
        // Lets the shadow fade in fully, so the picture does not depend on timing.
        QTest::qWait(HVX8ShadowButton::kFadeMilliseconds + 100);
        QTest::mousePress(gallery.stepper, Qt::LeftButton, {}, QPoint(10, 22));
        HVXSaveScreenshot(gallery, QStringLiteral("gallery-hover-and-press-") + look);
        // Ends the press before the gallery is destroyed at the end of the loop pass.
        QTest::mouseRelease(gallery.stepper, Qt::LeftButton, {}, QPoint(10, 22));
        EXPECT_EQ(gallery.backgroundColor(),
                  dark ? HVXColors::darkBackgroundColor() : QColor(Qt::white));
    }
}
