/*
 * Drives the copying window through a FileCopyingManager's remaining count and checks its text,
 * its cancel button and both colour looks. Counts are set on the manager and read back from the
 * controller. The first test attaches a manager to a controller of its own; the others take the
 * controller that the manager hands out.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/tageditor/copying/FileCopyingWindowController.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// The setting is written before the notification is posted, so an observer that reads it in
// response finds the new value.
void switchLook(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
}

}  // namespace

TEST(FileCopyingWindowController, SaysHowManyFilesAreLeftWithoutASingular) {
    FileCopyingWindowController controller;
    controller.window();
    EXPECT_EQ(controller.messageLabel()->text(), "Copying files...");
    {
        // The manager lives in a shorter scope than the controller: once it is destroyed at the
        // closing brace, the text without a count has to be back.
        FileCopyingManager copier;
        controller.setManager(&copier);
        copier.setRemainingFileCount(1);
        EXPECT_EQ(controller.messageLabel()->text(), "Copying 1 files...");
        copier.setRemainingFileCount(12345);
        // Digit grouping depends on the locale the test runs in, so the expected number is
        // formatted through QLocale too.
        EXPECT_EQ(controller.message(), "Copying " + QLocale().toString(12345) + " files...");
    }
    EXPECT_EQ(controller.message(), "Copying files...");
}

TEST(FileCopyingWindowController, ShownLabelCatchesUpWithTheLastCountOfAFrame) {
    FileCopyingManager copier;
    FileCopyingWindowController& controller = copier.windowController();
    controller.showWindow();
    // Eleven counts arrive without a return to the event loop, so the shown label may lag behind;
    // only the last, 90, has to appear within the second.
    for (qint64 count = 100; count >= 90; --count) copier.setRemainingFileCount(count);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller.messageLabel()->text() == "Copying 90 files..."; }, 1000));
    controller.window().close();
}

TEST(FileCopyingWindowController, CancelGreysOutAtOnceUntilShownAgain) {
    FileCopyingManager copier;
    FileCopyingWindowController& controller = copier.windowController();
    controller.showWindow();
    QPushButton* cancel = controller.cancelButton();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(cancel->isEnabled());
    controller.showWindow();
    EXPECT_TRUE(cancel->isEnabled());
    controller.window().close();
}

TEST(FileCopyingWindowController, ReadsInBothLooks) {
    HVXApplicationPalette palette;
    FileCopyingManager copier;
    FileCopyingWindowController& controller = copier.windowController();
    copier.setRemainingFileCount(1088);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.window()));
    for (const bool dark : {false, true}) {
        switchLook(dark);
        QApplication::processEvents();
        HVXSaveScreenshot(controller.window(), dark ? QStringLiteral("copy-window-dark")
                                                    : QStringLiteral("copy-window-light"));
    }
    switchLook(false);
    // A label narrower than its size hint would cut the text off.
    EXPECT_GE(controller.messageLabel()->width(), controller.messageLabel()->sizeHint().width());
    controller.window().close();
}
