#pragma once
/*
 * RegionSelectableTableView: the tag editor's spreadsheet. Instead of rows the user selects a
 * rectangle of cells (selectedRegion), extends it with Shift, edits a cell by clicking it a
 * second time and drags the fill handle of a single selected cell up or down its column.
 *
 * - Item selection is off; the region lives here. Mouse and context-menu events never reach the
 *   base table: a press, drag or release outside the cells (past the last row, beside the last
 *   column) changes nothing.
 * - Press: the clicked cell becomes the region (selectionDidBegin first), or with Shift the
 *   region's opposite corner; a press in the handle of a cell inside a region of several cells
 *   is ignored. mouseDownInfo records the press.
 * - Drag: the opposite corner follows the pointer; a drag that began in the fill handle stays in
 *   the anchor's column and reports every changed region to the selection delegate (fillRegion).
 * - Release on the cell that was already the only selected cell: an ActionableCellView performs
 *   its action; else a ControlCellView whose control is under the pointer sends its action; else
 *   the cell's editor opens (edit). Releasing elsewhere, or after a first click, does nothing.
 * - Select All (its key or selectAll) makes every cell the region; other keys go to the base.
 * - Every change of selectedRegion repaints the border cells of the old and of the new region
 *   that the viewport shows (refreshEdgeCells); no other cell is visited or asked for more. Setting
 * the region it already has repaints nothing; a sort clears it.
 * - Columns are counted in display order (a TableCoordinate's column is the header's visual
 *   index); selectedColumns answers the model's column numbers in that order.
 * - Cells are painted by RegionSelectableTableItemDelegate; each RegionSelectableTableCellView
 *   takes its decoration from updateCell when it is painted, then the cell configurator (the
 *   controller's hook, for tints and highlights) runs.
 * - The selection delegate is held weakly: one that is gone receives nothing.
 * Rows are always 37 points high. Main thread.
 */
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>

#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "RegionSelectableTableCellView.h"
#include "TableRegion.h"

class RegionSelectableTableItemDelegate;
class RegionSelectableTableView;

class RegionSelectableTableSelectionDelegate {
public:
    RegionSelectableTableSelectionDelegate() = default;
    RegionSelectableTableSelectionDelegate(const RegionSelectableTableSelectionDelegate&) = delete;
    RegionSelectableTableSelectionDelegate& operator=(
        const RegionSelectableTableSelectionDelegate&) = delete;
    virtual ~RegionSelectableTableSelectionDelegate() = default;

    // A plain press has started a new selection.
    virtual void selectionDidBegin() = 0;
    // The fill handle was dragged from source and the region changed from previous to region.
    virtual void fillRegion(RegionSelectableTableView& table, const TableCoordinate& source,
                            const std::optional<TableRegion>& previous,
                            const TableRegion& region) = 0;

private:
    friend class RegionSelectableTableView;
    // Tables hold a weak reference to this.
    const std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

// A cell that does something when it is clicked a second time as the only selected cell.
class ActionableCellView {
public:
    virtual ~ActionableCellView() = default;
    virtual void performAction() = 0;
};

// A cell holding a control: a second click on the control sends the control's action.
class ControlCellView {
public:
    virtual ~ControlCellView() = default;
    // Whether point (viewport coordinates) hits the control of the cell painted in frame.
    virtual bool hasControlAt(const QPointF& point, const QRectF& frame) const = 0;
    virtual void sendAction() = 0;
};

class RegionSelectableTableView : public HVXThemeTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 37;
    // How far around the handle's square a press still hits it.
    static constexpr double kFillHandleSlop = 2.0;

    struct MouseDownInfo {
        std::optional<QPoint> point;
        std::optional<TableCoordinate> coordinate;
        bool wasInFillHandle = false;
        bool wasAlreadySinglySelected = false;

        bool operator==(const MouseDownInfo&) const = default;
    };
    using CellConfigurator =
        std::function<void(RegionSelectableTableCellView& cell, const QModelIndex& index,
                           const TableCoordinate& coordinate)>;

    explicit RegionSelectableTableView(QWidget* parent = nullptr);
    ~RegionSelectableTableView() override;

    using HVXThemeTableView::rowHeight;
    int rowHeight() const override { return kRowHeight; }
    int clickedRow() const override { return m_clickedRow; }
    int clickedColumn() const { return m_clickedColumn; }

    const MouseDownInfo& mouseDownInfo() const { return m_mouseDownInfo; }
    void setMouseDownInfo(const MouseDownInfo& info) { m_mouseDownInfo = info; }
    RegionSelectableTableSelectionDelegate* selectionDelegate() const;
    void setSelectionDelegate(RegionSelectableTableSelectionDelegate* delegate);
    const std::optional<TableRegion>& selectedRegion() const { return m_selectedRegion; }
    void setSelectedRegion(const std::optional<TableRegion>& region);

    // Top, bottom, left, right: the region's border lines through the cell, in that order.
    QList<Edge> edges(const TableCoordinate& coordinate) const;
    FillHandleType fillHandleType(const TableCoordinate& coordinate) const;
    // Gives the cell the decoration of coordinate; nothing without a cell.
    void updateCell(RegionSelectableTableCellView* cell, const TableCoordinate& coordinate) const;
    // Repaints the border cells of region that the viewport shows; no other cell is visited.
    void refreshEdgeCells(const TableRegion& region);
    // The cells the viewport shows, columns in display order; none without any.
    std::optional<TableRegion> visibleCells() const;
    // The model's columns from the region's first to its last column in display order; none
    // without a region or when it reaches outside the columns.
    std::optional<QList<int>> selectedColumns() const;
    void selectAll() override;

    int numberOfColumns() const;
    int numberOfRows() const;
    // The model index of a cell, invalid outside the table.
    QModelIndex indexOfCoordinate(const TableCoordinate& coordinate) const;
    TableCoordinate coordinateOfIndex(const QModelIndex& index) const;
    // The cell under a viewport point, none outside the cells.
    std::optional<TableCoordinate> coordinateAt(const QPoint& point) const;

    void setCellConfigurator(CellConfigurator configurator);
    // Decorates and configures a cell about to be painted for index (the cell's takeValues).
    void configureCell(RegionSelectableTableCellView& cell, const QModelIndex& index) const;
    RegionSelectableTableItemDelegate& regionDelegate() const { return *m_regionDelegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isInFillHandle(const TableCoordinate& coordinate, const QPoint& point) const;
    RegionSelectableTableCellView* cellAt(const QModelIndex& index) const;

    int m_clickedRow = -1;
    int m_clickedColumn = -1;
    MouseDownInfo m_mouseDownInfo;
    RegionSelectableTableSelectionDelegate* m_selectionDelegate = nullptr;
    std::weak_ptr<char> m_selectionDelegateLifetime;
    std::optional<TableRegion> m_selectedRegion;
    CellConfigurator m_cellConfigurator;
    RegionSelectableTableItemDelegate* m_regionDelegate;
};
