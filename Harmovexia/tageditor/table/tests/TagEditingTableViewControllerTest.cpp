/*
 * Operates the tag table in a shown window with clicks, shortcuts, drags and menu signals, then
 * checks the painted cells, the change registry and the tags on disk. Edits travel from the table
 * into the wrappers of a row, and ChangeRegistry knows of them until they are saved or reverted.
 * Tests that look at saved tags begin with showFiles(), which writes real audio files; the others
 * use songs from showSongs(). Rows are put in place before showController(), because the mouse
 * helpers compute their points from the visible layout. Beeps are counted, since a beep is how the
 * controller refuses a command.
 */
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/table/ArtworkPopoverViewController.h"
#include "Harmovexia/tageditor/table/ArtworkTableCellView.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableItemDelegate.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "TagTableEditingTestSupport.h"
#include "TagTableImageTestSupport.h"
#include "TagTableTestSupport.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/toolkit/HVXBeep.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Reads the tag from disk with TagLib itself, past the rows and wrappers, so a value counts only
// once it has been written. A file that cannot be opened gives a marker text that matches no
// expected value, instead of an empty string that could pass for an empty tag.
QString fileProperty(const QString& file, const char* name) {
    TagLib::FileRef ref(QFile::encodeName(file).constData());
    if (ref.isNull()) return QStringLiteral("<unreadable>");
    return QString::fromStdString(ref.file()->properties()[name].toString().to8Bit(true));
}

// Supplies the search text and the searched properties that the table highlights by. Both are
// plain fields, so a test can alter them between two paints without telling the controller.
class FakeCleanupScreen : public TagTableSearch {
public:
    std::optional<QString> searchString() const override { return search; }
    QList<TagEditingPropertyID> propertiesToReplace() const override { return properties; }

    std::optional<QString> search;
    QList<TagEditingPropertyID> properties = {PropertyID::Title};
};

// Artwork of a row: a diagonal two-colour gradient, so that strips differ row by row.
QImage artwork(int seed) {
    // The replace step of the artwork test compares against this size of 390 by 390.
    QImage image(390, 390, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 390, 390);
    // The remainder keeps the hue within 0 to 359, as fromHsv() requires. Seed 9 gives 423, so hue
    // 63, and for the other end 573, so hue 213.
    gradient.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 47 + 150) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Connects the controller with the rows of the base fixture, the fake search screen and a beep
// counter. Unless a test sorts or searches, the index in m_paths is also the row number in the
// table.
class TagEditingTableViewControllerTest : public TagTableTest {
protected:
    void SetUp() override {
        TagTableTest::SetUp();
        // The handler is global and this one captures the fixture. The previous one is kept so
        // that TearDown() can put it back; otherwise a later beep would write into a destroyed
        // object.
        m_previousBeep = HVXSetBeepHandler([this] { ++m_beeps; });
        m_controller.setFilesController(&m_files);
        m_controller.setTagCleanupViewController(&m_screen);
    }
    void TearDown() override {
        HVXSetBeepHandler(m_previousBeep);
        // The opener is static too, so one set by a test would carry over into the next test.
        TagItem::setTagOpener(nullptr);
        TagTableTest::TearDown();
    }

    // Five files of three formats, titled One to Five, at 100 to 104 beats a minute.
    void showFiles() {
        const std::pair<const char*, HVXFixtureFormat> formats[] = {
            {"mp3", HVXFixtureFormat::Mp3Cbr},
            {"flac", HVXFixtureFormat::Flac16},
            {"m4a", HVXFixtureFormat::M4aAac},
            {"mp3", HVXFixtureFormat::Mp3Cbr},
            {"flac", HVXFixtureFormat::Flac16}};
        const QStringList titles = {"One", "Two", "Three", "Four", "Five"};
        QList<std::shared_ptr<QObject>> songs;
        for (int i = 0; i < 5; ++i) {
            // The files are named 0.mp3, 1.flac, 2.m4a, 3.mp3 and 4.flac. The header and search
            // test relies on these names, as no title contains "flac" or "m4a".
            const QString path =
                m_folder.filePath(QStringLiteral("%1.%2").arg(i).arg(formats[i].first));
            ASSERT_FALSE(HVXWriteTaggedFile(path, formats[i].second, titles[i], [i](HVXTag& tag) {
                             tag.setTempo(100 + i);
                         }).isEmpty());
            auto song = m_database->newLibrarySong();
            song->setPath(path);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            // Waits for the row's tag item, so that titles and tempos are loaded before the table
            // receives its content.
            ASSERT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            m_paths.append(path);
            songs.append(song);
        }
        m_songs.setContent(songs);
    }
    RegionSelectableTableView& showController(QSize size = {1500, 420}) {
        QWidget* view = m_controller.view();
        view->resize(size);
        view->show();
        // A fatal ASSERT is not possible in a function that returns a value, hence EXPECT here and
        // below.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        // Shortcuts reach only the active window.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        return *m_controller.tableView();
    }
    RegionSelectableTableView& table() { return *m_controller.tableView(); }
    QWidget* tableViewport() { return table().viewport(); }
    // The table's coordinates count columns as they stand on screen, while the model gives the
    // logical column. The header translates between them, so the helpers still hit the right cell
    // if columns are moved.
    qint64 columnOf(PropertyID id) {
        return table().horizontalHeader()->visualIndex(
            m_controller.tableModel()->columnOfIdentifier(id.rawValue()));
    }
    // The point is in viewport coordinates, which is why the mouse events are sent to the viewport
    // and not to the table.
    QPoint cellCenter(PropertyID id, qint64 row) {
        return table().visualRect(table().indexOfCoordinate({columnOf(id), row})).center();
    }
    void clickCell(PropertyID id, qint64 row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(tableViewport(), Qt::LeftButton, modifiers, cellCenter(id, row));
    }
    void keys(QKeySequence::StandardKey key) {
        // A standard key resolves to the platform's own shortcut, so the tests do not depend on a
        // certain modifier key.
        const QKeySequence sequence(key);
        QTest::keySequence(&table(), sequence);
    }
    // The cell painter of a cell, loaded and configured as for a paint.
    RegionSelectableTableCellView& paintedCell(PropertyID id, qint64 row) {
        const QModelIndex index = table().indexOfCoordinate({columnOf(id), row});
        // Use the reference before asking for another cell: the artwork test shows a cell fetched
        // for row 2 taking over the strip of row 4. If the painter has another type, the cast
        // throws and the test fails right here.
        auto& cell = dynamic_cast<RegionSelectableTableCellView&>(
            table().regionDelegate().cellForIndex(index));
        cell.takeValues(index);
        return cell;
    }
    bool isTinted(PropertyID id, qint64 row) {
        // Asks the painter and not the wrapper, so a tint that outlives a save or an undo is
        // noticed.
        return paintedCell(id, row).backgroundColor() ==
               TagEditingTableViewController::unsavedChangeColor();
    }
    // Presses on the fill handle of the first cell, moves over the centre of each following row
    // and releases on the last. From 0 to 3, the moves pass rows 1, 2 and 3. It only drags
    // downwards: with a target above the start the loop sends no move.
    void dragFillHandle(PropertyID id, qint64 from, qint64 to) {
        const QModelIndex index = table().indexOfCoordinate({columnOf(id), from});
        const QPoint handle =
            paintedCell(id, from).fillHandleRect(table().visualRect(index)).center().toPoint();
        QTest::mousePress(tableViewport(), Qt::LeftButton, {}, handle);
        for (qint64 row = from + 1; row <= to; ++row) {
            const QPoint point = cellCenter(id, row);
            // A move is caused by no button but happens while the left one is held. The two button
            // arguments say just that, and the second is what marks it as a drag.
            QMouseEvent move(QEvent::MouseMove, point, tableViewport()->mapToGlobal(point),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tableViewport(), &move);
        }
        QTest::mouseRelease(tableViewport(), Qt::LeftButton, {}, cellCenter(id, to));
    }
    // Copies row 0's title into rows 1 to 3 and fills row 0's bpm down to row 3, as a user does.
    void editFourRows() {
        clickCell(PropertyID::Title, 0);
        keys(QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("One"));
        clickCell(PropertyID::Title, 1);
        // Extends the region from row 1 to row 3, so the single copied title is pasted into three
        // cells.
        clickCell(PropertyID::Title, 3, Qt::ShiftModifier);
        keys(QKeySequence::Paste);
        // Makes row 0's tempo the selected cell, the one whose fill handle the drag takes hold of.
        clickCell(PropertyID::Bpm, 0);
        dragFillHandle(PropertyID::Bpm, 0, 3);
    }
    // Goes through the model, so the number means the row as currently sorted and searched, not
    // the order in which the songs were added.
    QString titleAt(qint64 row) { return titleOf(m_controller.tableModel()->fileAt(int(row))); }

    TagEditingTableViewController m_controller;
    FakeCleanupScreen m_screen;
    QStringList m_paths;
    int m_beeps = 0;
    std::function<void()> m_previousBeep;
};

TEST_F(TagEditingTableViewControllerTest, CopyPasteAndFillAreSavedIntoTheFiles) {
    showFiles();
    showController();
    editFourRows();
    for (qint64 row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(titleAt(row), QStringLiteral("One"));
        // Row 0 is the source of both the paste and the fill. Its own values stay the same, so
        // only rows 1 to 3 are tinted.
        EXPECT_EQ(isTinted(PropertyID::Title, row), row > 0);
        EXPECT_EQ(isTinted(PropertyID::Bpm, row), row > 0);
    }
    EXPECT_FALSE(isTinted(PropertyID::Title, 4));
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());

    m_controller.saveChangesAction()->trigger();
    // The action can return while the save is still running, so the files are read only after the
    // registry reports that it is done.
    ASSERT_TRUE(HVXRunUntil([] { return !ChangeRegistry::sharedRegistry().isSaving(); }));
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        // Rows 0 to 3 now share the title "One" and tempo 100. Row 4 was outside both regions and
        // keeps "Five" and 104.
        EXPECT_EQ(fileProperty(m_paths[row], "TITLE"), row < 4 ? "One" : "Five");
        EXPECT_EQ(fileProperty(m_paths[row], "BPM"), row < 4 ? "100" : "104");
        EXPECT_FALSE(isTinted(PropertyID::Title, row));
        EXPECT_FALSE(isTinted(PropertyID::Bpm, row));
    }
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
    // After this complete save the table no longer remembers the last mouse press. In the failed
    // save further down, that memory stays as it was.
    EXPECT_EQ(table().mouseDownInfo(), RegionSelectableTableView::MouseDownInfo());
    EXPECT_EQ(m_beeps, 0);
}

TEST_F(TagEditingTableViewControllerTest, UndoAllLeavesFilesAndCellsAsTheyWere) {
    showFiles();
    showController();
    editFourRows();
    m_controller.undoAllChangesAction()->trigger();
    const QStringList titles = {"One", "Two", "Three", "Four", "Five"};
    // Nothing is waited for, as the undo is complete when trigger() returns. The files are read
    // too, to prove that the edits had not reached the disk.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(titleAt(row), titles[row]);
        EXPECT_FALSE(isTinted(PropertyID::Title, row));
        EXPECT_FALSE(isTinted(PropertyID::Bpm, row));
        EXPECT_EQ(fileProperty(m_paths[row], "TITLE"), titles[row]);
        EXPECT_EQ(fileProperty(m_paths[row], "BPM"), QString::number(100 + row));
    }
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

TEST_F(TagEditingTableViewControllerTest, AFailedSaveKeepsTheRowsThatCouldNotBeSaved) {
    showFiles();
    showController();
    editFourRows();
    // Row 1 cannot be written (as a read-only file), row 2's file is gone.
    const QString readOnly = m_paths[1];
    // Refuses only the opening for writing of that one path, so its tags can still be read. The
    // path is captured by value because TagItem keeps the opener until TearDown(), when the locals
    // of this test are gone.
    TagItem::setTagOpener([readOnly](const QString& path, bool readOnlyOpen) {
        return path == readOnly && !readOnlyOpen ? nullptr : HVXTag::tagAtPath(path, readOnlyOpen);
    });
    ASSERT_TRUE(QFile::remove(m_paths[2]));
    const RegionSelectableTableView::MouseDownInfo mouseDown = table().mouseDownInfo();
    // Without a remembered press, the comparison after the save would hold for two empty values
    // and prove nothing.
    ASSERT_TRUE(mouseDown.coordinate);

    testing::internal::CaptureStderr();
    ChangeRegistry::sharedRegistry().saveAllChanges();  // the registry's request to save
    // The save has finished when saveAllChanges() returns, failures included, so the captured text
    // is complete without a wait.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Error saving tags: "), std::string::npos) << log;
    EXPECT_EQ(table().mouseDownInfo(), mouseDown);
    for (qint64 row : {1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(titleAt(row), QStringLiteral("One"));
        EXPECT_TRUE(isTinted(PropertyID::Title, row));
    }
    // Row 3 comes after the two rows that fail and is still written: one failure does not stop the
    // rest. The registry keeps reporting changes because rows 1 and 2 remain unsaved.
    EXPECT_EQ(fileProperty(m_paths[1], "TITLE"), "Two");
    EXPECT_EQ(fileProperty(m_paths[3], "TITLE"), "One");
    EXPECT_EQ(fileProperty(m_paths[3], "BPM"), "100");
    EXPECT_FALSE(isTinted(PropertyID::Title, 3));
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
}

TEST_F(TagEditingTableViewControllerTest, SaveAllCommitsTheTextBeingTyped) {
    showFiles();
    showController();
    clickCell(PropertyID::Title, 4);
    // The first click selects the cell and the second, on the selected cell, opens its editor.
    clickCell(PropertyID::Title, 4);
    auto* editor = table().findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Selects the old title so that the typed text replaces "Five" instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Typed");
    // Enter is not pressed, so the save itself has to commit the open editor before it writes.
    ChangeRegistry::sharedRegistry().saveAllChanges();
    EXPECT_EQ(fileProperty(m_paths[4], "TITLE"), "Typed");
    EXPECT_EQ(titleAt(4), QStringLiteral("Typed"));
    EXPECT_FALSE(isTinted(PropertyID::Title, 4));
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

TEST_F(TagEditingTableViewControllerTest, ANoticeReloadsOneRow) {
    showSongs(100);
    // Makes room for about 21 rows. Scrolled to row 40, the table shows row 45 but neither row 10
    // nor row 12, which the cases below depend on.
    showController({1500, 21 * RegionSelectableTableView::kRowHeight + 30});
    table().verticalScrollBar()->setValue(40);
    const TagTableRowRange visible = m_controller.visibleRows();
    ASSERT_LE(visible.first, 40);
    ASSERT_GE(visible.last, 60);
    QSignalSpy reloads(m_controller.tableModel(), &QAbstractItemModel::dataChanged);
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    const struct {
        const char* name;
        std::function<void()> post;
        // The row expected to reload, or no value if none should. A row index in the notice wins
        // over the file: 12 is reloaded although the file is that of row 45 and row 12 is out of
        // view. Without an index the file is looked for among the visible rows, so 45 is found and
        // 10 is not.
        std::optional<int> row;
    } cases[] = {
        {"row index 12",
         [&] { registry.postChange(ChangeRegistry::ChangeKind::made, row(45).get(), {}, 12); }, 12},
        {"file at 45",
         [&] { registry.postChange(ChangeRegistry::ChangeKind::made, row(45).get(), {}); }, 45},
        {"file at 10",
         [&] { registry.postChange(ChangeRegistry::ChangeKind::made, row(10).get(), {}); },
         std::nullopt},
        {"reverted file at 45",
         [&] { registry.postChange(ChangeRegistry::ChangeKind::reverted, row(45).get(), {}); }, 45},
    };
    for (const auto& notice : cases) {
        SCOPED_TRACE(notice.name);
        reloads.clear();
        notice.post();
        ASSERT_EQ(reloads.size(), notice.row ? 1 : 0);
        // Without a reload there is no signal to look into, and reloads[0] would be out of range.
        if (!notice.row) continue;
        EXPECT_EQ(reloads[0][0].toModelIndex().row(), *notice.row);
        // First and last row of the signal are the same, so exactly one row is reloaded.
        EXPECT_EQ(reloads[0][1].toModelIndex().row(), *notice.row);
    }
}

TEST_F(TagEditingTableViewControllerTest, HighlightsTheSearchLiterallyWhateverTheCase) {
    showSongs(3);
    row(0)->setTitle(
        unchangedWrapper(PropertyID::Title, TagEditingValue::text("Remix (Extended Mix)")));
    row(1)->setTitle(unchangedWrapper(PropertyID::Title, TagEditingValue::text("axb a.b")));
    showController();
    const struct {
        const char* search;
        qint64 row;
        PropertyID property;
        // Start and length of each match. In "Remix (Extended Mix)", "mix" is found at 2 and at
        // 16. In "axb a.b", the search "a.b" gives only 4; read as a pattern, its dot would also
        // match "axb" at 0.
        QList<SearchMatchRange> ranges;
    } cases[] = {
        {"mix", 0, PropertyID::Title, {{2, 3}, {16, 3}}},
        {"a.b", 1, PropertyID::Title, {{4, 3}}},
        {"MIX", 0, PropertyID::Title, {{2, 3}, {16, 3}}},
        {"Artist", 0, PropertyID::Artist, {}},  // not among the searched properties
        {"", 0, PropertyID::Title, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.search);
        m_screen.search = QString::fromUtf8(row.search);
        EXPECT_EQ(paintedCell(row.property, row.row).textField().matchRanges(), row.ranges);
    }

    // Painting tinted, highlighted and decorated cells asks for no further paint.
    m_screen.search = QStringLiteral("mix");
    // Changing the value tints the cell, and the click below adds the decoration of a selected
    // cell, so the paint goes through all the branches named above.
    row(0)->title()->setValue(TagEditingValue::text("Edited Mix"));
    clickCell(PropertyID::Title, 0);
    QApplication::processEvents();
    tableViewport()->repaint();
    // Counting begins after the pending paints and one forced repaint are done. A paint seen from
    // here on was requested by painting itself, which would keep the table repainting without end.
    HVXPaintCounter paints(*tableViewport());
    QApplication::processEvents();
    EXPECT_EQ(paints.paints(), 0);
}

// A file without energy or tempo reads 0 for them; the cells and their editors show nothing.
TEST_F(TagEditingTableViewControllerTest, NoEnergyOrTempoShowsAsAnEmptyCell) {
    showSongs(2);
    for (const auto& [row, value] : {std::pair{0, qint64(0)}, std::pair{1, qint64(7)}}) {
        // The loop variable hides the fixture's row() method, hence the explicit this.
        this->row(row)->setEnergy(
            unchangedWrapper(PropertyID::Energy, TagEditingValue::number(value)));
        this->row(row)->setBpm(unchangedWrapper(PropertyID::Bpm, TagEditingValue::number(value)));
    }
    showController();
    for (const PropertyID id : {PropertyID::Energy, PropertyID::Bpm}) {
        SCOPED_TRACE(id.rawValue().toStdString());
        // Only the display is blank: the wrapper still holds 0. Row 1 with 7 shows that other
        // numbers do appear.
        EXPECT_EQ(paintedCell(id, 0).textField().attributedStringValue().text, QString());
        EXPECT_EQ(paintedCell(id, 1).textField().attributedStringValue().text, QStringLiteral("7"));
        const QModelIndex index = table().indexOfCoordinate({columnOf(id), 0});
        EXPECT_EQ(index.data(Qt::EditRole).toString(), QString());
    }
}

TEST_F(TagEditingTableViewControllerTest, CommandsThatCannotRunBeep) {
    showSongs(8);
    showController();
    clickCell(PropertyID::Title, 1);
    clickCell(PropertyID::Artist, 2, Qt::ShiftModifier);
    // Copy works on a single cell, so a larger region is answered with a beep.
    keys(QKeySequence::Copy);  // two cells
    EXPECT_EQ(m_beeps, 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
    clickCell(PropertyID::Title, 5);
    clickCell(PropertyID::Title, 7, Qt::ShiftModifier);
    m_files.updateSearchPredicate(QStringLiteral("Song number 1"));  // rows 5 to 7 are gone
    // The region still names rows 5 to 7 while the search has left fewer rows than that. Paste has
    // to beep and write nothing, which the title of row 5 proves once the search is cleared.
    keys(QKeySequence::Paste);
    EXPECT_EQ(m_beeps, 2);
    m_files.updateSearchPredicate(QString());
    EXPECT_EQ(titleAt(5), QStringLiteral("Song number 5"));

    m_controller.changeCase(7);
    EXPECT_EQ(m_beeps, 3);

    clickCell(PropertyID::Energy, 1);
    clickCell(PropertyID::Bpm, 2, Qt::ShiftModifier);
    // Changing the case needs text in the region. Energy to Bpm holds numbers only, so the command
    // is off; a region that begins at Title includes text, so it is on.
    EXPECT_FALSE(m_controller.validateMenuItem(m_controller.changeCaseActions().first()));
    clickCell(PropertyID::Title, 1);
    clickCell(PropertyID::Bpm, 2, Qt::ShiftModifier);
    EXPECT_TRUE(m_controller.validateMenuItem(m_controller.changeCaseActions().first()));
    EXPECT_TRUE(m_controller.validateMenuItem(m_controller.pasteAction()));

    // The menu's items are validated as it opens: change case is off over numbers alone.
    clickCell(PropertyID::Energy, 1);
    clickCell(PropertyID::Bpm, 2, Qt::ShiftModifier);
    // The menu is reached as the parent of its actions. Emitting its signal runs the validation
    // without opening the menu, and the result is then read from the action's enabled state.
    auto* caseMenu = qobject_cast<QMenu*>(m_controller.changeCaseActions().first()->parent());
    ASSERT_TRUE(caseMenu);
    emit caseMenu->aboutToShow();
    EXPECT_FALSE(m_controller.changeCaseActions().first()->isEnabled());
    clickCell(PropertyID::Title, 1);
    emit caseMenu->aboutToShow();
    EXPECT_TRUE(m_controller.changeCaseActions().first()->isEnabled());

    // Reveal: a row whose song has no file beeps; a click past the rows does nothing.
    const int beeps = m_beeps;
    // The second point lies 200 pixels below the last of the eight rows, on no row at all. Two
    // reveals therefore add just one beep.
    for (const QPoint& point :
         {cellCenter(PropertyID::Title, 3), cellCenter(PropertyID::Title, 7) + QPoint(0, 200)}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                                tableViewport()->mapToGlobal(point));
        QApplication::sendEvent(tableViewport(), &event);
        // Reveal is called with the menu already closed, so the clicked row must be remembered
        // beyond the menu's life.
        m_controller.contextMenu()->close();
        m_controller.revealInFinder();
    }
    EXPECT_EQ(m_beeps, beeps + 1);
}

TEST_F(TagEditingTableViewControllerTest, ArtworkStripsAndThePopover) {
    showSongs(6);
    for (int i = 0; i < 6; ++i) {
        const TagEditingValue image = TagEditingValue::image(artwork(i));
        row(i)->setArtwork(unchangedWrapper(PropertyID::Artwork, image));
    }
    showController();
    // An empty list of operations could also mean that loading has not begun, so the strip of the
    // last row is awaited as well.
    ASSERT_TRUE(HVXRunUntil([&] {
        return !row(5)->croppedAlbumArtwork().isNull() &&
               m_controller.imageLoadOperations().isEmpty();
    }));
    auto& cell = dynamic_cast<ArtworkTableCellView&>(paintedCell(PropertyID::Artwork, 2));
    EXPECT_FALSE(cell.croppedAlbumArtwork().isNull());
    EXPECT_FALSE(cell.shouldDrawBackground());
    // The strip sits on whole pixels, centred in its cell.
    EXPECT_EQ(ArtworkTableCellView::imageFrame(QRectF(10, 37, 140, 37)), QRectF(15, 41, 130, 30));

    // A strip that arrives later reaches the cell without a reload.
    QImage later(130, 30, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is compared. Its size is that
    // of the frame checked above: x is 10 + (140 - 130) / 2 = 15, and y is 37 + 3.5 = 40.5,
    // rounded to 41.
    later.fill(Qt::red);
    row(4)->setCroppedAlbumArtwork(later);
    // The cell was fetched for row 2, yet it receives the strip just set on row 4, because one
    // painter observes all six rows.
    EXPECT_EQ(cell.croppedAlbumArtwork(), later);
    EXPECT_EQ(cell.observedRowCount(), 6);

    clickCell(PropertyID::Artwork, 2);
    clickCell(PropertyID::Artwork, 2);  // a second click opens the popover
    QWidget* popover = m_controller.popover();
    ASSERT_TRUE(popover);
    const QRect cellRect =
        table().visualRect(table().indexOfCoordinate({columnOf(PropertyID::Artwork), 2}));
    // The popover is a window of its own with global geometry, so the cell's right edge is
    // converted to global coordinates before the two are compared.
    EXPECT_GT(popover->geometry().left(), tableViewport()->mapToGlobal(cellRect.topRight()).x());
    EXPECT_TRUE(popover->screen()->availableGeometry().contains(
        QRect(0, popover->geometry().top(), 1, popover->height())))
        << "kept on the screen vertically";
    EXPECT_TRUE(m_controller.popoverViewController()->file() == row(2));

    m_controller.showArtworkPopover(&cell);  // the same file: the same popover
    EXPECT_EQ(m_controller.popover(), popover);

    // Created only now, so that nothing from opening the popover is recorded. Each take() returns
    // the notices since the last one and empties the list.
    ChangeNoticeRecorder notices;
    auto* remove = popover->findChild<QAbstractButton*>(QStringLiteral("deleteArtwork"));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(m_controller.popoverViewController()->image().isNull());
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    EXPECT_EQ(
        notices.take(),
        (QList<ChangeNotice>{
            {ChangeRegistry::ChangeKind::made, row(2).get(), {QStringLiteral("Artwork")}, {}}}));

    // Half of a real PNG begins like a valid image and fails only later. The oversized one would
    // need 30000 x 30000 x 4 = 3,600,000,000 bytes at four bytes a pixel. Both must be refused
    // like plain text.
    const QByteArray coverBytes = pngBytes(artwork(7));
    const struct {
        const char* name;
        QByteArray bytes;
    } undecodable[] = {
        {"text", "not an image"},
        {"truncated png", coverBytes.left(coverBytes.size() / 2)},
        {"zero bytes", {}},
        {"30000 x 30000 pixels", pngClaiming(30000, 30000)},
    };
    for (const auto& chosen : undecodable) {
        SCOPED_TRACE(chosen.name);
        const QString path = m_folder.filePath(QStringLiteral("chosen.png"));
        QFile file(path);
        // All cases write to the same path, so truncating keeps the end of a longer earlier file
        // out of a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(chosen.bytes);
        file.close();
        const int beeps = m_beeps;
        EXPECT_FALSE(m_controller.popoverViewController()->setImageFromFile(path));
        EXPECT_EQ(m_beeps, beeps + 1);
        // The artwork was deleted above, so a null image shows that no half-decoded picture was
        // taken over, and the empty notices show that nothing was staged.
        EXPECT_TRUE(m_controller.popoverViewController()->image().isNull());
        EXPECT_TRUE(notices.take().isEmpty());
    }
    // A new starting count, taken after the beeps of the refused files.
    const int beeps = m_beeps;

    // Replace: a dialog that does not block; the chosen image is staged.
    const QString png = m_folder.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(artwork(9).save(png));
    QFileDialog* dialog = m_controller.popoverViewController()->replaceArtwork(nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->selectFile(png);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(m_controller.popoverViewController()->image().size(), QSize(390, 390));
    EXPECT_EQ(m_beeps, beeps);
    // Drops the notice of the replaced image, so that the empty list checked further down speaks
    // for row 3 alone.
    notices.take();

    // A row whose file takes no artwork (a WAV's tag) has no artwork wrapper: Replace and Delete
    // beep and stage nothing.
    row(3)->setArtwork(nullptr);
    auto& bare = dynamic_cast<ArtworkTableCellView&>(paintedCell(PropertyID::Artwork, 3));
    m_controller.showArtworkPopover(&bare);
    // The popover now belongs to another file, so both it and its delete button are fetched again;
    // the earlier pointers must not be used any more.
    popover = m_controller.popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(m_controller.popoverViewController()->file() == row(3));
    remove = popover->findChild<QAbstractButton*>(QStringLiteral("deleteArtwork"));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(m_beeps, beeps + 1);
    // The same PNG was accepted for row 2 a moment ago, so the refusal comes from the row and not
    // from the image.
    EXPECT_FALSE(m_controller.popoverViewController()->setImageFromFile(png));
    EXPECT_EQ(m_beeps, beeps + 2);
    EXPECT_FALSE(row(3)->artwork());
    EXPECT_TRUE(notices.take().isEmpty());

    popover->close();
    // Lets events posted by the closing run before the controller is asked for its popover.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_controller.popover());
}

}  // namespace

namespace {

// The table with strips, a region, an edited cell and matches, and the popover where it opened.
QImage grabWithPopover(QWidget& view, QWidget* popover) {
    const QPoint origin = view.mapToGlobal(QPoint());
    QRect bounds(QPoint(), view.size());
    if (popover) bounds |= popover->geometry().translated(-origin);
    QImage image(bounds.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    painter.drawPixmap(-bounds.topLeft(), view.grab());
    if (popover)
        painter.drawPixmap(popover->geometry().topLeft() - origin - bounds.topLeft(),
                           popover->grab());
    return image;
}

TEST_F(TagEditingTableViewControllerTest, Screenshots) {
    showSongs(12);
    for (int i = 0; i < 12; ++i)
        row(i)->setArtwork(
            unchangedWrapper(PropertyID::Artwork, TagEditingValue::image(artwork(i))));
    for (const int i : {2, 6, 9})
        row(i)->setTitle(
            unchangedWrapper(PropertyID::Title, TagEditingValue::text("Remix (Extended Mix)")));
    m_screen.search = QStringLiteral("mix");
    showController({1400, 520});
    ASSERT_TRUE(HVXRunUntil([&] { return m_controller.imageLoadOperations().isEmpty(); }));
    // Gives the picture a tinted cell beside the matches and the selected region.
    row(3)->artist()->setValue(TagEditingValue::text("Edited Artist"));
    clickCell(PropertyID::Album, 5);
    clickCell(PropertyID::Title, 8, Qt::ShiftModifier);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        setLook(dark);
        // Fetched again in each round, after the look has been set, so the popover opens from a
        // cell configured for that look.
        auto& cell = dynamic_cast<ArtworkTableCellView&>(paintedCell(PropertyID::Artwork, 1));
        m_controller.showArtworkPopover(&cell);
        ASSERT_TRUE(m_controller.popover());
        QCoreApplication::processEvents();
        HVXSaveScreenshot(
            grabWithPopover(*m_controller.view(), m_controller.popover()),
            dark ? QStringLiteral("tag_table_dark") : QStringLiteral("tag_table_light"));
        // Closes the popover so that the dark round opens a new one instead of being handed the
        // one for the same file.
        m_controller.popover()->close();
        QCoreApplication::processEvents();
    }
}

}  // namespace

namespace {

TEST_F(TagEditingTableViewControllerTest, ChangeCaseAndDeleteOverTheRegion) {
    showSongs(4);
    showController();
    clickCell(PropertyID::Title, 1);
    clickCell(PropertyID::Title, 2, Qt::ShiftModifier);
    m_controller.changeCase(3);
    // The case change runs in the background, so the test waits for the last title of the region.
    ASSERT_TRUE(HVXRunUntil([&] { return titleAt(2) == QStringLiteral("SONG NUMBER 2"); }));
    // The change's completion runs after the last title: the case ends with it.
    ASSERT_TRUE(HVXRunUntil([] { return HVXOperationQueue::mainQueue().operationCount() == 0; }));
    EXPECT_EQ(titleAt(1), QStringLiteral("SONG NUMBER 1"));
    EXPECT_EQ(titleAt(3), QStringLiteral("Song number 3"));
    EXPECT_TRUE(isTinted(PropertyID::Title, 1));

    // The region still covers rows 1 and 2, so Delete clears the titles that were just changed.
    // Rows 0 and 3 lie outside it.
    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(titleAt(1), QStringLiteral("<none>"));
    EXPECT_EQ(titleAt(2), QStringLiteral("<none>"));
    EXPECT_EQ(titleAt(0), QStringLiteral("Song number 0"));
    EXPECT_EQ(m_beeps, 0);

    // The registry's request to discard reverts every row.
    ChangeRegistry::sharedRegistry().discardAllChanges();
    // Two edits were stacked on this title, upper case and then deletion. Discarding goes back to
    // the value before both, not to "SONG NUMBER 1".
    EXPECT_EQ(titleAt(1), QStringLiteral("Song number 1"));
    EXPECT_EQ(titleAt(2), QStringLiteral("Song number 2"));
    EXPECT_FALSE(isTinted(PropertyID::Title, 1));
}

}  // namespace

// A click on a column's header orders the rows by it, a second click reverses the order, and the
// order holds through a search; the search finds rows by their file names too.
TEST_F(TagEditingTableViewControllerTest, HeadersSortAndTheSearchFindsFileNames) {
    showFiles();
    RegionSelectableTableView& view = showController();
    // Lists the titles in the model's current order, which is what sorting and searching alter.
    const auto titles = [&] {
        QStringList listed;
        for (int row = 0; row < m_controller.tableModel()->rowCount(); ++row)
            listed << titleAt(row);
        return listed;
    };
    const auto clickHeader = [&](PropertyID id) {
        QHeaderView& header = *view.horizontalHeader();
        const int section = m_controller.tableModel()->columnOfIdentifier(id.rawValue());
        // The header's position functions take the logical section, so the model's column is used
        // as it is, unlike in columnOf(). The click goes to the middle, away from the edges where
        // a header is resized.
        QTest::mouseClick(
            header.viewport(), Qt::LeftButton, {},
            QPoint(header.sectionViewportPosition(section) + header.sectionSize(section) / 2,
                   header.height() / 2));
    };
    clickHeader(PropertyID::Title);
    EXPECT_EQ(titles(), (QStringList{"Five", "Four", "One", "Three", "Two"}));
    clickHeader(PropertyID::Title);
    EXPECT_EQ(titles(), (QStringList{"Two", "Three", "One", "Four", "Five"}));
    // Another column starts in ascending order again, although Title was last in descending order.
    clickHeader(PropertyID::Bpm);
    EXPECT_EQ(titles(), (QStringList{"One", "Two", "Three", "Four", "Five"}));
    clickHeader(PropertyID::Bpm);
    EXPECT_EQ(titles(), (QStringList{"Five", "Four", "Three", "Two", "One"}));
    HVXSaveScreenshot(view, QStringLiteral("tag-table-sorted-by-bpm"));

    m_files.updateSearchPredicate(QStringLiteral("flac"));
    // Only 1.flac and 4.flac match, by name. Tempo 104 comes before 101, so the descending order
    // set before the search still holds.
    EXPECT_EQ(titles(), (QStringList{"Five", "Two"}));
    m_files.updateSearchPredicate(QStringLiteral("2.M4A"));
    // The file is named 2.m4a, so the case of the search text does not matter.
    EXPECT_EQ(titles(), (QStringList{"Three"}));
    m_files.updateSearchPredicate(QString());
    EXPECT_EQ(titles().size(), 5);
}
