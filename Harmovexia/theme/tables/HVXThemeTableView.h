#pragma once
/*
 * HVXThemeTableView: the table of themed windows, over QTableView.
 *
 * Look: rows always rowHeight() high (35; whatever setRowHeight() asks); the background white or
 * dark2Color; each selected row drawn with the current theme's highlight image stretched over it
 * (the focus image while the application is active and the table has focus, else the no-focus
 * image) between one-point edges in HVXHighlightEdgeColor, or Qt's standard highlight when the
 * theme has no image; odd unselected rows striped while alternating row colours are on; while
 * the context menu is open, the rows it acts on (targetRows()) ringed and not highlighted. It
 * installs once: HVXThemeTableHeaderView as the header, HVXThemeItemDelegate (HVXThemeCell) as
 * the delegate, HVXThemeTableCornerView above the vertical bar and the themed scrollers.
 *
 * Selection: whole rows, held by an HVXRowSelectionModel (the table takes one of its own for any
 * model it is given), so that painting a row, moving the focus and the rows the menu acts on cost
 * a look-up whatever shape the selection has. Clicks and keys select as in any Qt table (extended
 * or single selection): where Qt decides by whether the pressed row is selected, the table tells
 * it from its rows. A change repaints the rows it touched and the row below them
 * (rowsSelectionChanged()). Qt's selection queries through a QItemSelectionModel pointer find
 * nothing selected: ask the table or its selectionModel().
 *
 * Focus: while the keyboard moved the focus to the table, the focus ring rings its rows.
 *
 * Keys: where rows are selected whole, Home and End (with or without Control) go to the first
 * and last row in the current column rather than along the row, which would scroll the list
 * sideways; with no row selected, Down picks the first row and Up the last, and a selection its
 * controller made is where the arrows start from. A table that selects
 * nothing itself (the tag editor's regions) keeps the base's keys.
 *
 * Sorting: sortDescriptors() (first is primary; the header draws the first one's chevron over
 * the column whose HVXSortKeyRole matches). A click on a column with a sort key makes it primary,
 * ascending, or reverses it when it already is; the model is then sorted by that column.
 *
 * Contract for derived tables (the tag editor's): every drawing step and rowHeight(),
 * clickedRow(), targetRows(), themeHighlightImage(), backgroundColor(), menuWillOpen() and
 * menuDidClose() are virtual; clickedRow() is read through the table, so an override changes the
 * target rows. Main thread only.
 */
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <utility>

#include "HVXHarmovexiaScrollView.h"
#include "platform/arraycontroller/HVXRowSelectionModel.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

class HVXThemeItemDelegate;
class HVXThemeTableCornerView;
class HVXThemeTableHeaderView;

class HVXThemeTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    explicit HVXThemeTableView(QWidget* parent = nullptr,
                               const HVXHarmovexiaScrollers::ScrollerMaker& makeScroller = {});
    ~HVXThemeTableView() override;

    using QTableView::rowHeight;
    virtual int rowHeight() const { return kRowHeight; }

    bool isMenuShown() const { return m_menuShown; }
    void setMenuShown(bool shown) { m_menuShown = shown; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    QMenu* contextMenu() const { return m_contextMenu; }
    // The menu a right click opens; the table follows its showing and hiding.
    void setContextMenu(QMenu* menu);
    // The row under the pointer when the context menu was asked for, -1 outside every row.
    virtual int clickedRow() const { return m_clickedRow; }
    // While the menu is shown: the selection when it holds the clicked row, else that row alone.
    virtual QList<int> targetRows() const;
    // Whether targetRows() holds the row, by a look-up; a table that overrides one overrides both.
    virtual bool isTargetRow(int row) const;

    virtual QImage themeHighlightImage() const;
    virtual QColor backgroundColor() const;
    // Gives the area behind the scrollers the background colour and redraws the whole table.
    virtual void updateTheme();

    const QList<HVXSortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<HVXSortDescriptor>& descriptors);

    // The row's rectangle in viewport coordinates across the whole width; empty without columns.
    QRect rectOfRow(int row) const;

    HVXThemeTableHeaderView& themeHeader() const { return *m_header; }
    // Replaces the header with a themed header of the caller's (the table takes it).
    void setThemeHeader(HVXThemeTableHeaderView* header);
    HVXThemeItemDelegate& themeDelegate() const { return *m_delegate; }
    HVXThemeTableCornerView* cornerView() const { return m_cornerView; }
    HVXHarmovexiaScrollers& scrollers() { return m_scrollers; }

    void setModel(QAbstractItemModel* model) override;
    // Takes a selection model of whole rows; given any other (as Qt's setModel() gives one), the
    // table makes its own over the same model instead.
    void setSelectionModel(QItemSelectionModel* selection) override;
    HVXRowSelectionModel* selectionModel() const { return m_rows.data(); }
    bool isRowSelected(int row) const { return m_rows && m_rows->isRowSelected(row); }
    void clearSelection();

signals:
    void sortDescriptorsChanged();

protected:
    virtual void highlightSelection(QPainter& painter, const QRect& clip);
    virtual void drawRow(QPainter& painter, int row, const QRect& clip);
    virtual void highlightMenuRows(QPainter& painter);
    virtual void menuWillOpen();
    virtual void menuDidClose();
    virtual void columnClicked(int column);
    // The selection of some of the rows from first to last changed: repaints them, and the row
    // below (whose top edge may follow the row above), where they show.
    virtual void rowsSelectionChanged(int first, int last);
    // The first and last rows that clip touches (last < first when none).
    std::pair<int, int> rowsIn(const QRect& clip) const;

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    QModelIndexList selectedIndexes() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The focus ring round the rows while the keyboard brought the focus here.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyRowHeight();
    void drawStandardHighlight(QPainter& painter, const QRect& row) const;
    bool isActiveAndFocused() const;

    bool m_menuShown = false;
    bool m_hovered = false;
    int m_clickedRow = -1;
    QPointer<HVXRowSelectionModel> m_rows;
    QMetaObject::Connection m_rowsChanged;
    // The selection model the table made, while it lives.
    QPointer<HVXRowSelectionModel> m_madeRows;
    // The row last pressed; whether a drag with Control from it deselects, and whether a press
    // with Control on it (selected) left the change to the release. Qt's own record of these
    // reads its empty list of selected ranges.
    QPersistentModelIndex m_pressedIndex;
    mutable bool m_controlDragDeselects = false;
    mutable bool m_controlPressWaits = false;
    QPointer<QMenu> m_contextMenu;
    QList<HVXSortDescriptor> m_sortDescriptors;
    HVXThemeTableHeaderView* m_header = nullptr;
    HVXThemeItemDelegate* m_delegate;
    HVXThemeTableCornerView* m_cornerView;
    HVXHarmovexiaScrollers m_scrollers;
    HVXThemedView m_themedView;
};
