/*
 * Runs the key and energy lanes in a real window over a temporary library and clicks them as a
 * user would. A click goes from the lane to the delegate, which opens the matching pop-over, and a
 * choice there writes to the segment in the database. Tests add their segments first, then call
 * showSong where they need a visible lane, because the clicks need laid-out segments. The fixture
 * holds the library, the song, the lanes and the delegate, and these have to be destroyed in a
 * fixed order.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QVBoxLayout>

#include "Harmovexia/editor/HVXDataSongEnergySegmentsView.h"
#include "Harmovexia/editor/HVXDataSongKeySegmentsView.h"
#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/editor/HVXSegmentSelectorViewControllers.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

constexpr double kSongLength = 180.0;
constexpr int kLaneWidth = 720;  // 4 points per second
constexpr int kLaneHeight = 22;

// Opens the lane's pop-over for a clicked segment, as the editor does.
class PopoverDelegate : public HVXSongSegmentsViewDelegate {
public:
    // The segment's type decides which pop-over opens, since both lanes share this delegate. The
    // segment is handed over before the pop-over is shown, so it opens on the current value. A
    // further click on the same kind of segment replaces the earlier controller and destroys it.
    void songSegmentsViewSegmentClicked(HVXSongSegmentsView& view,
                                        const HVXSegmentStrip::Segment& segment, double) override {
        if (auto key = std::dynamic_pointer_cast<HVXDataSongKeySegment>(segment)) {
            keyPopover = HVXViewController::viewController<HVXSegmentKeySelectorViewController>();
            keyPopover->setRepresentedObject(QVariant::fromValue(key));
            showRelativeToRect(*keyPopover, view, view.popUpRectForSegment(segment));
        } else if (auto energy = std::dynamic_pointer_cast<HVXDataSongEnergySegment>(segment)) {
            energyPopover =
                HVXViewController::viewController<HVXSegmentEnergySelectorViewController>();
            energyPopover->setRepresentedObject(QVariant::fromValue(energy));
            showRelativeToRect(*energyPopover, view, view.popUpRectForSegment(segment));
        }
    }
    // Returning null offers no menu, so a test can count the request without a menu waiting for
    // input.
    QMenu* songSegmentsViewContextMenuForSegment(HVXSongSegmentsView&,
                                                 const HVXSegmentStrip::Segment&, double) override {
        ++menuRequests;
        return nullptr;
    }

    // The delegate owns the controllers, which keeps a pop-over alive after the click for the test
    // to inspect.
    std::unique_ptr<HVXSegmentKeySelectorViewController> keyPopover;
    std::unique_ptr<HVXSegmentEnergySelectorViewController> energyPopover;
    int menuRequests = 0;
};

class HVXSegmentLanesTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXTemporaryFolderTest::SetUp();
        // Tests below change these shared settings, one of them leaving dark mode on, so each test
        // sets its own starting values.
        defaults().setInteger(HVXKeyViewOptionKey, 0);
        defaults().setBool(HVXDarkModeEnabledKey, false);
        m_database = std::make_unique<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        m_song = m_database->newLibrarySong();
        m_window.resize(kLaneWidth, 2 * kLaneHeight);
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The two lanes have different types, and the casts give the list one common element type.
        for (HVXSongSegmentsView* lane :
             {(HVXSongSegmentsView*)&m_keyLane, (HVXSongSegmentsView*)&m_energyLane}) {
            lane->setFixedSize(kLaneWidth, kLaneHeight);
            lane->setSongDuration(kSongLength);
            lane->setDelegate(&m_delegate);
            layout->addWidget(lane);
        }
    }

    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

    // The values are stored as given, without a check, so tests can pass NaN times, negative
    // lengths and unknown keys. Setting the song is what attaches the segment to the lanes'
    // content.
    std::shared_ptr<HVXDataSongKeySegment> addKeySegment(double start, double length,
                                                         const QString& key) {
        auto segment = m_database->newKeySegment();
        segment->setStartTime(start);
        segment->setLength(length);
        segment->setKey(key);
        segment->setSong(m_song);
        return segment;
    }

    std::shared_ptr<HVXDataSongEnergySegment> addEnergySegment(double start, double length,
                                                               float energy) {
        auto segment = m_database->newEnergySegment();
        segment->setStartTime(start);
        segment->setLength(length);
        segment->setEnergy(energy);
        segment->setSong(m_song);
        return segment;
    }

    // A failed assertion here returns from this helper only and the calling test goes on. Waiting
    // for exposure makes sure the window is really on screen before mouse events are sent.
    void showSong() {
        m_keyLane.setSong(m_song);
        m_energyLane.setSong(m_song);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // The result is in the lane's own coordinates, as QTest and the context menu event expect.
    QPoint centerOf(const HVXSongSegmentsView& lane, const HVXSegmentStrip::Segment& segment) {
        return lane.rectForSegment(segment).center().toPoint();
    }

    // Members are destroyed from the last to the first. The delegate's pop-overs go first, then
    // the lanes and the song, and the database they draw on goes last.
    std::unique_ptr<HVXDatabase> m_database;
    std::shared_ptr<HVXDataSong> m_song;
    QWidget m_window;
    // The layout makes both lanes children of m_window. Declared after it, they are destroyed
    // before it and leave its child list; in the other order QWidget would try to delete members
    // that were never allocated with new.
    HVXDataSongKeySegmentsView m_keyLane;
    HVXDataSongEnergySegmentsView m_energyLane;
    PopoverDelegate m_delegate;
};

TEST_F(HVXSegmentLanesTest, ADjReKeysAStretchThroughTheKeywheel) {
    addKeySegment(0, 60, QStringLiteral("8A"));
    const auto nineA = addKeySegment(60, 120, QStringLiteral("9A"));
    showSong();
    ASSERT_EQ(m_keyLane.segments().size(), 2);
    QTest::mouseClick(&m_keyLane, Qt::LeftButton, {}, centerOf(m_keyLane, nineA));
    ASSERT_TRUE(m_delegate.keyPopover);
    QWidget* popover = m_delegate.keyPopover->view();
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // The expected place is worked out anew from the text's rectangle. It borrows the pop-over's
    // own y, so the comparison below is about the horizontal centring and the move back inside the
    // screen.
    const QRectF popUpRect = m_keyLane.popUpRectForSegment(nineA);
    // Centred under the text, moved back inside the screen where it would cross its edge.
    const QPoint anchor = m_keyLane.mapToGlobal(popUpRect.center().toPoint());
    const QRect centred(QPoint(anchor.x() - popover->width() / 2, popover->y()), popover->size());
    EXPECT_EQ(popover->geometry(), HVXRectOnScreen(centred, anchor));
    EXPECT_TRUE(HVXAvailableAreaAt(anchor).contains(popover->frameGeometry()));
    HVXKeywheelControl* wheel = m_delegate.keyPopover->keywheelWheel();
    EXPECT_EQ(wheel->selectedKeys(), QStringList{QStringLiteral("9A")});
    EXPECT_EQ(nineA->key(), "9A") << "showing writes nothing";

    // Index 16 depends on the order in which the wheel lists its keys, so the key is asserted
    // before it is clicked.
    const HVXKeywheelSegment& fiveB = wheel->segments()[16];
    ASSERT_EQ(fiveB.key(), "5B");
    QTest::mouseClick(wheel, Qt::LeftButton, {}, fiveB.center().toPoint());
    EXPECT_EQ(nineA->key(), "5B");
    EXPECT_EQ(m_keyLane.popUpColorForSegment(nineA), HVXColors::keyColor(QStringLiteral("5B")));
    // The pop-up text is the stored key itself and ignores the chosen notation, unlike
    // displayedKey, which gives "Am" for 8A under notation 4.
    for (int notation = 0; notation <= 4; ++notation) {
        SCOPED_TRACE(notation);
        defaults().setInteger(HVXKeyViewOptionKey, notation);
        EXPECT_EQ(m_keyLane.popUpStringForSegment(nineA), "5B");
    }
    // Clicking the key that is already selected deselects it, and the segment then stores "0" for
    // no key.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, fiveB.center().toPoint());
    EXPECT_EQ(nineA->key(), "0");
}

TEST_F(HVXSegmentLanesTest, ChoosingAnEnergyLevelSetsTheSegmentAndTheSongAndCloses) {
    addEnergySegment(0, 60, 5);
    const auto later = addEnergySegment(60, 120, 4);
    showSong();
    QTest::mouseClick(&m_energyLane, Qt::LeftButton, {}, centerOf(m_energyLane, later));
    ASSERT_TRUE(m_delegate.energyPopover);
    QList<QAbstractButton*> buttons =
        m_delegate.energyPopover->view()->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 10);
    // The ten buttons stand for the levels 1 to 10 in order, so index 6 is level 7.
    QTest::mouseClick(buttons.at(6), Qt::LeftButton);
    EXPECT_EQ(later->energy(), 7.0f);
    EXPECT_EQ(m_song->energy(), 7.0f) << "the longer stretch decides";
    EXPECT_FALSE(m_delegate.energyPopover->view()->isVisible()) << "a picked level closes it";
}

TEST_F(HVXSegmentLanesTest, PopUpTextsAndDisplayedKeys) {
    // The level is rounded to the nearest whole number with halves going up: 6.5 shows 7 and 6.49
    // shows 6.
    const struct {
        float energy;
        const char* text;
    } energies[] = {{6.5f, "7"}, {6.49f, "6"}, {0.0f, "0"}, {10.0f, "10"}};
    for (const auto& row : energies) {
        SCOPED_TRACE(row.text);
        const auto segment = addEnergySegment(0, 10, row.energy);
        EXPECT_EQ(m_energyLane.popUpStringForSegment(segment), row.text);
    }
    const auto eightA = addKeySegment(0, 10, QStringLiteral("8A"));
    EXPECT_EQ(displayedKey(*eightA), "8A");
    defaults().setInteger(HVXKeyViewOptionKey, 4);
    EXPECT_EQ(displayedKey(*eightA), "Am");
    // A number past 12, a lower-case letter and an empty string are not keys. Each displays as
    // "All" and gets a fully transparent colour, while the pop-up text still shows the stored
    // string unchanged.
    for (const char* bad : {"13A", "8a", ""}) {
        SCOPED_TRACE(bad);
        const auto segment = addKeySegment(0, 10, QString::fromLatin1(bad));
        EXPECT_EQ(displayedKey(*segment), "All");
        EXPECT_EQ(m_keyLane.popUpStringForSegment(segment), bad);
        EXPECT_EQ(m_keyLane.popUpColorForSegment(segment).alpha(), 0);
    }
}

TEST_F(HVXSegmentLanesTest, CaptionShowsOnceInTheFirstSegmentWideEnough) {
    // At 4 points per second this segment is 40 points wide, too narrow for the caption, and the
    // next one is 400.
    const auto narrow = addKeySegment(0, 10, QStringLiteral("8A"));
    const auto wide = addKeySegment(10, 100, QStringLiteral("9A"));
    const auto backwards = addKeySegment(150, -20, QStringLiteral("10A"));
    showSong();
    EXPECT_EQ(m_keyLane.labelStringForSegment(narrow), "");
    EXPECT_EQ(m_keyLane.labelStringForSegment(wide), "KEY");
    // A negative length gives an empty rectangle instead of one that reaches back over its
    // neighbours.
    EXPECT_EQ(m_keyLane.rectForSegment(backwards).width(), 0.0);
    // On 40 points the longest segment shrinks to about 100 / 180 × 40 = 22 points, less than the
    // 40 that were already too few above.
    m_keyLane.setFixedWidth(40);
    m_keyLane.setSongDuration(kSongLength);
    for (const auto& segment : m_keyLane.segments()) {
        EXPECT_EQ(m_keyLane.labelStringForSegment(segment), "") << "no segment fits";
    }
}

TEST_F(HVXSegmentLanesTest, BadSegmentsAreDrawnOrSkippedAndLanesFollowTheSong) {
    // A NaN start, a segment that ends before the song begins and one that runs backwards share
    // the lane with a sound one. The grab below paints them together, so a value that upsets the
    // drawing shows up there.
    addEnergySegment(qQNaN(), 10, 3);
    addEnergySegment(-20, 10, 3);
    addEnergySegment(30, -10, 3);
    addEnergySegment(20, 50, 8);
    addKeySegment(qQNaN(), qQNaN(), QString());
    const auto kept = addKeySegment(0, 100, QStringLiteral("1B"));
    const auto dropped = addKeySegment(100, 80, QStringLiteral("2B"));
    showSong();
    // Selection is switched on so that the click leaves a selected segment for the deletion to
    // remove.
    m_keyLane.setAllowsSelection(true);
    m_window.grab();
    QTest::mouseClick(&m_keyLane, Qt::LeftButton, {}, centerOf(m_keyLane, dropped));
    EXPECT_EQ(m_keyLane.selectedSegments().size(), 1u);
    // The lane has to follow the deletion at once, because it is asked again without returning to
    // the event loop. A segment left in the list or the selection would be painted by the next
    // grab.
    m_database->managedObjectContext()->deleteObject(dropped);
    EXPECT_FALSE(m_keyLane.segments().contains(dropped));
    EXPECT_TRUE(m_keyLane.selectedSegments().empty());
    m_window.grab();
}

TEST_F(HVXSegmentLanesTest, ARightClickSelectsTheSegmentAloneAndAsksTheDelegate) {
    addKeySegment(0, 60, QStringLiteral("8A"));
    const auto nineA = addKeySegment(60, 120, QStringLiteral("9A"));
    showSong();
    // A right click selects its segment even though selection by ordinary clicks is off, so the
    // menu has a definite target.
    ASSERT_FALSE(m_keyLane.allowsSelection());
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, centerOf(m_keyLane, nineA));
    // The event is sent straight to the lane, which avoids depending on how the platform turns a
    // right press into a menu request.
    QApplication::sendEvent(&m_keyLane, &menuEvent);
    EXPECT_EQ(m_keyLane.selectedSegments(), HVXSegmentStrip::Selection{nineA});
    EXPECT_EQ(m_delegate.menuRequests, 1);
}

TEST_F(HVXSegmentLanesTest, Screenshots) {
    addKeySegment(0, 60, QStringLiteral("8A"));
    addKeySegment(60, 50, QStringLiteral("9A"));
    addKeySegment(110, 70, QStringLiteral("5B"));
    addEnergySegment(0, 45, 4);
    addEnergySegment(45, 90, 6.5f);
    addEnergySegment(135, 45, 8);
    showSong();
    QTest::mouseClick(&m_keyLane, Qt::LeftButton, {}, centerOf(m_keyLane, m_keyLane.segments()[1]));
    QTest::mouseClick(&m_energyLane, Qt::LeftButton, {},
                      centerOf(m_energyLane, m_energyLane.segments()[1]));
    ASSERT_TRUE(m_delegate.keyPopover && m_delegate.energyPopover);
    // The same lanes and open pop-overs are saved in both looks, so they must take up a changed
    // setting without being built again.
    for (const bool dark : {false, true}) {
        defaults().setBool(HVXDarkModeEnabledKey, dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        HVXSaveScreenshot(m_window, QStringLiteral("lanes") + look);
        HVXSaveScreenshot(*m_delegate.keyPopover->view(), QStringLiteral("key-popover") + look);
        HVXSaveScreenshot(*m_delegate.energyPopover->view(),
                          QStringLiteral("energy-popover") + look);
    }
}

}  // namespace
