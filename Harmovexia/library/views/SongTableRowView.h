#pragma once
/*
 * SongTableRowView: the look of a row of the song tables, a painter the delegate calls for each
 * cell's slice of the row (the slice's top edge is the row's top edge).
 *
 * - Background: white, or dark2Color in the dark look, with a 1-point line along the row's top:
 *   white (dark: darkTextClickedColor) between two selected rows, else lineColor (dark:
 *   darkDividerColor).
 * - Selection: the slice less its top point, so the line stays visible above the selection, in
 *   blue at 0.1 (dark: darkHighlightColor) while the table is focused, else lightGrayColor at
 *   0.2 (dark: darkShadowColor). Focused: the application is active and the table has the
 *   focus; a row view without a table counts as focused.
 * - setSelected() writes the row's state into its cells that are SelectableCellViews.
 * Main thread only.
 */
#include <QList>
#include <QPointer>
#include <QRect>

class HVXCell;
class QAbstractItemView;
class QPainter;

class SongTableRowView {
public:
    QAbstractItemView* tableView() const { return m_tableView; }
    void setTableView(QAbstractItemView* tableView) { m_tableView = tableView; }
    qint64 tableViewRow() const { return m_tableViewRow; }
    void setTableViewRow(qint64 row) { m_tableViewRow = row; }
    // The row's cells, one for each column (null where a column has none).
    void setCells(const QList<HVXCell*>& cells) { m_cells = cells; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isPreviousRowSelected() const { return m_previousRowSelected; }
    void setPreviousRowSelected(bool selected) { m_previousRowSelected = selected; }

    bool isFocused() const;
    QColor separatorColor() const;
    QColor selectionColor() const;

    void drawBackgroundInRect(QPainter& painter, const QRect& slice) const;
    void drawSelectionInRect(QPainter& painter, const QRect& slice) const;
    // The background, then the selection when the row is selected.
    void draw(QPainter& painter, const QRect& slice) const;

private:
    QPointer<QAbstractItemView> m_tableView;
    qint64 m_tableViewRow = 0;
    QList<HVXCell*> m_cells;
    bool m_selected = false;
    bool m_previousRowSelected = false;
};
