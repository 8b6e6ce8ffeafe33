/*
 * Gives the table a rectangular region selection of its own in place of Qt's item selection. Mouse
 * and keyboard input change m_selectedRegion, setSelectedRegion schedules repaints of the border
 * cells, and each paint asks back through configureCell which edges and handle a cell carries. The
 * same mouse events also drive fill drags, and a second click on the only selected cell acts on it
 * or edits it. Coordinates use visual columns, while model indexes use logical ones;
 * indexOfCoordinate and coordinateOfIndex convert between them.
 */
#include "RegionSelectableTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "RegionSelectableTableItemDelegate.h"

RegionSelectableTableView::RegionSelectableTableView(QWidget* parent)
    : HVXThemeTableView(parent), m_regionDelegate(new RegionSelectableTableItemDelegate(*this)) {
    setItemDelegate(m_regionDelegate);
    // Qt's own selection and edit triggers are off, so a click changes only the region, and
    // editing starts from mouseReleaseEvent, whose explicit edit call doesn't depend on triggers.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // A region holds row numbers, not files, so after a sort it would cover different files.
    connect(this, &HVXThemeTableView::sortDescriptorsChanged, this,
            [this] { setSelectedRegion(std::nullopt); });
}

RegionSelectableTableView::~RegionSelectableTableView() = default;

// The raw pointer may outlive its object; the weak reference to the delegate's lifetime marker
// tells when it has. Callers go through this method and check for null.
RegionSelectableTableSelectionDelegate* RegionSelectableTableView::selectionDelegate() const {
    return m_selectionDelegateLifetime.expired() ? nullptr : m_selectionDelegate;
}

void RegionSelectableTableView::setSelectionDelegate(
    RegionSelectableTableSelectionDelegate* delegate) {
    m_selectionDelegate = delegate;
    m_selectionDelegateLifetime =
        delegate ? std::weak_ptr<char>(delegate->m_lifetime) : std::weak_ptr<char>();
}

// The new region is stored before any refresh, since the repaints read it. The old region's cells
// are refreshed too, or their lines would stay on screen.
void RegionSelectableTableView::setSelectedRegion(const std::optional<TableRegion>& region) {
    if (region && m_selectedRegion && *region == *m_selectedRegion) return;
    const std::optional<TableRegion> old = m_selectedRegion;
    m_selectedRegion = region;
    if (old) refreshEdgeCells(*old);
    if (region) refreshEdgeCells(*region);
}

// A single cell matches all four tests and gets four edges; a cell inside a larger region gets
// none.
QList<Edge> RegionSelectableTableView::edges(const TableCoordinate& coordinate) const {
    if (!m_selectedRegion || !m_selectedRegion->contains(coordinate)) return {};
    const TableRegion& region = *m_selectedRegion;
    QList<Edge> edges;
    if (coordinate.row == region.minimumRow()) edges.append(Edge::top);
    if (coordinate.row == region.maximumRow()) edges.append(Edge::bottom);
    if (coordinate.column == region.minimumColumn()) edges.append(Edge::left);
    if (coordinate.column == region.maximumColumn()) edges.append(Edge::right);
    return edges;
}

// A single selected cell always offers the bottom handle. A longer column span shows one only if
// the last recorded press was on a handle: pressed at row 5 and dragged to 9, row 9 gets a bottom
// handle; dragged up to 2, row 2 gets a top one.
FillHandleType RegionSelectableTableView::fillHandleType(const TableCoordinate& coordinate) const {
    if (!m_selectedRegion || !m_selectedRegion->contains(coordinate) ||
        !m_selectedRegion->isSingleColumn())
        return FillHandleType::none;
    const TableRegion& region = *m_selectedRegion;
    if (region.isSingleCell()) return FillHandleType::bottom;
    if (!m_mouseDownInfo.coordinate || !m_mouseDownInfo.wasInFillHandle)
        return FillHandleType::none;
    // The handle sits at the end of the column span away from where the drag began.
    const qint64 pressedRow = m_mouseDownInfo.coordinate->row;
    if (coordinate.row == region.minimumRow() && pressedRow == region.maximumRow())
        return FillHandleType::top;
    if (coordinate.row == region.maximumRow() && pressedRow == region.minimumRow())
        return FillHandleType::bottom;
    return FillHandleType::none;
}

void RegionSelectableTableView::updateCell(RegionSelectableTableCellView* cell,
                                           const TableCoordinate& coordinate) const {
    if (!cell) return;
    cell->setSelectedEdges(edges(coordinate));
    cell->setFillHandleType(fillHandleType(coordinate));
}

// Clipping to the visible cells bounds the work: for a region of rows 2 to 500 with rows 100 to
// 130 on screen, only the outer columns of those 31 rows are updated. The row test below compares
// with the region's own limits, so a row at the edge of the view isn't taken for a border.
void RegionSelectableTableView::refreshEdgeCells(const TableRegion& region) {
    const std::optional<TableRegion> visible = visibleCells();
    if (!visible) return;
    const qint64 firstRow = qMax(region.minimumRow(), visible->minimumRow());
    const qint64 lastRow = qMin(region.maximumRow(), visible->maximumRow());
    const qint64 firstColumn = qMax(region.minimumColumn(), visible->minimumColumn());
    const qint64 lastColumn = qMin(region.maximumColumn(), visible->maximumColumn());
    const auto refresh = [this](qint64 column, qint64 row) {
        viewport()->update(visualRect(indexOfCoordinate({column, row})));
    };
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        if (row == region.minimumRow() || row == region.maximumRow()) {
            for (qint64 column = firstColumn; column <= lastColumn; ++column) refresh(column, row);
            continue;
        }
        // Inner rows of the region have border cells only in its first and last column.
        for (const qint64 column : {region.minimumColumn(), region.maximumColumn()}) {
            if (column >= firstColumn && column <= lastColumn) refresh(column, row);
            // In a region one column wide both limits are the same cell, so the second pass is
            // skipped.
            if (region.minimumColumn() == region.maximumColumn()) break;
        }
    }
}

// Gives the range between the view's first and last pixel, partly shown cells included. A negative
// index at the far side means that the sections end before the view does, so the last row or
// column is used.
std::optional<TableRegion> RegionSelectableTableView::visibleCells() const {
    if (numberOfRows() == 0 || numberOfColumns() == 0 || viewport()->rect().isEmpty())
        return std::nullopt;
    const QHeaderView& rows = *verticalHeader();
    const QHeaderView& columns = *horizontalHeader();
    const int firstRow = rows.visualIndexAt(0);
    const int firstColumn = columns.visualIndexAt(0);
    if (firstRow < 0 || firstColumn < 0) return std::nullopt;
    const int lastRow = rows.visualIndexAt(viewport()->height() - 1);
    const int lastColumn = columns.visualIndexAt(viewport()->width() - 1);
    return TableRegion{{firstColumn, firstRow},
                       {lastColumn < 0 ? numberOfColumns() - 1 : lastColumn,
                        lastRow < 0 ? numberOfRows() - 1 : lastRow}};
}

// Returns logical columns in the order shown on screen, or nothing when the region no longer fits
// the current number of columns.
std::optional<QList<int>> RegionSelectableTableView::selectedColumns() const {
    if (!m_selectedRegion || m_selectedRegion->minimumColumn() < 0 ||
        m_selectedRegion->maximumColumn() >= numberOfColumns())
        return std::nullopt;
    QList<int> columns;
    for (qint64 column = m_selectedRegion->minimumColumn();
         column <= m_selectedRegion->maximumColumn(); ++column)
        columns.append(horizontalHeader()->logicalIndex(int(column)));
    return columns;
}

void RegionSelectableTableView::selectAll() {
    setSelectedRegion(TableRegion{{0, 0}, {numberOfColumns() - 1, numberOfRows() - 1}});
}

int RegionSelectableTableView::numberOfColumns() const {
    return model() ? model()->columnCount(rootIndex()) : 0;
}

int RegionSelectableTableView::numberOfRows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Only the column needs translating. If model column 4 is shown second, coordinate column 1 gives
// an index with column 4. Coordinates outside the table give an invalid index.
QModelIndex RegionSelectableTableView::indexOfCoordinate(const TableCoordinate& coordinate) const {
    if (coordinate.column < 0 || coordinate.column >= numberOfColumns() || coordinate.row < 0 ||
        coordinate.row >= numberOfRows())
        return {};
    return model()->index(int(coordinate.row),
                          horizontalHeader()->logicalIndex(int(coordinate.column)), rootIndex());
}

TableCoordinate RegionSelectableTableView::coordinateOfIndex(const QModelIndex& index) const {
    return {horizontalHeader()->visualIndex(index.column()), index.row()};
}

std::optional<TableCoordinate> RegionSelectableTableView::coordinateAt(const QPoint& point) const {
    const int column = columnAt(point.x());
    const int row = rowAt(point.y());
    if (column < 0 || row < 0) return std::nullopt;
    // columnAt answers with a logical column, which has to become the visual one used by regions.
    return TableCoordinate{horizontalHeader()->visualIndex(column), row};
}

void RegionSelectableTableView::setCellConfigurator(CellConfigurator configurator) {
    m_cellConfigurator = std::move(configurator);
    // The configurator runs as cells load their values for painting, so the new one takes effect
    // only with a repaint.
    viewport()->update();
}

// Called from the cell's takeValues. The configurator comes after the region's decoration and so
// has the last word on it.
void RegionSelectableTableView::configureCell(RegionSelectableTableCellView& cell,
                                              const QModelIndex& index) const {
    const TableCoordinate coordinate = coordinateOfIndex(index);
    updateCell(&cell, coordinate);
    if (m_cellConfigurator) m_cellConfigurator(cell, index, coordinate);
}

// Returns the shared painter loaded for this index. The next takeValues on that painter replaces
// its contents, so use the result at once and don't keep it.
RegionSelectableTableCellView* RegionSelectableTableView::cellAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    auto* cell =
        dynamic_cast<RegionSelectableTableCellView*>(&m_regionDelegate->cellForIndex(index));
    if (cell) cell->takeValues(index);
    return cell;
}

// Asks a freshly loaded cell, so the answer follows the same fillHandleType rules as the painting,
// including their use of the last recorded press.
bool RegionSelectableTableView::isInFillHandle(const TableCoordinate& coordinate,
                                               const QPoint& point) const {
    const QModelIndex index = indexOfCoordinate(coordinate);
    RegionSelectableTableCellView* cell = cellAt(index);
    if (!cell || cell->fillHandleType() == FillHandleType::none) return false;
    const QRectF handle = cell->fillHandleRect(visualRect(index));
    return handle.adjusted(-kFillHandleSlop, -kFillHandleSlop, kFillHandleSlop, kFillHandleSlop)
        .contains(point);
}

void RegionSelectableTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const std::optional<TableCoordinate> coordinate = coordinateAt(point);
    if (!coordinate) return;
    // Must be found before m_mouseDownInfo is overwritten, because the handle of a longer span
    // depends on the previous press.
    const bool inFillHandle = isInFillHandle(*coordinate, point);
    // Grabbing the handle of an existing span resumes that fill: the recorded press stays, so
    // fillRegion still receives the cell where the fill began.
    if (m_selectedRegion && !m_selectedRegion->isSingleCell() && inFillHandle) return;
    m_mouseDownInfo = {point, coordinate, inFillHandle,
                       m_selectedRegion && m_selectedRegion->contains(*coordinate) &&
                           m_selectedRegion->isSingleCell()};
    // Shift stretches the region from its anchor corner to this cell, without telling the delegate
    // that a new selection began.
    if (m_selectedRegion && event->modifiers().testFlag(Qt::ShiftModifier)) {
        setSelectedRegion(TableRegion{m_selectedRegion->anchorCorner, *coordinate});
        return;
    }
    if (RegionSelectableTableSelectionDelegate* delegate = selectionDelegate())
        delegate->selectionDidBegin();
    setSelectedRegion(TableRegion::singleCell(*coordinate));
}

// Qt sends this event in place of the second press of a quick pair. Handled as a press, it records
// that the cell was already selected, and the release after it acts on the cell.
void RegionSelectableTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void RegionSelectableTableView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton)) return;
    const std::optional<TableCoordinate> coordinate = coordinateAt(event->position().toPoint());
    if (!coordinate) return;
    const bool filling = m_mouseDownInfo.wasInFillHandle;
    // A fill stays in the anchor's column; positions over other columns are ignored and the span
    // keeps its last size.
    if (filling &&
        (!m_selectedRegion || coordinate->column != m_selectedRegion->anchorCorner.column))
        return;
    // Copied before the region changes, because the delegate receives both the old and the new
    // span.
    const std::optional<TableRegion> previous = m_selectedRegion;
    if (m_selectedRegion)
        setSelectedRegion(TableRegion{m_selectedRegion->anchorCorner, *coordinate});
    if (!filling || !m_selectedRegion || !m_mouseDownInfo.coordinate) return;
    // Moving the pointer within one cell changes nothing, so the delegate is called only when the
    // span does change.
    if (previous && *previous == *m_selectedRegion) return;
    if (RegionSelectableTableSelectionDelegate* delegate = selectionDelegate())
        delegate->fillRegion(*this, *m_mouseDownInfo.coordinate, previous, *m_selectedRegion);
}

void RegionSelectableTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const std::optional<TableCoordinate> coordinate = coordinateAt(point);
    // The press must have found this cell as the only selected one, and the release must be on the
    // same cell. The first click on a cell therefore just selects it.
    if (!coordinate || !m_mouseDownInfo.wasAlreadySinglySelected ||
        m_mouseDownInfo.coordinate != coordinate)
        return;
    const QModelIndex index = indexOfCoordinate(*coordinate);
    RegionSelectableTableCellView* cell = cellAt(index);
    // An actionable cell never reaches the editor. A control cell gets the click only where its
    // control is, and clicks elsewhere in it start editing, as they do in plain cells.
    if (auto* actionable = dynamic_cast<ActionableCellView*>(cell)) {
        actionable->performAction();
        return;
    }
    auto* control = dynamic_cast<ControlCellView*>(cell);
    if (control && control->hasControlAt(point, visualRect(index))) {
        control->sendAction();
        return;
    }
    edit(index);
}

void RegionSelectableTableView::keyPressEvent(QKeyEvent* event) {
    // With item selection off the base table drops Select All.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    HVXThemeTableView::keyPressEvent(event);
}

void RegionSelectableTableView::contextMenuEvent(QContextMenuEvent* event) {
    // Recorded even when there is no menu to show. Both values are -1 outside the cells, and the
    // column is a visual one; the selected region isn't touched.
    m_clickedRow = rowAt(event->pos().y());
    const int column = columnAt(event->pos().x());
    m_clickedColumn = column < 0 ? -1 : horizontalHeader()->visualIndex(column);
    if (!contextMenu()) return;
    // Set before popup, which returns at once while the menu is still open.
    setMenuShown(true);
    contextMenu()->popup(event->globalPos());
}
