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

signals:
    void sortDescriptorsChanged();

protected:
    virtual void highlightSelection(QPainter& painter, const QRect& clip);
    virtual void drawRow(QPainter& painter, int row, const QRect& clip);
    virtual void highlightMenuRows(QPainter& painter);
    virtual void menuWillOpen();
    virtual void menuDidClose();
    virtual void columnClicked(int column);

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    // The focus ring round the rows while the keyboard brought the focus here.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyRowHeight();
    // The first and last rows that clip touches (last < first when none).
    std::pair<int, int> rowsIn(const QRect& clip) const;
    void drawStandardHighlight(QPainter& painter, const QRect& row) const;
    bool isActiveAndFocused() const;

    bool m_menuShown = false;
    bool m_hovered = false;
    int m_clickedRow = -1;
    QPointer<QMenu> m_contextMenu;
    QList<HVXSortDescriptor> m_sortDescriptors;
    HVXThemeTableHeaderView* m_header = nullptr;
    HVXThemeItemDelegate* m_delegate;
    HVXThemeTableCornerView* m_cornerView;
    HVXHarmovexiaScrollers m_scrollers;
    HVXThemedView m_themedView;
};
