// The playlist import window as a DJ uses it: the listed playlists of a hand-made export, Import
// and double clicks handing playlists to the delegate, Refresh, the joined selection in both
// looks, and libraries that cannot be read.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "Harmovexia/library/import/HVXITunesTableRowView.h"
#include "Harmovexia/library/import/HVXiTunesPlaylistWindowController.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using Callback = HVXiTunesPlaylistWindowControllerDelegate::Callback;

// Records the choices and queues as the analysis controller does: of each chosen playlist the
// local files of songs that are not protected, each with the name of the last playlist holding
// it.
class RecordingDelegate : public HVXiTunesPlaylistWindowControllerDelegate {
public:
    // The window asks this before it calls back, so a test can withdraw callbacks by emptying the
    // list.
    bool answers(Callback callback) const override { return m_answered.contains(callback); }
    void iTunesPlaylistWindowControllerPlaylistsWereSelected(
        HVXiTunesPlaylistWindowController&, const QList<ITLibPlaylistPtr>& playlists) override {
        // The counter adds up over all calls, while the names and paths are cleared and describe
        // the latest choice alone.
        ++choices;
        chosenNames.clear();
        queuedPaths.clear();
        for (const auto& playlist : playlists) {
            chosenNames.append(playlist->name());
            for (const auto& item : playlist->items())
                if (item->mediaKind() == ITLibMediaItemMediaKindSong && !item->isDRMProtected() &&
                    item->locationType() == ITLibMediaItemLocationTypeFile)
                    queuedPaths[HVXFilePath::toNative(item->location().toLocalFile())] =
                        playlist->name();
        }
    }
    void iTunesPlaylistWindowControllerWillClose(HVXiTunesPlaylistWindowController&) override {
        ++closings;
    }

    // Answers both callbacks unless a test changes it.
    QList<Callback> m_answered{Callback::PlaylistsWereSelected, Callback::WillClose};
    int choices = 0;
    int closings = 0;
    QStringList chosenNames;
    // Keyed by the file path in native bytes, so a file that several playlists hold appears once,
    // and comparing whole maps does not depend on the order in which items were visited.
    QMap<QByteArray, QString> queuedPaths;
};

// Returns an empty array if the file cannot be opened, which then shows up in a test as a library
// that lists nothing.
QByteArray fixture() {
    QFile file(
        QStringLiteral(HVX_TEST_SOURCE_DIR "/Harmovexia/library/tests/fixtures/Library.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An export of visible playlists named "Set 01".. with one song each.
QByteArray setlists(int count) {
    // The numbers are padded to two digits so that sorting by name equals sorting by number, up to
    // 99. Unpadded, "Set 10" would come before "Set 2". All the playlists refer to the same single
    // track.
    QByteArray playlists;
    for (int i = 1; i <= count; ++i)
        playlists += "<dict><key>Name</key><string>Set " +
                     QByteArray::number(i).rightJustified(2, '0') +
                     "</string><key>Playlist Items</key><array><dict><key>Track ID</key>"
                     "<integer>1</integer></dict></array></dict>";
    return "<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key><dict>"
           "<key>Track ID</key><integer>1</integer><key>Location</key>"
           "<string>file:///music/a.mp3</string></dict></dict><key>Playlists</key><array>" +
           playlists + "</array></dict></plist>";
}

// color drawn over an opaque background.
QColor over(const QColor& color, const QColor& background) {
    // Weights each channel by the opacity of the upper colour. At an alpha of 0.25, a channel of 1
    // over a channel of 0 gives 0.25. The result is opaque and can be compared directly with a
    // grabbed pixel.
    const double alpha = color.alphaF();
    const auto mix = [alpha](double top, double bottom) {
        return top * alpha + bottom * (1 - alpha);
    };
    return QColor::fromRgbF(float(mix(color.redF(), background.redF())),
                            float(mix(color.greenF(), background.greenF())),
                            float(mix(color.blueF(), background.blueF())));
}

// Gives each test its own library path in a temporary folder and points the user default for the
// library file at it. No file is written during set-up, so a test that does not call
// writeLibrary() runs without a library. The delegate is a member and so outlives the windows that
// the tests create.
class HVXiTunesPlaylistWindowTest : public HVX8Test {
protected:
    void SetUp() override {
        m_libraryPath = m_folder.filePath(QStringLiteral("Library.xml"));
        HVXUserDefaults::standardUserDefaults().setObject(ITLibraryFileKey, m_libraryPath);
    }
    void TearDown() override {
        // The default is removed so that later tests do not look for a library in a folder that is
        // gone.
        HVXUserDefaults::standardUserDefaults().removeObjectForKey(ITLibraryFileKey);
        HVX8Test::TearDown();
    }
    // Replaces the whole library. The file is closed when this returns, so the complete data is on
    // disk before a window reads it.
    void writeLibrary(const QByteArray& data) {
        QFile file(m_libraryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    // Write the library before calling this, as the window reads it when it is created and does
    // not notice a later change until it is refreshed.
    std::unique_ptr<HVXiTunesPlaylistWindowController> openWindow() {
        auto controller = HVXiTunesPlaylistWindowController::windowController();
        controller->setDelegate(&m_delegate);
        controller->show();
        // The tests send mouse events at positions within the table, so the window must be on
        // screen and laid out first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
        return controller;
    }
    // The names in the order of the displayed rows, not in the order of the file.
    static QStringList listedNames(const HVXiTunesPlaylistWindowController& controller) {
        QStringList names;
        const auto& model = controller.arrayController();
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.index(row, 0).data().toString());
        return names;
    }
    // A point 40 pixels from the left at half the row's height, in viewport coordinates. With rows
    // of 38 pixels and no scrolling, row 2 is hit at 76 + 19 = 95.
    static QPoint rowPoint(const HVXiTunesPlaylistWindowController& controller, int row) {
        const auto& table = controller.tableView();
        return {40, table.rowViewportPosition(row) + HVXITunesTableView::kRowHeight / 2};
    }
    static void click(HVXiTunesPlaylistWindowController& controller, int row,
                      Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(controller.tableView().viewport(), Qt::LeftButton, modifiers,
                          rowPoint(controller, row));
    }
    static void doubleClick(HVXiTunesPlaylistWindowController& controller, QPoint point) {
        // Wait out the double-click interval so that this gesture starts afresh.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // If the previous click were still within the interval, this one could be taken as part of
        // the same gesture.
        QTest::mouseDClick(controller.tableView().viewport(), Qt::LeftButton, {}, point);
    }

    QTemporaryDir m_folder;
    QString m_libraryPath;
    RecordingDelegate m_delegate;
};

TEST_F(HVXiTunesPlaylistWindowTest, DJImportsTwoPlaylists) {
    writeLibrary(fixture());
    ASSERT_TRUE(HVXiTunesPlaylistWindowController::canAccessiTunes());
    auto controller = openWindow();
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("Import from Music Library"));
    EXPECT_EQ(listedNames(*controller),
              (QStringList{QStringLiteral("Closing"), QStringLiteral("Peak time"),
                           QStringLiteral("Warm-up")}));
    EXPECT_EQ(controller->tableView().rowHeight(0), 38);
    EXPECT_TRUE(controller->tableView().selectedRowNumbers().isEmpty());

    // With nothing chosen there is nothing to hand over, so the button is disabled.
    EXPECT_FALSE(controller->importButton().isEnabled());

    // A plain click sets the start of the range and the click with Shift extends it, so rows 1 and
    // 2 are chosen.
    click(*controller, 1);
    click(*controller, 2, Qt::ShiftModifier);
    QTest::mouseClick(&controller->importButton(), Qt::LeftButton);
    ASSERT_EQ(m_delegate.choices, 1);
    EXPECT_EQ(m_delegate.chosenNames,
              (QStringList{QStringLiteral("Peak time"), QStringLiteral("Warm-up")}));
    // The comparison covers the complete map, so a protected song, another kind of media or an
    // item without a local file would fail the test as an extra entry. The accented letter is
    // spelled as its two UTF-8 bytes, since the keys are raw path bytes.
    const QMap<QByteArray, QString> expected{
        {"/music/Opening Track.mp3", QStringLiteral("Peak time")},
        {"/music/Caf\xc3\xa9 del Mar.flac", QStringLiteral("Peak time")},
        {"/music/Deep House.wav", QStringLiteral("Warm-up")},
    };
    EXPECT_EQ(m_delegate.queuedPaths, expected);

    controller->close();
    EXPECT_EQ(m_delegate.closings, 1);
}

// Cancel and Escape close the window with nothing imported, whether or not playlists were
// chosen; Import is enabled only while a playlist is chosen, so never over an empty list.
TEST_F(HVXiTunesPlaylistWindowTest, CancelAndEscapeCloseWithoutImporting) {
    writeLibrary(fixture());
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // Both passes share the delegate. The closings are counted afresh in each, while the
        // choices are never reset and must stay at 0 throughout.
        m_delegate.closings = 0;
        auto controller = openWindow();
        EXPECT_FALSE(controller->importButton().isEnabled());
        // A playlist is chosen before the window is dismissed, so the test shows that closing
        // discards an existing choice.
        click(*controller, 1);
        EXPECT_TRUE(controller->importButton().isEnabled());
        if (escape) {
            // Escape is pressed in the table, where the focus is after choosing a row, so the key
            // has to get from there to the window.
            controller->tableView().setFocus();
            QTest::keyClick(&controller->tableView(), Qt::Key_Escape);
        } else {
            // Dark comes first so that the loop ends in the light look.
            for (const bool dark : {true, false}) {
                setLook(dark);
                HVXSaveScreenshot(*controller, QStringLiteral("playlist-import-chosen-") +
                                                   (dark ? "dark" : "light"));
            }
            QTest::mouseClick(&controller->cancelButton(), Qt::LeftButton);
        }
        EXPECT_FALSE(controller->isVisible());
        EXPECT_EQ(m_delegate.closings, 1);
        EXPECT_EQ(m_delegate.choices, 0);
    }

    // A file that cannot be parsed still opens a window. Its list is empty, Import stays disabled,
    // and Escape closes it in the same way.
    writeLibrary("not a library");
    auto unreadable = openWindow();
    EXPECT_TRUE(unreadable->playlists().isEmpty());
    EXPECT_FALSE(unreadable->importButton().isEnabled());
    setLook(true);
    HVXSaveScreenshot(*unreadable, QStringLiteral("playlist-import-unreadable-dark"));
    setLook(false);
    HVXSaveScreenshot(*unreadable, QStringLiteral("playlist-import-unreadable-light"));
    QTest::keyClick(unreadable.get(), Qt::Key_Escape);
    EXPECT_FALSE(unreadable->isVisible());
    EXPECT_EQ(m_delegate.choices, 0);
}

TEST_F(HVXiTunesPlaylistWindowTest, DoubleClicksChooseTheRowOrTheSelection) {
    writeLibrary(setlists(6));
    auto controller = openWindow();
    // One double click: the rows selected beforehand, the row that is hit, and the playlists that
    // must reach the delegate, where an empty list means that it is not called.
    struct Case {
        const char* name;
        QList<int> selectedFirst;
        int clickedRow;  // -1: below the last row
        QStringList chosen;
    };
    // Rows count from 0, so row 4 is "Set 05". A double click on an unselected row takes that row
    // alone and one on a selected row takes the whole selection in row order. Below the last row
    // it does nothing, even though row 1 is selected.
    const Case cases[] = {
        {"unselected row among a selection", {0, 1}, 4, {QStringLiteral("Set 05")}},
        {"selected row",
         {1, 2, 4},
         2,
         {QStringLiteral("Set 02"), QStringLiteral("Set 03"), QStringLiteral("Set 05")}},
        {"below the last row", {1}, -1, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The clicks with Control toggle rows, so a selection left by the previous case would be
        // switched off instead of on.
        controller->tableView().clearSelection();
        for (int selected : row.selectedFirst) click(*controller, selected, Qt::ControlModifier);
        m_delegate.choices = 0;
        m_delegate.chosenNames.clear();
        // The point below the rows lies 5 pixels above the viewport's bottom. Six rows of 38
        // pixels end at 228, so the viewport must be at least 233 high for this point to miss
        // them.
        const QPoint point = row.clickedRow < 0
                                 ? QPoint(40, controller->tableView().viewport()->height() - 5)
                                 : rowPoint(*controller, row.clickedRow);
        doubleClick(*controller, point);
        // Tells a delegate that was not called apart from one that was called with an empty list,
        // which the names alone could not show.
        EXPECT_EQ(m_delegate.choices, row.chosen.isEmpty() ? 0 : 1);
        EXPECT_EQ(m_delegate.chosenNames, row.chosen);
    }
}

TEST_F(HVXiTunesPlaylistWindowTest, DelegateWithoutTheCallbacksIsNotCalled) {
    writeLibrary(fixture());
    // Emptied before the window opens, so none of the three ways that lead to the delegate,
    // Import, a double click and closing, may call it.
    m_delegate.m_answered.clear();
    auto controller = openWindow();
    click(*controller, 0);
    QTest::mouseClick(&controller->importButton(), Qt::LeftButton);
    doubleClick(*controller, rowPoint(*controller, 1));
    controller->close();
    EXPECT_EQ(m_delegate.choices, 0);
    EXPECT_EQ(m_delegate.closings, 0);
}

TEST_F(HVXiTunesPlaylistWindowTest, RefreshReadsTheReplacedFile) {
    writeLibrary(fixture());
    auto controller = openWindow();
    writeLibrary(setlists(2));
    // The file has been replaced, but the window still lists the three playlists it read when it
    // was created.
    EXPECT_EQ(listedNames(*controller).size(), 3);
    QTest::mouseClick(&controller->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(listedNames(*controller),
              (QStringList{QStringLiteral("Set 01"), QStringLiteral("Set 02")}));
}

TEST_F(HVXiTunesPlaylistWindowTest, UnreadableLibrariesLogOnceAndKeepTheList) {
    const QByteArray xml = fixture();
    // Four ways for a read to fail: no data, a file cut off halfway, text that is no property
    // list, and a valid property list whose top level is an array where a dictionary is needed.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"truncated", xml.left(xml.size() / 2)},
        {"not a property list", "not a library"},
        {"top level not a dictionary", "<plist version=\"1.0\"><array/></plist>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeLibrary(row.data);
        // The capture starts before the window is created, because creating it already reads the
        // library and logs the failure.
        HVXCapturedLog log;
        auto controller = HVXiTunesPlaylistWindowController::windowController();
        // The first read failed, so there is no earlier list to fall back on.
        EXPECT_TRUE(controller->playlists().isEmpty());
        EXPECT_EQ(log.text().count(QStringLiteral("Unable to get iTunes library: ")), 1);
        // The window says why it lists nothing, naming the file.
        EXPECT_TRUE(controller->messageText().contains(QStringLiteral("could not be read")));
        EXPECT_TRUE(controller->messageText().contains(m_libraryPath));

        // A successful refresh gives the window a list worth keeping and clears the error message.
        // The file is then broken again for the second half of the case.
        writeLibrary(xml);
        controller->refresh();
        EXPECT_TRUE(controller->messageText().startsWith(QStringLiteral("Choose")));
        writeLibrary(row.data);
        // A separate capture for this refresh, so its count of 1 does not include the failure
        // logged when the window was created.
        HVXCapturedLog again;
        controller->refresh();
        EXPECT_EQ(again.text().count(QStringLiteral("Unable to get iTunes library: ")), 1);
        // The three playlists of the good read remain, while the message already reports the
        // failed one.
        EXPECT_EQ(listedNames(*controller).size(), 3);
        EXPECT_TRUE(controller->messageText().contains(QStringLiteral("could not be read")));
    }
}

TEST_F(HVXiTunesPlaylistWindowTest, ALibraryWithoutSongPlaylistsSaysSo) {
    // This library is well formed and merely empty, so the message must differ from the one for a
    // file that cannot be read.
    writeLibrary(
        "<plist version=\"1.0\"><dict><key>Tracks</key><dict/>"
        "<key>Playlists</key><array/></dict></plist>");
    auto controller = openWindow();
    EXPECT_TRUE(controller->playlists().isEmpty());
    EXPECT_TRUE(controller->messageText().contains(QStringLiteral("holds no playlists")));
    HVXSaveScreenshot(*controller, QStringLiteral("playlist-import-no-playlists"));
}

// The window opens centred on the window it was asked from, and wholly on that window's screen
// even when that window stands partly off it.
TEST_F(HVXiTunesPlaylistWindowTest, TheWindowOpensCentredOnItsAnchorAndOnScreen) {
    writeLibrary(fixture());
    // The available area leaves out space reserved by the system, such as a task bar.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    // Starting 300 to the left and 200 above the centre puts the middle of a 600 by 400 window on
    // the middle of the screen, so the import window has room to be centred without being pushed
    // back.
    anchor.setGeometry(QRect(area.center() - QPoint(300, 200), QSize(600, 400)));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    auto controller = HVXiTunesPlaylistWindowController::windowController();
    // Placed before it is shown, so that it opens in position.
    controller->placeOver(&anchor);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
    // Within the rounding of the two centres.
    const QPoint offCentre = controller->frameGeometry().center() - anchor.frameGeometry().center();
    EXPECT_LE(std::abs(offCentre.x()), 2);
    EXPECT_LE(std::abs(offCentre.y()), 2);
    controller->hide();

    // Leaves about 100 pixels of the anchor's top left corner visible. Its centre is then roughly
    // 200 pixels beyond the right edge and 100 below the bottom, so centring alone would put the
    // window off the screen.
    anchor.move(area.right() - 100, area.bottom() - 100);
    controller->placeOver(&anchor);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
    // The frame is checked rather than the contents, so the title bar and borders must fit as
    // well.
    EXPECT_TRUE(area.contains(controller->frameGeometry()));
}

TEST_F(HVXiTunesPlaylistWindowTest, NoLibraryFileNoAccess) {
    // The path set during set-up names a file that was never written, so there is no library to
    // access.
    EXPECT_FALSE(HVXiTunesPlaylistWindowController::canAccessiTunes());
    EXPECT_FALSE(HVXiTunesPlaylistWindowController::hasMusicApp());
    auto controller = HVXiTunesPlaylistWindowController::windowController();
    // Without a music application the window falls back to a general name, and it can still be
    // created with an empty list.
    EXPECT_EQ(controller->musicAppName(), QStringLiteral("Music Library"));
    EXPECT_TRUE(controller->playlists().isEmpty());
}

TEST_F(HVXiTunesPlaylistWindowTest, RunsOfSelectedRowsJoinInBothLooks) {
    writeLibrary(setlists(12));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        auto controller = openWindow();
        // Selects rows 1 to 3 as one run and row 6 on its own. Rows 4 and 5 stay unselected
        // between them.
        click(*controller, 1);
        click(*controller, 3, Qt::ShiftModifier);
        click(*controller, 6, Qt::ControlModifier);
        auto& table = controller->tableView();
        const QImage image = table.viewport()->grab().toImage();
        const QColor background = table.backgroundColor();
        // The selection colour is blended over the table's background, because a grabbed pixel
        // shows the result of the blend and not the colour that was painted.
        const QColor selection =
            over(dark ? HVXColors::darkShadowColor() : HVXColors::lightShadowColor(), background);
        const auto top = [&](int row) { return table.rowViewportPosition(row); };
        // The last pixel line of row 6. In the same way, top(4) - 1 below is the last line of row
        // 3.
        const int bottomOf6 = top(6) + HVXITunesTableView::kRowHeight - 1;
        const int right = table.viewport()->width() - 1;
        // Only the run's outer corners and the single row's corners are rounded.
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(0, top(1)), background, 8));
        // The edges of row 2 and the top of row 3 lie inside the run, so they show the selection
        // right up to the outermost pixel, with no rounding between the rows.
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(0, top(2)), selection));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(right, top(3)), selection));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(right, top(4) - 1), background, 8));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(0, top(6)), background, 8));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(right, bottomOf6), background, 8));
        // A point 3 pixels in and 10 down is clear of the rounded corners and must show the
        // selection in row 6. The same point in row 5 must show plain background, so the selection
        // does not spill into its neighbour.
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(right - 3, top(6) + 10), selection));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(right - 3, top(5) + 10), background));
        HVXSaveScreenshot(*controller, dark ? QStringLiteral("itunes-playlists-dark")
                                            : QStringLiteral("itunes-playlists-light"));
    }
}

// The rectangle grows by 76, two rows of 38, towards each selected neighbour. With one above, the
// top moves from 100 to 24 and the height becomes 114. With one below, the top stays and the
// height is again 114. With both, the height is 38 + 76 + 76 = 190. The extended ends thus fall
// outside the row itself.
TEST(HVXITunesTableRowViewTest, SelectionReachesTwoRowsPastSelectedNeighbours) {
    const QRectF row(0, 100, 300, 38);
    EXPECT_EQ(HVXITunesTableRowView::selectionRect(row, false, false), row);
    EXPECT_EQ(HVXITunesTableRowView::selectionRect(row, true, false), QRectF(0, 24, 300, 114));
    EXPECT_EQ(HVXITunesTableRowView::selectionRect(row, false, true), QRectF(0, 100, 300, 114));
    EXPECT_EQ(HVXITunesTableRowView::selectionRect(row, true, true), QRectF(0, 24, 300, 190));
}

}  // namespace
