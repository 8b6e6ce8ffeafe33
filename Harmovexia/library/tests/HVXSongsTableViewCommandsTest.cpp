// The commands on the browse pane's song table: a right-click opens their menu validated for the
// rows clicked, and the information command opens the panel on the clicked song.
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolTip>

#include "HVXBrowsePaneTestSupport.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/views/HVXSongEditor.h"
#include "Harmovexia/library/views/HVXSongInfoPanel.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/library/views/SongTableKeyCellView.h"
#include "Harmovexia/library/views/SongTitleTableCellView.h"
#include "Harmovexia/theme/tables/HVXThemeWarningCell.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXTextContrast.h"

namespace {

using Command = HVXSongTableCommands::Command;

// Two helpers sit on top of the browse pane fixture. rightClick() delivers a real context menu
// event to the table, and action() reads the pane's command actions afterwards, so a test sees the
// texts and enabled states that the click has just produced. Read an action after the right-click
// it belongs to, since the next click validates it anew.
class HVXSongsTableViewCommandsTest : public HVXBrowsePaneTest {
protected:
    // Right-clicks the row; the menu that opens.
    QMenu& rightClick(int row) {
        // visualRect() answers in viewport coordinates, the same system in which the event is
        // delivered below. The row has to be scrolled into view, because a row outside the
        // viewport has no point that could be clicked.
        const QPoint at = table().visualRect(table().model()->index(row, 1)).center();
        // The event carries the point twice, once relative to the viewport and once on the screen,
        // and both must name the same spot.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table().viewport()->mapToGlobal(at));
        // sendEvent() delivers the event before it returns, so the menu can be asked for on the
        // next line without a turn of the event loop.
        QCoreApplication::sendEvent(table().viewport(), &event);
        QMenu* menu = table().contextMenu();
        // This is an EXPECT because the fatal ASSERT macros return from the function without a
        // value, which does not compile in a helper that returns a reference.
        EXPECT_TRUE(menu && menu->isVisible());
        return *menu;
    }
    QAction& action(Command command) { return *m_pane->songCommands().commands().action(command); }
};

}  // namespace

TEST_F(HVXSongsTableViewCommandsTest, RightClickValidatesTheMenuForTheClickedRows) {
    // Selecting the library collection is what fills the song table. The turn of the event loop
    // lets queued updates run before the rows are counted or clicked.
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    // The rows clicked and selected below are addressed by number, so the test ends here if the
    // table does not hold the expected songs.
    ASSERT_EQ(songs().arrangedObjects().size(), 50);

    // No selection has been set here, so the menu is about the clicked row alone. The texts are
    // therefore singular, and the commands that deal with a single file are enabled.
    QMenu& single = rightClick(4);
    EXPECT_EQ(action(Command::ExportFiles).text(), "Export File...");
    EXPECT_EQ(action(Command::RemoveFiles).text(), "Remove Song from Library...");
    EXPECT_TRUE(action(Command::RevealFile).isEnabled());
    EXPECT_TRUE(action(Command::ShowFileInfo).isEnabled());
    shoot(single, QStringLiteral("song-table-menu"));
    // The first menu is closed before the next right-click, so that the visibility check in
    // rightClick() speaks for a newly opened menu.
    single.hide();

    // Row 3 belongs to the selection of rows 2 and 3, so a click on it stands for both songs. The
    // texts turn plural, and revealing a file or showing its information, which need one song, are
    // disabled.
    songs().setSelectionIndexes({2, 3});
    QMenu& several = rightClick(3);
    EXPECT_EQ(action(Command::ReprocessFiles).text(), "Re-analyze Songs");
    EXPECT_EQ(action(Command::RemoveFiles).text(), "Remove Songs from Library...");
    EXPECT_FALSE(action(Command::RevealFile).isEnabled());
    EXPECT_FALSE(action(Command::ShowFileInfo).isEnabled());
    several.hide();
}

TEST_F(HVXSongsTableViewCommandsTest, TheInformationCommandOpensThePanelOnTheClickedSong) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    // The song itself is kept rather than its row number, so the checks at the end compare
    // identity and do not depend on where the song stands by then.
    const auto clicked = songs().arrangedObjects()[6];
    QMenu& menu = rightClick(6);
    QString shown;
    // The panel runs its own event loop while it is open, so trigger() below does not return until
    // editing stops. The zero timer is queued beforehand and fires inside that loop, where it
    // reads the panel and then closes it. Without stopEditing() the test would hang in trigger().
    QTimer::singleShot(0, [&] {
        HVXSongEditor& editor = m_pane->songEditor();
        shown = editor.panel().nameField->text();
        editor.stopEditing();
    });
    // The menu is closed before the command runs, as happens when a user picks an entry, so the
    // command must still know which song was clicked.
    menu.hide();
    action(Command::ShowFileInfo).trigger();
    // The name field shows the file's name with its extension, not the song's title.
    EXPECT_EQ(shown, QFileInfo(std::static_pointer_cast<HVXDataSong>(clicked)->path()).fileName());
    // Row 6 was never selected by the test, so this shows that the clicked song has become the
    // whole selection.
    EXPECT_EQ(songs().selectedObjects(), QList<HVXArrayController::Object>{clicked});
}

// A song whose audio can be improved carries the "LQ" badge at the right end of its title cell,
// while quality warnings are on; the others, and every row with the warnings off, carry none.
TEST_F(HVXSongsTableViewCommandsTest, TheTitleOfASongThatCanBeImprovedCarriesTheBadge) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    // The low volume makes row 0 the song that can be improved. Row 1 is left as it is and serves
    // as the counterexample in the checks below.
    std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[0])->setVolume(-20.0f);
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    // A cast of the pointer yields null for another cell type instead of throwing, so the
    // assertion proves that the title column is drawn by a warning cell before that class's badge
    // geometry is relied on.
    ASSERT_TRUE(dynamic_cast<HVXThemeWarningCell*>(
        &table().songDelegate().cellForIndex(table().model()->index(0, title))));
    // Tells whether a badge is painted by counting the distinct colours along one horizontal line
    // through the middle of the badge's place. An empty place shows one flat colour, giving a
    // count of 1, while fill, letters and smoothed edges give more than 2.
    const auto badgeInk = [&](int row) {
        const QRect cell = table().visualRect(table().model()->index(row, title));
        const QRect badge = HVXThemeWarningCell::warningIconRectForBounds(cell).toRect();
        // The grab paints the viewport as it stands now. Cell rectangles can be used as pixel
        // positions in the image as long as the device pixel ratio is 1.
        const QImage shown = table().viewport()->grab().toImage();
        QSet<QRgb> colours;
        for (int x = badge.left(); x <= badge.right(); ++x)
            colours.insert(shown.pixel(x, badge.center().y()));
        return colours.size() > 2;
    };
    // The same two rows are checked with the setting on and then off, so the second pass also
    // proves that a badge already shown goes away.
    for (const bool warnings : {true, false}) {
        SCOPED_TRACE(warnings ? "warnings on" : "warnings off");
        m_defaults.setBool(HVXShowAudioQualityWarningsKey, warnings);
        // Lets the table take in the changed setting before its data and pixels are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(table().model()->index(0, title).data(HVXShouldWarnRole).toBool(), warnings);
        // Row 1 must not warn in either pass. Together with its pixel check below, this shows that
        // the colour count does not mistake an ordinary cell for a badge.
        EXPECT_FALSE(table().model()->index(1, title).data(HVXShouldWarnRole).toBool());
        EXPECT_EQ(badgeInk(0), warnings);
        EXPECT_FALSE(badgeInk(1));
        if (warnings) HVXSaveScreenshot(*table().viewport(), QStringLiteral("song-table-lq-badge"));
    }
}

// A selected row's title reads as well as the other texts of its row, in both looks, with the
// table focused or not.
TEST_F(HVXSongsTableViewCommandsTest, ASelectedRowsTitleReadsLikeTheRestOfItsRow) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    const int artist = HVXSongsTableModel::columnOf(QStringLiteral("artist"));
    const int row = 1;
    // A second widget in the table's own window, to which the focus is directed for the unfocused
    // passes. It lives on the stack and is destroyed at the end of the test, which takes it out of
    // its parent before the window goes.
    QWidget elsewhere(table().window());
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    // Takes the image as an argument so that the title and the artist are measured in the same
    // grab. The text rectangle loses 40 pixels at its right end and 6 at its bottom while its top
    // left corner stays, so one of 200 by 30 is measured as 160 by 24.
    const auto textContrast = [&](const QImage& shown, int column) {
        const QRect cell = table().visualRect(table().model()->index(row, column));
        return HVXTextContrastIn(
            shown,
            HVXThemeCell::titleRectForBounds(cell, Qt::AlignLeft).toRect().adjusted(0, 0, -40, -6));
    };
    for (const bool dark : {false, true}) {
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (dark ? "dark" : "light") << (focused ? ", focused" : ""));
            setLook(dark);
            songs().setSelectionIndexes({row});
            if (focused) {
                table().setFocus();
            } else {
                elsewhere.setFocus();
            }
            // The changes of look, selection and focus have to be processed before the grab, or
            // the image could show the previous combination.
            QCoreApplication::processEvents();
            const QImage shown = table().viewport()->grab().toImage();
            const double titleContrast = textContrast(shown, title);
            EXPECT_GE(titleContrast, 4.5);
            // The absolute floor above and this relative one catch different faults: two equally
            // dim texts would pass here, and a title that is readable but duller than its row
            // would pass there. If the artist measures 10, the title must reach 9.
            EXPECT_GE(titleContrast, 0.9 * textContrast(shown, artist)) << "no dimmer than its row";
            HVXSaveScreenshot(shown,
                              QStringLiteral("song-table-selected-%1%2")
                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                       focused ? QString() : QStringLiteral("-unfocused")));
        }
    }
    // The last pass leaves the dark look on, so the light one is put back before the test ends.
    setLook(false);
}

// A title too long for its column is elided before the "LQ" badge: the badge and the gap before
// it look the same as beside a short title, in both looks, at rest and selected.
TEST_F(HVXSongsTableViewCommandsTest, ALongTitleStopsShortOfTheBadge) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    // Switched on explicitly, because the title cell carries no badge while the warnings are off.
    m_defaults.setBool(HVXShowAudioQualityWarningsKey, true);
    QCoreApplication::processEvents();
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    // Finds the first row whose song warns. The library must hold at least one such song, as the
    // search ends nowhere else.
    int row = 0;
    while (!table().model()->index(row, title).data(HVXShouldWarnRole).toBool()) ++row;
    const auto song = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[row]);
    const QString shortTitle = song->name();
    // Starts as the short title does, so that the row keeps its place in the sort.
    const QString longTitle =
        (shortTitle + QStringLiteral(" (Extended Vocal Club Mix) feat. Someone Special"))
            .repeated(3)
            .left(150);
    // The rectangles are computed once for all the images. That holds because renaming changes
    // neither the column nor the row, and shown() checks the latter.
    const QRect cell = table().visualRect(table().model()->index(row, title));
    // The strip derived from this begins 4 pixels before the badge and ends exactly at the cell's
    // right edge. With a badge starting at 170 in a cell ending at 199, it starts at 166 and is 34
    // wide, so its last column is 199.
    const QRect badge = HVXThemeWarningCell::warningIconRectForBounds(cell).toRect();
    // The badge and the gap before it, the cell's whole height.
    const QRect badgeStrip(badge.left() - 4, cell.top(), cell.right() - badge.left() + 5,
                           cell.height());
    // Counts the pixels that differ between two images of the same size within a rectangle. The
    // loops include right() and bottom(), since QRect counts these as its last column and line,
    // and each comparison adds 0 or 1.
    const auto differingPixels = [](const QImage& a, const QImage& b, const QRect& rect) {
        int differing = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y);
        return differing;
    };
    // Renames the song and grabs the table straight away, as the grab paints synchronously. Each
    // pass sets the short title first, which also undoes the long one left by the pass before.
    const auto shown = [&](const QString& name) {
        song->setName(name);
        // If the new name moved the song in the sort, the pixels compared would belong to another
        // song and the result would mean nothing.
        EXPECT_EQ(songs().arrangedObjects().indexOf(song), row);
        return table().viewport()->grab().toImage();
    };
    for (const bool dark : {false, true}) {
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (dark ? "dark" : "light") << (selected ? ", selected" : ""));
            setLook(dark);
            // The empty list clears the selection left by the previous pass, so the row is drawn
            // at rest.
            songs().setSelectionIndexes(selected ? QList<int>{row} : QList<int>{});
            QCoreApplication::processEvents();
            const QImage withShortTitle = shown(shortTitle);
            const QImage withLongTitle = shown(longTitle);
            EXPECT_EQ(differingPixels(withLongTitle, withShortTitle, badgeStrip), 0)
                << "title pixels in the badge";
            // The strip of equal width directly to the left must differ. Without this, a title cut
            // off far too early, or a rename that was never painted, would also satisfy the zero
            // above. A strip from 166 to 199 is compared here as 132 to 165.
            EXPECT_GT(differingPixels(withLongTitle, withShortTitle,
                                      badgeStrip.translated(-badgeStrip.width(), 0)),
                      0)
                << "the long title runs up to the badge";
            HVXSaveScreenshot(withLongTitle,
                              QStringLiteral("song-table-long-title-%1%2")
                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                       selected ? QStringLiteral("-selected") : QString()));
        }
    }
    setLook(false);
}

// A song whose file is gone is marked in its row with the red "MISSING" badge, in both looks, and
// its tip says where the file was; its menu offers Locate File... and Re-analyze, and Locate opens
// the file chooser over the song's information panel. A song whose file is there has none of it.
TEST_F(HVXSongsTableViewCommandsTest, ASongWhoseFileIsGoneIsMarkedAndCanBeLocated) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    const auto gone = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[2]);
    // The path is kept for later, since both the tip and the title of the information panel are
    // checked against it.
    const QString goneFile = gone->path();
    // The file vanishes from the disk while the song object is left untouched, so the table has to
    // find out by looking at the disk.
    ASSERT_TRUE(QFile::remove(goneFile));
    // Removing the file sends the table no change, so a repaint is requested by hand.
    table().viewport()->update();
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    EXPECT_TRUE(table().model()->index(2, title).data(SongTableFileMissingRole).toBool());
    EXPECT_FALSE(table().model()->index(1, title).data(SongTableFileMissingRole).toBool());

    // This cell supplies the badge geometry for both rows checked below. Passing other bounds to
    // it gives the place where a badge would be in row 1.
    const auto* titleCell = dynamic_cast<SongTitleTableCellView*>(
        &table().songDelegate().cellForIndex(table().model()->index(2, title)));
    ASSERT_TRUE(titleCell);
    const auto badgeFillShown = [&](int row) {
        const QRect cell = table().visualRect(table().model()->index(row, title));
        const QRect badge = titleCell->missingBadgeRectForBounds(cell).toRect();
        const QImage shown = table().viewport()->grab().toImage();
        int filled = 0;
        for (int x = badge.left(); x <= badge.right(); ++x)
            filled += shown.pixelColor(x, badge.top() + 2) == QColor(0xC6, 0x28, 0x28);
        return filled > badge.width() / 2;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        QCoreApplication::processEvents();
        EXPECT_TRUE(badgeFillShown(2));
        // The row above keeps its file, so the same measurement must find no red there.
        EXPECT_FALSE(badgeFillShown(1));
        HVXSaveScreenshot(*table().viewport(),
                          QStringLiteral("song-table-missing-file-") + (dark ? "dark" : "light"));
    }
    setLook(false);

    // A tip normally waits for the pointer to rest. Sending the help event directly brings it up
    // at once, and the text can be read on return.
    const QPoint onTitle = table().visualRect(table().model()->index(2, title)).center();
    QHelpEvent help(QEvent::ToolTip, onTitle, table().viewport()->mapToGlobal(onTitle));
    QCoreApplication::sendEvent(table().viewport(), &help);
    // The tip breaks its lines to fit the window, also inside a long path.
    EXPECT_TRUE(QToolTip::text().remove(QLatin1Char('\n')).contains(goneFile))
        << QToolTip::text().toStdString();
    // The tip is taken down before the menus are opened.
    QToolTip::hideText();

    // Locate File is tied to the file being gone, so it is disabled on a song whose file is still
    // there.
    QMenu& present = rightClick(1);
    EXPECT_FALSE(action(Command::LocateFile).isEnabled());
    present.hide();
    QMenu& missing = rightClick(2);
    EXPECT_TRUE(action(Command::LocateFile).isEnabled());
    EXPECT_TRUE(action(Command::ReprocessFiles).isEnabled());
    missing.hide();

    QString chosenFor;
    // The replaced chooser keeps a real file dialog from opening. It notes which panel it was
    // opened over and returns an empty path, so no file is chosen. Closing the panel is queued
    // rather than done here, so the chooser returns to the editor first.
    m_pane->songEditor().setFileChooser([&](QWidget& panel, const QString&, const QStringList&) {
        chosenFor = panel.windowTitle();
        QTimer::singleShot(0, [&] { m_pane->songEditor().stopEditing(); });
        return QString();
    });
    // Returns once the queued stopEditing() has closed the panel, so chosenFor is already set when
    // it is checked.
    action(Command::LocateFile).trigger();
    EXPECT_TRUE(chosenFor.contains(QFileInfo(goneFile).fileName())) << chosenFor.toStdString();
    EXPECT_EQ(songs().selectedObjects(), QList<HVXArrayController::Object>{gone});
}

// The main key set to the song's second key in the information panel reads as that one key, and
// two keys in sharp names are drawn whole inside their badge, in both looks.
TEST_F(HVXSongsTableViewCommandsTest, AMainKeyEqualToTheSecondKeyShowsOnceAndTwoKeysFit) {
    HVXUserDefaults& standard = HVXUserDefaults::standardUserDefaults();
    // The test writes to the standard defaults, which outlive it, so the current notation is saved
    // first. An invalid value means that none was set, which the end of the test has to tell apart
    // from a real one.
    const QVariant option = standard.objectForKey(HVXKeyViewOptionKey);
    standard.setInteger(HVXKeyViewOptionKey, HVXKeyNotationSharpShort);
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    const auto first = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[0]);
    const auto second = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[1]);
    // In the chosen notation 3A reads A#m and 2A reads D#m. The two songs hold the same pair in
    // opposite order, so row 0 starts as "A#m/D#m" and row 1 as "D#m/A#m".
    first->setKey(QStringLiteral("3A"));
    first->setSecondKey(QStringLiteral("2A"));
    second->setKey(QStringLiteral("2A"));
    second->setSecondKey(QStringLiteral("3A"));
    const int key = HVXSongsTableModel::columnOf(QStringLiteral("key"));
    const auto shownKey = [&](int row) {
        return table().model()->index(row, key).data().toString();
    };
    EXPECT_EQ(shownKey(0), "A#m/D#m");

    // startEditing() below takes no song, so the selection decides which one the panel shows.
    songs().setSelectionIndexes({0});
    // As the panel blocks while it is open, the whole interaction is queued to run inside its
    // event loop.
    QTimer::singleShot(0, [&] {
        HVXSongInfoPanel& panel = m_pane->songEditor().panel();
        QComboBox& popUp = *panel.firstKeyPopUp;
        // findText() gives -1 for a text that is not in the list, which the assertion after it
        // rejects along with the first two entries.
        const int wanted = popUp.findText(QStringLiteral("D#m"));
        ASSERT_GE(wanted, 2);
        popUp.setFocus();
        // Walks to the wanted entry with arrow keys, as a user would, so the pop-up reacts to real
        // key presses. From index 5 to index 3 that is two presses of Up. The guard ends the walk
        // after 40 presses if the pop-up does not follow.
        for (int guard = 0; popUp.currentIndex() != wanted && guard < 40; ++guard)
            QTest::keyClick(&popUp, popUp.currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        QTest::mouseClick(panel.confirmButton, Qt::LeftButton);
        // If confirming did not close the panel, it is closed here, so that the test goes on to
        // fail in its checks instead of hanging in startEditing().
        if (m_pane->songEditor().isEditing()) m_pane->songEditor().stopEditing();
    });
    m_pane->songEditor().startEditing();
    // The pop-up lists names in the chosen notation while the song stores the key as "2A". Its
    // second key is 2A as well, so the row shows "D#m" once and not "D#m/D#m".
    EXPECT_EQ(first->key(), "2A");
    EXPECT_EQ(shownKey(0), "D#m");

    // Row 1 was not edited and still shows two keys. The widths below are measured on this text,
    // so it must be the expected one.
    ASSERT_EQ(shownKey(1), "D#m/A#m");
    // A cast to a reference throws if the key column is drawn by another cell type, so no null
    // check is needed.
    auto& cell = dynamic_cast<SongTableKeyCellView&>(
        table().songDelegate().cellForIndex(table().model()->index(1, key)));
    const QRectF cellFrame = table().visualRect(table().model()->index(1, key));
    // The badge is intersected with the cell, because whatever reaches beyond the cell is not
    // visible and must not count as room for the text.
    const QRectF shownBadge = SongTableKeyCellView::badgeRect(cellFrame) & cellFrame;
    // The inset is taken off at both ends. A visible badge 60 wide with an inset of 4 would leave
    // 52 for the text.
    const double room = shownBadge.width() - 2 * SongTableKeyCellView::kTextInset;
    const QFont drawn = SongTableKeyCellView::fittedFont(cell.font(), shownKey(1), room);
    EXPECT_LE(QFontMetricsF(drawn).horizontalAdvance(shownKey(1)), room);
    for (const bool dark : {false, true}) {
        setLook(dark);
        table().viewport()->update();
        QCoreApplication::processEvents();
        HVXSaveScreenshot(*table().viewport(),
                          QStringLiteral("song-table-two-keys-") + (dark ? "dark" : "light"));
    }
    setLook(false);
    // Puts back the saved notation, or removes the key if there was none, so that the default
    // applies again instead of a stored empty value.
    if (option.isValid())
        standard.setObject(HVXKeyViewOptionKey, option);
    else
        standard.removeObjectForKey(HVXKeyViewOptionKey);
}

// Locating a missing song's moved file whose tags name it otherwise: once the panel is confirmed,
// the song's row shows the file's title and artist, as the library now stores them.
TEST_F(HVXSongsTableViewCommandsTest, ALocatedFileShowsItsTagsInTheSongsRow) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    const auto gone = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[2]);
    // The old file has to be gone, since Locate File is enabled just for a song whose file cannot
    // be found.
    ASSERT_TRUE(QFile::remove(gone->path()));
    const QString moved = path(QStringLiteral("moved.flac"));
    // Writes a short tone with a title and an artist that differ from the song's. This needs
    // ffmpeg on the search path. execute() waits for the program to end and returns a negative
    // number if it cannot start or crashes, so comparing with 0 covers those cases too.
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("ffmpeg"),
                  {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.2",
                   "-metadata", "title=Moved Title", "-metadata", "artist=Moved Artist", moved}),
              0);
    // Moving keeps a file's date: the song's tags were read into the store after it was written.
    QFile movedFile(moved);
    // setFileTime() works on an open file, and opening for reading and writing keeps the contents,
    // whereas writing alone would empty it.
    ASSERT_TRUE(movedFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(movedFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1),
                                      QFileDevice::FileModificationTime));
    movedFile.close();
    // The song now claims that its tags were read about a day after the file was last changed. A
    // comparison of the dates alone would find nothing new to read, yet the checks below require
    // the file's tags to be taken over.
    gone->setTagUpdateDate(QDateTime::currentDateTimeUtc());
    // Looks up the song's row on each call, because a new title can move the song to another place
    // in the sort.
    const auto shown = [&](const QString& column) {
        const int row = int(songs().arrangedObjects().indexOf(gone));
        return table().model()->index(row, HVXSongsTableModel::columnOf(column)).data().toString();
    };
    // Makes sure that the title checked at the end is really a change.
    ASSERT_NE(shown(QStringLiteral("name")), "Moved Title");

    HVXSongEditor& editor = m_pane->songEditor();
    // Plays the user who picks the moved file and then confirms. The click is queued before the
    // path is returned, so it reaches the confirm button after the chooser is done and the panel
    // has the path.
    editor.setFileChooser([&](QWidget&, const QString&, const QStringList&) {
        QTimer::singleShot(
            0, [&] { QTest::mouseClick(editor.panel().confirmButton, Qt::LeftButton); });
        return moved;
    });
    // Selects the song and right-clicks it, so that the command is validated for this song before
    // it is triggered.
    songs().setSelectedObjects({gone});
    rightClick(int(songs().arrangedObjects().indexOf(gone))).hide();
    action(Command::LocateFile).trigger();
    // trigger() has returned, so the click must have ended the editing. If the panel refused the
    // file, its own message is printed with the failure.
    EXPECT_FALSE(editor.isEditing()) << editor.errorMessage().toStdString();
    EXPECT_EQ(gone->path(), moved);
    EXPECT_EQ(gone->name(), "Moved Title");
    EXPECT_EQ(gone->artist(), "Moved Artist");
    // The song object already holds the new values. The event loop turns once more so that the
    // table can follow before its rows are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(QStringLiteral("name")), "Moved Title");
    EXPECT_EQ(shown(QStringLiteral("artist")), "Moved Artist");
}
