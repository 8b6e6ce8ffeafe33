/*
 * Opens real windows holding themed panels, standard Qt controls, a message box and a menu bar,
 * and checks by palette, pixel and contrast that they follow the light and dark looks. The first
 * test switches the look through a stored user default under a live HVXController, while the other
 * two call HVXSetLookForTest. Each test runs light first and then dark on the same window, so the
 * dark pass also shows that a window already open changes. The look outlasts a single test, so
 * each one puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <map>

#include "HVXBothLooks.h"
#include "HVXThemedWidgetSupport.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// A window of nested themed panels holding standard controls.
struct HVXLookWindow {
    // The window owns the panels and controls through Qt parents: widgets created without a parent
    // get one when they join a layout. The click handler captures this, so the object must stay at
    // one address while the button lives.
    HVXLookWindow() {
        window.resize(460, 300);
        auto* outerLayout = new QVBoxLayout(&window);
        outer = new HVXCountingThemedWidget(&window, QStringLiteral("Library"));
        outerLayout->addWidget(outer);
        auto* layout = new QVBoxLayout(outer);
        layout->setContentsMargins(16, 28, 16, 16);
        inner = new HVXCountingThemedWidget(outer, QStringLiteral("Collections"));
        layout->addWidget(inner);
        auto* controls = new QVBoxLayout(inner);
        // The margins keep the controls off the panel's corner. The first control starts about 16
        // in and 28 down, so the pixel at (4, 4) that the test samples shows the panel's own
        // surface.
        controls->setContentsMargins(16, 28, 16, 16);
        search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("Search"));
        controls->addWidget(search);
        auto* notation = new QComboBox;
        notation->addItems({QStringLiteral("Keywheel"), QStringLiteral("Musical")});
        controls->addWidget(notation);
        controls->addWidget(new QCheckBox(QStringLiteral("Write tags")));
        controls->addWidget(new QLabel(QStringLiteral("Standard label")));
        button = new QPushButton(QStringLiteral("Analyze"));
        controls->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }

    QWidget window;
    HVXCountingThemedWidget* outer = nullptr;
    HVXCountingThemedWidget* inner = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* button = nullptr;
    int clicks = 0;
};

// Pixels of exactly this colour in the image.
int countPixels(const QImage& image, QColor color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color;
    return count;
}

TEST(HVXLook, TurningTheDarkLookOnRepaintsThemedViewsOnceAndRecoloursStandardControls) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    // Stored before the controller is built, so a value left from earlier cannot start the test in
    // the dark look.
    defaults.setBool(HVXDarkModeEnabledKey, false);
    HVXController controller;
    HVXLookWindow look;
    look.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&look.window));

    // The light pass checks the starting state without switching anything; only the dark pass
    // flips the default.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            // Paints still pending from showing the window are delivered before the counters are
            // read. Otherwise a late one would be counted as caused by the switch.
            QApplication::processEvents();
            const int outerPaints = look.outer->paints();
            const int innerPaints = look.inner->paints();
            defaults.setBool(HVXDarkModeEnabledKey, true);  // the preferences' switch
            QApplication::processEvents();
            // Exactly one more paint is wanted: none would mean the panel kept its old look, two
            // that the switch repainted it needlessly.
            EXPECT_EQ(look.outer->paints(), outerPaints + 1);
            EXPECT_EQ(look.inner->paints(), innerPaints + 1);
        }
        const QPalette expected = HVXApplicationPalette::palette(dark);
        // The search is recursive, so it also takes in widgets that Qt builds inside a control.
        // The class name in the trace tells which one failed.
        for (QWidget* control : look.inner->findChildren<QWidget*>()) {
            SCOPED_TRACE(control->metaObject()->className());
            EXPECT_EQ(control->palette().color(QPalette::Window), expected.color(QPalette::Window));
            EXPECT_EQ(control->palette().color(QPalette::Text), expected.color(QPalette::Text));
            EXPECT_EQ(control->palette().color(QPalette::Base), expected.color(QPalette::Base));
        }
        EXPECT_EQ(expected.color(QPalette::Window), HVXCountingThemedWidget::surface(dark));
        EXPECT_EQ(expected.color(QPalette::WindowText), HVXCountingThemedWidget::textColor(dark));

        // Compared with the count before, since the same window is clicked in both passes and the
        // total grows from 1 to 2.
        const int clicksBefore = look.clicks;
        QTest::mouseClick(look.button, Qt::LeftButton);
        EXPECT_EQ(look.clicks, clicksBefore + 1) << "the button still acts";

        const QImage shot = look.window.grab().toImage();
        EXPECT_EQ(shot.pixelColor(4, 4), HVXCountingThemedWidget::surface(dark));
        // The image covers the whole window, so the panel's corner is mapped to window coordinates
        // first.
        EXPECT_EQ(shot.pixelColor(look.inner->mapTo(&look.window, QPoint(4, 4))),
                  HVXCountingThemedWidget::surface(dark));
        // Looks for the opposite surface, the dark one in the light pass and the reverse. A single
        // pixel left over fails the check.
        EXPECT_EQ(countPixels(shot, HVXCountingThemedWidget::surface(!dark)), 0)
            << "no surface of the other look";
        HVXSaveScreenshot(look.window,
                          dark ? QStringLiteral("look-dark") : QStringLiteral("look-light"));

        QMessageBox box(QMessageBox::Question, QStringLiteral("Harmovexia"),
                        QStringLiteral("Remove 2 songs from the collection?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        // show() returns at once, whereas exec() would wait for an answer. The box is built anew
        // in each pass and goes away at the end of it.
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(box.palette().color(QPalette::Window), HVXCountingThemedWidget::surface(dark));
        HVXSaveScreenshot(box,
                          dark ? QStringLiteral("message-dark") : QStringLiteral("message-light"));
    }
    defaults.removeObjectForKey(HVXDarkModeEnabledKey);
}

// Radio and check box marks stand out from the surface in both looks, on or off (3:1, the
// contrast asked of a control's outline).
TEST(HVXLook, RadioAndCheckBoxMarksShowInBothLooks) {
    const HVXApplicationPalette palette;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QList<QAbstractButton*> marks = {new QRadioButton(QStringLiteral("Global Replace")),
                                     new QRadioButton(QStringLiteral("Checked")),
                                     new QCheckBox(QStringLiteral("Write tags")),
                                     new QCheckBox(QStringLiteral("Checked"))};
    // Entries 1 and 3 of the list are turned on, so each kind of mark appears once off and once
    // on. Radio buttons sharing a parent exclude each other, which leaves entry 0 off.
    marks[1]->setChecked(true);
    marks[3]->setChecked(true);
    for (QAbstractButton* mark : marks) layout->addWidget(mark);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        const QImage shot = window.grab().toImage();
        for (QAbstractButton* mark : marks) {
            SCOPED_TRACE(mark->metaObject()->className());
            // The mark and a few pixels of surface around it; the ring is what contrasts most.
            const QRect box(mark->mapTo(&window, QPoint(0, 0)),
                            QSize(mark->height(), mark->height()));
            // The box is a square as wide as the button is high, 20 by 20 for a height of 20, at
            // the button's left end. Taking in the full width would let the label's contrast hide
            // a faint mark.
            EXPECT_GE(HVXTextContrastIn(shot, box), 3.0);
        }
        HVXSaveScreenshot(window,
                          dark ? QStringLiteral("marks-dark") : QStringLiteral("marks-light"));
    }
    HVXSetLookForTest(false);
}

// The menu bar and its menus are drawn in the look: the bar on the look's surface, its titles and
// a menu's items at 4.5:1.
TEST(HVXLook, TheMenuBarAndItsMenusFollowTheLook) {
    const HVXApplicationPalette palette;
    QMainWindow window;
    window.resize(420, 200);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Add Files..."));
    file->addAction(QStringLiteral("Quit"));
    window.menuBar()->addMenu(QStringLiteral("&View"))->addAction(QStringLiteral("Go to Library"));
    window.setCentralWidget(new QWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        const QColor surface = HVXApplicationPalette::palette(dark).color(QPalette::Window);
        QMenuBar& bar = *window.menuBar();
        const QImage shown = window.grab().toImage();
        // Samples the far right end of the bar, past both titles. With the bar across the 420 wide
        // window, its right is 419 and the point is (415, 4).
        EXPECT_EQ(shown.pixelColor(bar.geometry().topRight() + QPoint(-4, 4)), surface);
        const QStringList low = HVXLowContrastRuns(window);
        EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
        // An empty list of low runs would also come from finding no text at all, so the number of
        // titles read is checked too.
        EXPECT_EQ(HVXTextRunsOf(window).size(), 2) << "both titles are judged";
        HVXSaveScreenshot(
            window, dark ? QStringLiteral("menu-bar-dark") : QStringLiteral("menu-bar-light"));

        // popup() does not block, so the test can go on and grab the open menu. The position is
        // just under the bar, in screen coordinates.
        file->popup(window.mapToGlobal(QPoint(0, bar.height())));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
        const QImage menu = file->grab().toImage();
        for (QAction* item : file->actions()) {
            SCOPED_TRACE(item->text().toStdString());
            // actionGeometry is in the menu's own coordinates, which fit the image because the
            // menu itself was grabbed.
            EXPECT_GE(HVXTextContrastIn(menu, file->actionGeometry(item)), 4.5);
        }
        HVXSaveScreenshot(*file, dark ? QStringLiteral("menu-dark") : QStringLiteral("menu-light"));
        // Closed so that the next pass opens the menu again in the other look.
        file->close();
    }
    HVXSetLookForTest(false);
}

}  // namespace
