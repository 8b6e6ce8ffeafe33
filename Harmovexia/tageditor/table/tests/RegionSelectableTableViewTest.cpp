/*
 * Drives a region-selecting tag table with synthetic mouse, keyboard and context-menu events and
 * checks what the events leave behind: the selected region, an open editor, a cell action or calls
 * to the selection delegate. The fixture's helpers send the events and, through the cell
 * configurator, capture the edges and fill handle given to cells at paint time. The songs, the
 * table and the change notices come from the shared TagTableTest base, and a test shows the table
 * before it clicks in it. Captured decoration must be switched on before the paint that is to be
 * read.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QPaintEvent>

#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/tageditor/table/RegionSelectablePathTableCellView.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableItemDelegate.h"
#include "Harmovexia/tageditor/table/TableCellEditingController.h"
#include "TagTableTestSupport.h"

namespace {

// Holds the arguments of one fillRegion call by value, so that a test can compare them after the
// drag has moved the table on to other regions.
struct FillCall {
    TableCoordinate source;
    std::optional<TableRegion> previous;
    TableRegion region;
};

// Stands in for the table's selection delegate: it counts selection starts and keeps the fills in
// call order, which lets a test match the nth fill to the nth step of a drag.
class RecordingSelectionDelegate : public RegionSelectableTableSelectionDelegate {
public:
    void selectionDidBegin() override { ++began; }
    void fillRegion(RegionSelectableTableView&, const TableCoordinate& source,
                    const std::optional<TableRegion>& previous,
                    const TableRegion& region) override {
        fills.append({source, previous, region});
    }

    int began = 0;
    QList<FillCall> fills;
};

// Derives from both the table's cell type and ActionableCellView, so the table can hold it as a
// column's cell and still find an action to perform on it.
class CountingActionCell : public RegionSelectableTableCellView, public ActionableCellView {
public:
    void performAction() override { ++performed; }
    int performed = 0;
};

class RegionSelectableTableViewTest : public TagTableTest {
protected:
    // The decoration each cell was painted with, by coordinate, from the next paint on.
    void recordPaintedDecoration() {
        m_table->setCellConfigurator([this](RegionSelectableTableCellView& cell, const QModelIndex&,
                                            const TableCoordinate& coordinate) {
            // The key is a std::pair in the order column, row because QMap needs an ordered key;
            // lookups with value() must use the same order.
            m_painted[{coordinate.column, coordinate.row}] = {cell.selectedEdges(),
                                                              cell.fillHandleType()};
        });
    }
    void repaint() {
        // Clearing first means that a cell the next paint skips reads as a default-constructed
        // value, not as the decoration of an earlier paint.
        m_painted.clear();
        // QWidget::repaint() paints before it returns, unlike update(), so m_painted can be read
        // straight after this helper.
        m_table->viewport()->repaint();
    }
    // Presses at from, moves through each of to, releases at the last.
    void drag(QPoint from, const QList<QPoint>& to) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        for (const QPoint& point : to) {
            // A move has no button that caused it, hence NoButton, while the held left button is
            // passed in the buttons argument; that is what marks the move as part of a drag.
            QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport(), &move);
        }
        // With no moves the release falls on the starting point, which also keeps last() from
        // being called on an empty list.
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to.isEmpty() ? from : to.last());
    }
    // Finds the viewport point at which a press would hit the cell's fill handle. The delegate's
    // cell for the index is first loaded with that index's values, then asked where its handle
    // lies within the cell's rectangle on screen.
    QPoint fillHandleOf(qint64 column, qint64 row) {
        const QModelIndex index = m_table->indexOfCoordinate({column, row});
        // The cast to a reference throws std::bad_cast if the column's cell is of another type, so
        // a wrong setup ends the test here.
        auto& cell = dynamic_cast<RegionSelectableTableCellView&>(
            m_table->regionDelegate().cellForIndex(index));
        cell.takeValues(index);
        return cell.fillHandleRect(m_table->visualRect(index)).center().toPoint();
    }

    QMap<std::pair<qint64, qint64>, std::pair<QList<Edge>, FillHandleType>> m_painted;
};

TEST_F(RegionSelectableTableViewTest, ShiftClickMakesARegionDecoratedOnlyAtItsBorder) {
    showSongs(20);
    showTable();
    recordPaintedDecoration();
    click(kTitle, 2);
    ASSERT_TRUE(m_table->selectedRegion());
    EXPECT_EQ(*m_table->selectedRegion(), TableRegion::singleCell({kTitle, 2}));
    // The shift-click moves the opposite corner and leaves the anchor at the first click: {kTitle,
    // 2} to {kTitle + 2, 5}, which is 3 columns by 4 rows, or 12 cells.
    click(kTitle + 2, 5, Qt::ShiftModifier);
    ASSERT_TRUE(m_table->selectedRegion());
    const TableRegion region = *m_table->selectedRegion();
    EXPECT_EQ(region, (TableRegion{{kTitle, 2}, {kTitle + 2, 5}}));
    EXPECT_EQ(region.allCoordinates().size(), 12);

    repaint();
    // The loops take in a ring of one cell around the region, columns kTitle - 1 to kTitle + 3 and
    // rows 1 to 6, so edges painted outside it would show up as well.
    for (qint64 column = kTitle - 1; column <= kTitle + 3; ++column) {
        for (qint64 row = 1; row <= 6; ++row) {
            SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
            const bool inside = region.contains({column, row});
            const bool corner =
                (column == kTitle || column == kTitle + 2) && (row == 2 || row == 5);
            const bool border =
                inside && (column == kTitle || column == kTitle + 2 || row == 2 || row == 5);
            const auto painted = m_painted.value({column, row});
            // A corner has two edges, another border cell one, and the rest none: {kTitle, 2}
            // gives 2, {kTitle + 1, 2} gives 1 and {kTitle + 1, 3} gives 0.
            EXPECT_EQ(painted.first.size(), corner ? 2 : border ? 1 : 0);
            EXPECT_EQ(painted.first, m_table->edges({column, row}));
            EXPECT_EQ(painted.second, FillHandleType::none);
        }
    }
    // QList equality depends on order, so this also fixes the order in which edges are listed: top
    // before left, and bottom before right.
    EXPECT_EQ(m_table->edges({kTitle, 2}), (QList<Edge>{Edge::top, Edge::left}));
    EXPECT_EQ(m_table->edges({kTitle + 2, 5}), (QList<Edge>{Edge::bottom, Edge::right}));
    ASSERT_TRUE(m_table->selectedColumns());
    EXPECT_EQ(*m_table->selectedColumns(), (QList<int>{kTitle, kTitle + 1, kTitle + 2}));
}

// The area the viewport was asked to repaint, from its construction on.
class PaintedArea : public QObject {
public:
    // The filter sees paint events from this point on, so paints still pending from earlier steps
    // must be processed before the object is built. Qt drops the filter when the object is
    // destroyed.
    explicit PaintedArea(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) area += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the widget still paints itself.
        return false;
    }
    QRegion area;
};

TEST_F(RegionSelectableTableViewTest, ARegionChangeRepaintsOnlyTheBorderCellsOnScreen) {
    showSongs(60);
    showTable();
    m_table->scrollTo(m_model.index(30, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    const std::optional<TableRegion> visible = m_table->visibleCells();
    ASSERT_TRUE(visible);
    // Rows 0, 2 and 59 hold the horizontal borders of the two regions below. Keeping the visible
    // rows between 3 and 57 leaves just the vertical borders on screen.
    ASSERT_GT(visible->minimumRow(), 2);
    ASSERT_LT(visible->maximumRow(), 58);
    // Set and processed before the recorder exists, so the paints of this first change are not
    // counted.
    m_table->setSelectedRegion(TableRegion{{1, 0}, {3, 2}});  // off screen above
    QApplication::processEvents();

    PaintedArea painted(*viewport());
    // From above the screen to below it: only its first and last columns show border cells.
    m_table->setSelectedRegion(TableRegion{{1, 0}, {3, 59}});
    QApplication::processEvents();
    for (qint64 row = visible->minimumRow(); row <= visible->maximumRow(); ++row) {
        for (qint64 column = 0; column <= 4; ++column) {
            SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
            const QRect cell = m_table->visualRect(m_table->indexOfCoordinate({column, row}));
            // The cell is shrunk by 2 pixels on each side so that a neighbour's repaint touching
            // the shared boundary does not count. Column 2 lies inside the region and columns 0
            // and 4 outside it, so their decoration is unchanged and they must stay unpainted.
            EXPECT_EQ(painted.area.intersects(cell.adjusted(2, 2, -2, -2)),
                      column == 1 || column == 3);
        }
    }
}

TEST_F(RegionSelectableTableViewTest, SecondClickOnTheSingleCellEditsAndReportsTheEdit) {
    showSongs(20);
    RegionSelectableTableView& table = showTable();
    TableCellEditingController editing;
    editing.setTableView(&table);
    click(kArtist, 7);
    EXPECT_EQ(openEditor(), nullptr);
    click(kArtist, 7);
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Artist 0");
    // Selecting the old text makes the typed keys replace it; otherwise they would be added to
    // "Artist 0".
    editor->selectAll();
    QTest::keyClicks(editor, "New Artist");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();

    const auto wrapper = row(7)->artist();
    EXPECT_EQ(wrapper->value(), TagEditingValue::text("New Artist"));
    EXPECT_TRUE(wrapper->hasChanged());
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    // One edit must give exactly one notice; the assertion also guards the index 0 used below.
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices[0].object, row(7).get());
    EXPECT_EQ(m_notices[0].properties, QStringList{"Artist"});
    EXPECT_EQ(m_notices[0].row, 7);
}

TEST_F(RegionSelectableTableViewTest, OnlyAReleaseOnTheAlreadySingleCellActs) {
    showSongs(20);
    showTable();
    auto counting = std::make_unique<CountingActionCell>();
    // The reference is taken before the pointer is moved into the delegate, which owns the cell
    // from then on; it stays usable as long as the delegate keeps that cell.
    CountingActionCell& actionCell = *counting;
    // The path takes column 0, so a property's column is its index in allProperties() plus one.
    m_table->regionDelegate().setColumnCell(
        PropertyID::allProperties().indexOf(PropertyID::Artwork) + 1, std::move(counting));
    const qint64 artwork = 5;

    // A first click on a cell, and a release on another cell, do nothing.
    click(kTitle, 3);
    EXPECT_EQ(openEditor(), nullptr);
    // The cell at row 3 is already the single selected one, so the press alone would qualify; it
    // is the release at row 4 that rules the edit out.
    drag(centerOf(kTitle, 3), {centerOf(kTitle, 4)});
    EXPECT_EQ(openEditor(), nullptr);
    click(artwork, 3);
    EXPECT_EQ(actionCell.performed, 0);
    // The second click performs the actionable cell's action and opens no editor.
    click(artwork, 3);
    EXPECT_EQ(actionCell.performed, 1);
    EXPECT_EQ(openEditor(), nullptr);
}

TEST_F(RegionSelectableTableViewTest, SecondClickOnThePathCellRevealsTheFile) {
    const QString existing = m_folder.filePath(QStringLiteral("Song.mp3"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(existing).open(QIODevice::WriteOnly);
    auto song = m_database->newLibrarySong();
    song->setPath(existing);
    m_songs.setContent(QList<std::shared_ptr<QObject>>{song});
    showTable();
    m_table->regionDelegate().setColumnCell(0,
                                            std::make_unique<RegionSelectablePathTableCellView>());
    QStringList revealed;
    // The revealer is set for the whole class, not for one cell, and it captures a local list by
    // reference. It is therefore reset at the end of the test, before that list goes away.
    SongPathTableCellView::setRevealer([&revealed](const QString& path) {
        revealed.append(path);
        return true;
    });
    click(0, 0);
    EXPECT_TRUE(revealed.isEmpty());
    click(0, 0);
    EXPECT_EQ(revealed, QStringList{existing});
    SongPathTableCellView::setRevealer(nullptr);
}

TEST_F(RegionSelectableTableViewTest, FillDragStaysInItsColumnAndReportsEachNewRegion) {
    showSongs(20);
    showTable();
    recordPaintedDecoration();
    RecordingSelectionDelegate delegate;
    m_table->setSelectionDelegate(&delegate);
    click(kTitle, 5);
    EXPECT_EQ(delegate.began, 1);
    repaint();
    EXPECT_EQ(m_painted.value({kTitle, 5}).second, FillHandleType::bottom);

    // Sideways into another column, then down three rows (twice on the last row).
    drag(fillHandleOf(kTitle, 5),
         {centerOf(kTitle + 1, 5), centerOf(kTitle + 1, 7), centerOf(kTitle, 6),
          centerOf(kTitle, 7), centerOf(kTitle, 8), centerOf(kTitle, 8)});
    // The press on the handle counts as the start of a selection too, on top of the click before
    // it.
    EXPECT_EQ(delegate.began, 2);
    ASSERT_EQ(delegate.fills.size(), 3);
    const TableCoordinate source{kTitle, 5};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(delegate.fills[step].source, source);
        EXPECT_EQ(delegate.fills[step].region, (TableRegion{source, {kTitle, 6 + step}}));
        // The previous region trails the new one by a row: step 0 goes from the single cell at row
        // 5 to rows 5 to 6, and step 2 from rows 5 to 7 to rows 5 to 8.
        EXPECT_EQ(delegate.fills[step].previous, (TableRegion{source, {kTitle, 5 + step}}));
    }
    repaint();
    EXPECT_EQ(m_painted.value({kTitle, 8}).second, FillHandleType::bottom);
    EXPECT_EQ(m_painted.value({kTitle, 5}).second, FillHandleType::none);

    // Back up past the start: the handle moves to the top cell.
    click(kTitle, 5);
    drag(fillHandleOf(kTitle, 5), {centerOf(kTitle, 3)});
    // The source stays the anchor even when the drag goes upwards, so the opposite corner has the
    // smaller row and the corners are not sorted.
    EXPECT_EQ(*m_table->selectedRegion(), (TableRegion{source, {kTitle, 3}}));
    repaint();
    EXPECT_EQ(m_painted.value({kTitle, 3}).second, FillHandleType::top);
    EXPECT_EQ(m_painted.value({kTitle, 5}).second, FillHandleType::none);

    // A press in the handle of a region of several cells is ignored.
    const TableRegion before = *m_table->selectedRegion();
    const int began = delegate.began;
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, fillHandleOf(kTitle, 3));
    EXPECT_EQ(*m_table->selectedRegion(), before);
    EXPECT_EQ(delegate.began, began);
}

TEST_F(RegionSelectableTableViewTest, ADelegateGoneMidDragHearsNothing) {
    showSongs(20);
    showTable();
    auto delegate = std::make_unique<RecordingSelectionDelegate>();
    m_table->setSelectionDelegate(delegate.get());
    click(kTitle, 2);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, fillHandleOf(kTitle, 2));
    delegate.reset();
    // The table was given a plain pointer, yet it reports null once the delegate is destroyed, so
    // the rest of the drag has nothing left to call.
    EXPECT_EQ(m_table->selectionDelegate(), nullptr);
    // This presses again without a release of the first press, so the selection starts anew at row
    // 3 and ends at row 4.
    drag(centerOf(kTitle, 3), {centerOf(kTitle, 4)});
    EXPECT_EQ(m_table->selectedRegion()->oppositeCorner, (TableCoordinate{kTitle, 4}));
}

TEST_F(RegionSelectableTableViewTest, PressesOutsideTheCellsAndRowsGoneMidDragAreHarmless) {
    showSongs(5);
    showTable();
    click(kTitle, 1);
    const TableRegion region = *m_table->selectedRegion();
    const QPoint belowLastRow(centerOf(kTitle, 4) +
                              QPoint(0, 3 * RegionSelectableTableView::kRowHeight));
    // The point lies 5 pixels to the right of the last column's far edge, at the height of row 1,
    // where there is a row but no cell.
    const QPoint besideLastColumn(m_table->columnViewportPosition(m_model.columnCount() - 1) +
                                      m_table->columnWidth(m_model.columnCount() - 1) + 5,
                                  centerOf(kTitle, 1).y());
    for (const QPoint& point : {belowLastRow, besideLastColumn}) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, point);
        drag(point, {belowLastRow});
        EXPECT_EQ(*m_table->selectedRegion(), region);
    }
    // A column that sorts clears the region with its sort; the artwork's does not sort.
    const int artwork = m_model.columnOfIdentifier(QStringLiteral("Artwork"));
    ASSERT_GE(artwork, 0);
    QTest::mouseClick(m_table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(m_table->columnViewportPosition(artwork) + 10, 10));
    EXPECT_EQ(*m_table->selectedRegion(), region);
    EXPECT_EQ(openEditor(), nullptr);

    // The rows go while the pointer drags a region over them.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, centerOf(kTitle, 4));
    // The filter leaves fewer than 4 rows, so row 4, where the press began, no longer exists when
    // the next move arrives.
    m_files.updateSearchPredicate(QStringLiteral("number 1"));
    ASSERT_LT(m_model.rowCount(), 4);
    QMouseEvent move(QEvent::MouseMove, centerOf(kTitle, 0),
                     viewport()->mapToGlobal(centerOf(kTitle, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
    // The region reaches from row -1 to row 60 and to column 40, so the refresh has to cope with
    // coordinates that have no index in the model.
    m_table->refreshEdgeCells(TableRegion{{0, -1}, {40, 60}});
    viewport()->repaint();
    EXPECT_EQ(m_table->selectedRegion()->oppositeCorner, (TableCoordinate{kTitle, 0}));
}

TEST_F(RegionSelectableTableViewTest, RegionRulesOfTheTable) {
    showTable();
    EXPECT_EQ(m_table->rowHeight(), 37);
    EXPECT_EQ(m_table->verticalHeader()->defaultSectionSize(), 37);
    // Select All without rows.
    m_table->selectAll();
    ASSERT_TRUE(m_table->selectedRegion());
    // The last row is the row count minus one, which gives -1 for an empty table; the columns are
    // still selected in full.
    EXPECT_EQ(m_table->selectedRegion()->oppositeCorner,
              (TableCoordinate{m_model.columnCount() - 1, -1}));
    ASSERT_TRUE(m_table->selectedColumns());
    EXPECT_EQ(m_table->selectedColumns()->size(), m_model.columnCount());
    // A region reaching past the columns has no columns.
    m_table->setSelectedRegion(TableRegion{{0, 0}, {m_model.columnCount(), 0}});
    // Columns run from 0 to columnCount() - 1, so a corner at columnCount() is one too far and the
    // result is empty, not cut to the columns that exist.
    EXPECT_FALSE(m_table->selectedColumns());

    showSongs(20);
    m_table->setSelectedRegion(TableRegion{{1, 1}, {2, 3}});
    QApplication::processEvents();
    // The counter is created after the first region's paints have been processed, so it would see
    // just those caused by setting an equal region again.
    HVXPaintCounter paints(*m_table->viewport());
    m_table->setSelectedRegion(TableRegion{{1, 1}, {2, 3}});
    QApplication::processEvents();
    EXPECT_EQ(paints.paints(), 0);
    // A sort clears the region.
    m_table->setSortDescriptors({{QStringLiteral("title"), true}});
    EXPECT_FALSE(m_table->selectedRegion());
}

// Select All from the keyboard reaches the region, though item selection is off.
TEST_F(RegionSelectableTableViewTest, SelectAllKeySelectsEveryCell) {
    showSongs(5);
    showTable().setFocus();
    QTest::keyClick(m_table.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(m_table->selectedRegion());
    // Five songs give rows 0 to 4, and the anchor is the top left cell.
    EXPECT_EQ(*m_table->selectedRegion(),
              (TableRegion{{0, 0}, {m_model.columnCount() - 1, 4}}));
}

TEST_F(RegionSelectableTableViewTest, ContextMenuRemembersTheClickedCell) {
    showSongs(20);
    showTable();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centerOf(kTitle, 4),
                            viewport()->mapToGlobal(centerOf(kTitle, 4)));
    QApplication::sendEvent(viewport(), &event);
    EXPECT_EQ(m_table->clickedRow(), 4);
    EXPECT_EQ(m_table->clickedColumn(), kTitle);
    // The context menu records its cell apart from the region, so opening it over a cell selects
    // nothing.
    EXPECT_FALSE(m_table->selectedRegion());
}

}  // namespace
