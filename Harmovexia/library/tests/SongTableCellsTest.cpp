// The song table's cells worked as a DJ works them: rating dots clicked, key badges, path tool
// tips, with screenshots of both looks.
#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/library/views/SongTableKeyCellView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "SongTableTestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Works the song table through its viewport: real mouse and tool tip events go in, and the result
// is read both from the pixels of a grabbed image and from the songs behind the rows. The fixture
// turns a row and a dot's value into a point, clicks there, and tells which dots are lit by their
// colour, so what is painted and what is stored are checked apart. Colours are compared with a
// tolerance. Rows are either library songs or queue rows that may have no song yet, and the tests
// cover both, along with deleted songs and out-of-range ratings.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string name(const QColor& color) { return color.name().toStdString(); }

class SongTableCellsTest : public SongTableTest {
protected:
    QColor pixel(SongTestTable& table, const QPoint& point) {
        return HVXGrabImage(*table.viewport()).pixelColor(point);
    }
    // The centre of dot value (1 to 5) of the row's rating cell.
    static QPoint dot(const SongTestTable& table, int row, int value) {
        // Dots are 20 wide, so dot 3 is centred at 2 * 20 + 10 = 50. The offset is at least 10,
        // which matters because cellPoint takes 0 to mean the middle of the cell.
        return cellPoint(table, row, SongTestTableModel::Rating, (value - 1) * 20 + 10);
    }
    // The dots of the row that are lit, as values.
    QList<int> litDots(SongTestTable& table, int row) {
        // One grab serves all five dots. A lit dot is known by its light-look colour, so this
        // works while the light look is on.
        const QImage image = HVXGrabImage(*table.viewport());
        QList<int> lit;
        for (int value = 1; value <= 5; ++value)
            if (near(image.pixelColor(dot(table, row, value)), HVXColors::lightBlueColor()))
                lit.append(value);
        return lit;
    }
    void clickDot(SongTestTable& table, int row, int value) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, dot(table, row, value));
        // Lets the repaints and updates queued by the click run before a test looks at the result.
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(SongTableCellsTest, ClickingDotsRatesSongsAndNeverTheSonglessQueueRow) {
    const auto first = song(QStringLiteral("One"), QStringLiteral("8A"), 0);
    const auto second = song(QStringLiteral("Two"), QStringLiteral("3B"), 5);
    const auto third = song(QStringLiteral("Three"), QStringLiteral("0"), 0);
    const auto queued = std::make_shared<HVXAnalysisFile>(bookmarkOf(makeFile("queued.mp3")));
    ASSERT_TRUE(m_database->save());
    SongTestTable& table =
        showTable({object(first), object(second), object(third), object(queued)});
    // A stored rating is drawn before anything has been clicked.
    EXPECT_EQ(litDots(table, 1), (QList<int>{1, 2, 3, 4, 5}));

    clickDot(table, 0, 3);
    EXPECT_EQ(first->rating(), 3);
    EXPECT_EQ(litDots(table, 0), (QList<int>{1, 2, 3}));
    // The click belongs to the dot: it rates the song without selecting the row.
    EXPECT_FALSE(table.selectionModel()->isRowSelected(0, {}));
    // The same dot again clears the rating, which a song stores as 0.
    clickDot(table, 0, 3);
    EXPECT_EQ(first->rating(), 0);
    EXPECT_TRUE(litDots(table, 0).isEmpty());
    // A lower dot than the current one sets its own value instead of clearing: 5, then 2, leaves
    // 2.
    clickDot(table, 0, 5);
    clickDot(table, 0, 2);
    EXPECT_EQ(first->rating(), 2);

    // Without a song there is nowhere to keep a rating: the dots light as clicked, yet the queue
    // row's rating stays 0 and the songs in the other rows keep theirs.
    clickDot(table, 3, 4);
    EXPECT_EQ(litDots(table, 3), (QList<int>{1, 2, 3, 4}));
    EXPECT_FALSE(queued->canBeRated());
    EXPECT_EQ(queued->rating(), 0);
    EXPECT_EQ(second->rating(), 5);
    EXPECT_EQ(third->rating(), 0);
}

TEST_F(SongTableCellsTest, ShowingAndScrollingRowsWritesNothing) {
    QList<SongTableObject> objects;
    // Six values repeated down the rows. Rows 2, 3 and 4 get 7, -1 and 32767, the largest qint16,
    // which must light no dots and must also survive being shown.
    const qint16 stored[] = {0, 3, 7, -1, 32767, 5};
    for (int row = 0; row < 1000; ++row)
        objects.append(object(song(QStringLiteral("Song %1").arg(row),
                                   QStringLiteral("%1A").arg(row % 12 + 1), stored[row % 6])));
    // Saving first leaves the store with no pending changes, so a write made while painting would
    // show up in hasChanges below.
    ASSERT_TRUE(m_database->save());
    SongTestTable& table = showTable(objects);
    for (int row : {2, 3, 4}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(litDots(table, row).isEmpty());
    }
    QScrollBar& bar = *table.verticalScrollBar();
    // Each grab paints the rows at that scroll position. The way back uses a different step, so
    // the rows come round in another order and at other offsets.
    for (int value = 0; value <= bar.maximum(); value += 7) {
        bar.setValue(value);
        table.viewport()->grab();
    }
    for (int value = bar.maximum(); value >= 0; value -= 11) {
        bar.setValue(value);
        table.viewport()->grab();
    }
    EXPECT_FALSE(m_database->hasChanges());
    // Compares the values themselves as well, since hasChanges alone would miss a rating that was
    // altered and then saved.
    for (int row = 0; row < 1000; ++row)
        if (objects[row].song->rating() != stored[row % 6]) ADD_FAILURE() << "row " << row;
}

TEST_F(SongTableCellsTest, KeyBadgesInKeyColoursWithBlackText) {
    const auto keyed = song(QStringLiteral("Keyed"), QStringLiteral("8A"), 2);
    const auto zero = song(QStringLiteral("Zero"), QStringLiteral("0"), 0);
    const auto queued = std::make_shared<HVXAnalysisFile>(bookmarkOf(makeFile("later.mp3")));
    SongTestTable& table = showTable({object(keyed), object(zero), object(queued)});
    table.setColumnWidth(SongTestTableModel::Key, 140);
    // The delegate's own key cell, kept so that its text colour can be asked for directly rather
    // than read from smoothed glyph pixels. The cast to a reference throws if the column has
    // another kind of cell.
    auto& cell = dynamic_cast<SongTableKeyCellView&>(
        table.songDelegate().cellForIndex(table.model()->index(0, SongTestTableModel::Key)));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        setLook(dark);
        const QImage image = HVXGrabImage(*table.viewport());
        const QRect key = table.visualRect(table.model()->index(0, SongTestTableModel::Key));
        const QRectF badge = SongTableKeyCellView::badgeRect(key);
        // The badge runs from 12 to 12 + 76 = 88 across the cell, so the samples at 14 and 86 fall
        // inside it and the one at 92 beyond it. The column is made 140 wide to leave room for
        // that.
        EXPECT_EQ(badge.left() - key.left(), 12.0);
        EXPECT_EQ(badge.width(), 76.0);
        EXPECT_EQ(badge.height(), key.height() - 10.0);
        const int y = key.top() + 8;
        EXPECT_TRUE(near(image.pixelColor(key.left() + 14, y), HVXColors::keyColor("8A")))
            << name(image.pixelColor(key.left() + 14, y));
        EXPECT_TRUE(near(image.pixelColor(key.left() + 86, y), HVXColors::keyColor("8A")));
        EXPECT_FALSE(near(image.pixelColor(key.left() + 92, y), HVXColors::keyColor("8A")));
        const QRect zeroKey = table.visualRect(table.model()->index(1, SongTestTableModel::Key));
        const QRect queuedKey = table.visualRect(table.model()->index(2, SongTestTableModel::Key));
        const QColor background = dark ? HVXColors::dark2Color() : QColor(Qt::white);
        // Neither the key "0" nor a row without a song gets a badge: the spot where one would be
        // shows the bare background.
        for (const QRect& rect : {zeroKey, queuedKey})
            EXPECT_TRUE(near(image.pixelColor(rect.left() + 14, rect.top() + 8), background));

        // The values are taken again after each change of look. On a badge the text is black in
        // both looks; without one it follows the look.
        cell.takeValues(table.model()->index(0, SongTestTableModel::Key));
        EXPECT_EQ(cell.foregroundColor(), QColor(Qt::black));
        cell.takeValues(table.model()->index(1, SongTestTableModel::Key));
        EXPECT_EQ(cell.foregroundColor(), dark ? QColor(Qt::white) : QColor(Qt::black));
    }
    // A queued row whose analysis gives its song a key shows the badge at once.
    const auto analysed = song(QStringLiteral("Analysed"), QStringLiteral("11B"), 0);
    // The model is not told of the new song by the test; the row has to pick it up from the queue
    // row itself.
    queued->setSong(analysed);
    QApplication::processEvents();
    const QRect later = table.visualRect(table.model()->index(2, SongTestTableModel::Key));
    EXPECT_TRUE(near(pixel(table, later.topLeft() + QPoint(14, 8)), HVXColors::keyColor("11B")));
}

TEST_F(SongTableCellsTest, PathToolTipsCoverTheCellAndResolveNoBookmark) {
    const QString gone = makeFile("gone.flac");
    // The bookmark is made while the file exists and the file is removed afterwards, which leaves
    // a song whose bookmark leads nowhere.
    const QByteArray goneBookmark = bookmarkOf(gone);
    QFile::remove(gone);
    // Quotes, spaces and a dash in the name show that the path reaches the tip and the revealer
    // unchanged.
    const QString kept = makeFile("it's \"live\" -1.mp3");
    const auto present = song(QStringLiteral("Present"), QStringLiteral("1A"), 0, bookmarkOf(kept));
    const auto missing = song(QStringLiteral("Missing"), QStringLiteral("1A"), 0, goneBookmark);
    const auto unrecorded = song(QStringLiteral("None"), QStringLiteral("1A"), 0);
    SongTestTable& table = showTable({object(unrecorded), object(missing), object(present)});
    table.setColumnWidth(SongTestTableModel::Path, 200);
    // In the order of the table's rows: no bookmark, a removed file, a file still there. The last
    // two are used again for the long list below.
    const QString expected[] = {QStringLiteral("File not found"),
                                QStringLiteral("File path does not exist"),
                                QStringLiteral("CLICK TO REVEAL:\n") + kept};
    const auto toolTipAt = [&](int row, int dx) {
        QToolTip::hideText();
        const QPoint at = cellPoint(table, row, SongTestTableModel::Path, dx);
        QHelpEvent event(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
        // Sent directly, so the tip is handled before the call returns and there is no hover delay
        // to wait for.
        QApplication::sendEvent(table.viewport(), &event);
        return QToolTip::text();
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(toolTipAt(row, 4), expected[row]);
    }
    // At 420 wide, 410 is close to the right edge, past the 200 the column had before.
    table.setColumnWidth(SongTestTableModel::Path, 420);
    EXPECT_EQ(toolTipAt(2, 410), expected[2]);

    QList<QString> revealed;
    // The revealer is shared by all path cells. This one notes the path instead of opening
    // anything, and it refers to a local list, so it must be taken out again before the test ends.
    SongPathTableCellView::setRevealer([&](const QString& path) {
        revealed.append(path);
        return true;
    });
    // Both fail without reaching the revealer, as the list holding just the one kept path
    // confirms.
    EXPECT_FALSE(SongPathTableCellView::revealFile(object(missing)));
    EXPECT_FALSE(SongPathTableCellView::revealFile(object(unrecorded)));
    EXPECT_TRUE(SongPathTableCellView::revealFile(object(present)));
    SongPathTableCellView::setRevealer({});
    EXPECT_EQ(revealed, QList<QString>{kept});

    // Read before the rows are built, so making, showing and asking tips for 10000 of them must
    // not resolve a single bookmark.
    const quint64 resolutions = HVXFileBookmark::resolutionCount();
    const QByteArray keptBookmark = bookmarkOf(kept);
    QList<SongTableObject> many;
    for (int row = 0; row < 10000; ++row) {
        const auto unsaved = m_database->tempSong();
        unsaved->setBookmarkDataValue(row % 2 ? keptBookmark : goneBookmark);
        many.append(object(unsaved));
    }
    table.songModel().setObjects(many);
    // Odd rows hold the kept file and even rows the removed one: row 3 expects expected[2], row 4
    // expected[1].
    for (int row = 0; row < 10000; ++row)
        if (SongPathTableCellView::toolTip(many[row]) != expected[row % 2 ? 2 : 1])
            ADD_FAILURE() << "row " << row;
    // The same again through real events on the first rows; the text is ignored because the count
    // is what matters here.
    for (int row = 0; row < 12; ++row) toolTipAt(row, 20);
    EXPECT_EQ(HVXFileBookmark::resolutionCount(), resolutions);
}

TEST_F(SongTableCellsTest, ADeletedSongDrawsEmptyAndTakesNoClick) {
    const auto doomed = song(QStringLiteral("Doomed"), QStringLiteral("5A"), 3);
    SongTestTable& table = showTable({object(doomed)});
    // The test still holds the song, so the object outlives its deletion and the row goes on
    // pointing at it. The table is merely asked to repaint.
    m_database->managedObjectContext()->deleteObject(doomed);
    table.viewport()->update();
    EXPECT_TRUE(litDots(table, 0).isEmpty());
    const QRect key = table.visualRect(table.model()->index(0, SongTestTableModel::Key));
    EXPECT_TRUE(near(pixel(table, key.topLeft() + QPoint(14, 8)), QColor(Qt::white)));
    // The click must leave the rating at the 3 it had when it was deleted.
    clickDot(table, 0, 1);
    EXPECT_EQ(doomed->rating(), 3);
    EXPECT_EQ(SongPathTableCellView::toolTip(object(doomed)), QStringLiteral("File not found"));
}

TEST_F(SongTableCellsTest, Screenshots) {
    QList<SongTableObject> objects;
    const char* const keys[] = {"8A", "3B", "0", "12A", "5B", "1A", "11B", "6A"};
    for (int row = 0; row < 8; ++row)
        objects.append(object(song(QStringLiteral("Track %1").arg(row + 1), keys[row], row % 6)));
    objects.append(object(std::make_shared<HVXAnalysisFile>(bookmarkOf(makeFile("new.mp3")))));
    SongTestTable& focused = showTable(objects, {1200, 360});
    SongTestTable& unfocused = showTable(objects, {1200, 360});
    // Each call to showTable activates its own window, so the first table has to be made active
    // again after the second is shown.
    focused.activateWindow();
    focused.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&focused));
    for (SongTestTable* table : {&focused, &unfocused}) {
        table->selectionModel()->select(
            QItemSelection(table->model()->index(1, 0), table->model()->index(3, 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Select without clearing adds row 6 to rows 1 to 3, so the pictures show both a block and
        // a single selected row.
        table->selectionModel()->select(table->model()->index(6, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    for (bool dark : {false, true}) {
        setLook(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        HVXSaveScreenshot(focused, QStringLiteral("song-table-focused-") + look);
        HVXSaveScreenshot(unfocused, QStringLiteral("song-table-unfocused-") + look);
    }
}
