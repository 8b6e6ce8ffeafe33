// The framed editor as the editor window lays it out: title strip with its tab, then the cyan
// container around the zooming scroll view with its ruler and lanes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Harmovexia/editor/HVXDataSongEditorContainerView.h"
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorView.h"
#include "Harmovexia/editor/HVXPrepareTitleTextField.h"
#include "Harmovexia/editor/HVXRulerView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// The setting is written before the notice is posted, so an observer that reads it while handling
// the notice finds the new look.
void switchLook(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
}

// Builds the window around one editor. The layouts make the title strip a child of the window and
// the scroll view a child of the container, so destroying the window deletes them through Qt's
// parent links. The constructor just assembles the parts; a test calls open() to supply a song,
// show the window and fit the zoom.
class HVXEditorFrameTest : public testing::Test {
protected:
    HVXEditorFrameTest() {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.setBool(HVXShowKeySegmentsKey, true);
        defaults.setBool(HVXShowEnergySegmentsKey, true);
        // The window's own fill is what the corner check in the test expects to see behind the
        // rounded scroll view.
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(0);
        titleView->setFixedHeight(36);
        title->setParent(titleView);
        titleView->setSlantedView(title);
        layout->addWidget(titleView);
        auto* containerLayout = new QVBoxLayout(container);
        containerLayout->setContentsMargins(4, 4, 4, 4);
        containerLayout->addWidget(scrollView);
        container->setEditorScrollView(scrollView);
        layout->addWidget(container);
        scrollView->setDocumentView(editor);
        scrollView->setRulerView(new HVXRulerView);
        // The client goes through rulerView(), so the ruler has to be installed first.
        scrollView->rulerView()->setClientView(editor);
        // The margins of 12 take 24 points, which leaves 1008 for the strip and the container; the
        // container's margins of 4 then leave 1000 for the scroll view.
        window.resize(1008 + 24, 230);
    }
    // Members outlive the destructor's body, so the widgets still exist when the notice for the
    // light look goes out.
    ~HVXEditorFrameTest() override {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.setBool(HVXShowKeySegmentsKey, false);
        defaults.setBool(HVXShowEnergySegmentsKey, false);
        switchLook(false);
    }

    void open() {
        const auto database = HVXDatabase::sharedDatabase();
        const auto song = database->newSong();
        song->setArtist(QStringLiteral("A"));
        song->setName(QStringLiteral("B"));
        // The step clears the pointer, so the loop runs once and merely keeps the name inside this
        // block.
        for (auto key = database->newKeySegment(); key; key = nullptr) {
            // Ends with the song duration of 300 s set below, so the segment reaches the song's
            // end.
            key->setEndTime(300.0);
            key->setSong(song);
        }
        for (auto energy = database->newEnergySegment(); energy; energy = nullptr) {
            energy->setEndTime(300.0);
            energy->setSong(song);
        }
        editor->setSong(song);
        editor->setSongDuration(300.0);
        title->setDataSong(song);
        // Sized after the song is set, because the hint depends on the text; the height is at
        // least the strip's 36 points.
        title->setGeometry(QRect(QPoint(0, 0), title->sizeHint().expandedTo(QSize(0, 36))));
        window.show();
        // Fitting needs the viewport's real width, which the layouts have settled once the window
        // is shown.
        scrollView->zoomToFit();
        applyLook();
        QCoreApplication::processEvents();  // the scroll bars settle
    }
    // What the editor controller does for each look.
    void applyLook() {
        // Reads the current look from the settings, so a switch has to come before this call.
        const bool dark = HVXAppearance::usingDarkMode();
        editor->setBackgroundColor(dark ? HVXColors::dark2Color() : QColor(Qt::white));
        scrollView->rulerView()->setBackgroundColor(dark ? HVXColors::dark1Color()
                                                         : HVXColors::gray0());
        scrollView->rulerView()->setLabelColor(dark ? QColor(Qt::white) : QColor(Qt::black));
    }

    // Declared first, so it is constructed before the widgets and destroyed after them.
    HVXApplicationPalette applicationPalette;
    QWidget window;
    HVXEditorTitleView* titleView = new HVXEditorTitleView;
    HVXPrepareTitleTextField* title = new HVXPrepareTitleTextField;
    HVXDataSongEditorContainerView* container = new HVXDataSongEditorContainerView;
    HVXDataSongEditorScrollView* scrollView = new HVXDataSongEditorScrollView;
    HVXDataSongEditorView* editor = new HVXDataSongEditorView;
};

}  // namespace

TEST_F(HVXEditorFrameTest, FramedEditorInBothLooks) {
    open();
    EXPECT_EQ(editor->keySegmentsView().height(), 22);
    EXPECT_EQ(editor->energySegmentsView().height(), 22);
    // Equal widths mean that the whole song is visible without scrolling sideways.
    EXPECT_EQ(editor->width(), scrollView->viewport()->width()) << "the song fits";
    HVXSaveScreenshot(window, QStringLiteral("editor-frame-light"));

    switchLook(true);
    applyLook();
    // Lets the updates queued by the switch run before the window is captured.
    QCoreApplication::processEvents();
    HVXSaveScreenshot(window, QStringLiteral("editor-frame-dark"));
    const QImage dark = window.grab().toImage();
    // The scroll view ends 4 points inside the container, with its last column at width - 5. A
    // point at width - 7 is therefore two points inside its square corner, where rounding should
    // leave it uncovered.
    const QPoint corner =
        container->mapTo(&window, QPoint(container->width() - 7, container->height() - 7));
    // rgb() reports full opacity, so this compares the colours and ignores alpha.
    EXPECT_EQ(dark.pixelColor(corner).rgb(), window.palette().color(QPalette::Window).rgb())
        << "the scroll view's lower-right corner is rounded off";
}
