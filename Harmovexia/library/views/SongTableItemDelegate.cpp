/*
 * Paints the cells of a song table and answers presses on its rating cells and tool tip requests
 * on its path cells. One row view serves the whole table: painting a cell first reloads it for
 * that cell's row, draws the row's slice, then lets the base class draw the cell on top. Presses
 * and tool tips go through the cell that cellForIndex returns, which has to take the index's
 * values before it is asked for anything. Events for other columns go to the base class.
 */
#include "SongTableItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "SongPathTableCellView.h"
#include "SongRatingTableCellView.h"
#include "platform/arraycontroller/HVXRowSelectionModel.h"

SongTableItemDelegate::SongTableItemDelegate(QAbstractItemView& view)
    : HVXThemeItemDelegate(view), m_view(view) {
    // Without the table, the row view would count as focused and keep the focused selection
    // colours after the table loses the focus.
    m_rowView.setTableView(&view);
}

void SongTableItemDelegate::prepareRowView(const QModelIndex& index) const {
    const QItemSelectionModel* selection = m_view.selectionModel();
    const auto isSelected = [&](int row) {
        // For row 0 the row above is -1; the guard makes that count as not selected without
        // looking it up.
        return row >= 0 &&
               HVXRowSelectionModel::isIndexSelected(selection, index.siblingAtRow(row));
    };
    QList<HVXCell*> cells;
    const int columns = index.model()->columnCount(index.parent());
    for (int column = 0; column < columns; ++column)
        cells.append(&cellForIndex(index.siblingAtColumn(column)));
    // The cells must be in place before setSelected() below, which writes the state into the cells
    // the row view holds at that moment; in the other order the previous row's cells would get it.
    m_rowView.setCells(cells);
    m_rowView.setTableViewRow(index.row());
    m_rowView.setPreviousRowSelected(isSelected(index.row() - 1));
    m_rowView.setSelected(isSelected(index.row()));
}

void SongTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The slice is filled with an opaque background, so it has to be drawn before the cell, or it
    // would cover the cell's content.
    prepareRowView(index);
    m_rowView.draw(*painter, option.rect);
    HVXThemeItemDelegate::paint(painter, option, index);
}

bool SongTableItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    // The cast gives null for a column with another kind of cell, and its events then take the
    // base class's path.
    auto* rating = dynamic_cast<SongRatingTableCellView*>(&cellForIndex(index));
    if (!rating || event->type() != QEvent::MouseButtonPress)
        return HVXThemeItemDelegate::editorEvent(event, model, option, index);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton) return false;
    // The cell must hold this row's values before the press is tested against its dots.
    rating->takeValues(index);
    if (!rating->pressStar(option.rect, press->position())) return false;
    m_view.viewport()->update(option.rect);
    return true;
}

bool SongTableItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    auto* path = dynamic_cast<SongPathTableCellView*>(&cellForIndex(index));
    if (!path || event->type() != QEvent::ToolTip)
        return HVXThemeItemDelegate::helpEvent(event, view, option, index);
    path->takeValues(index);
    // option.rect is in viewport coordinates, so the viewport is the widget passed; Qt hides the
    // tip once the mouse leaves that rectangle.
    QToolTip::showText(event->globalPos(), path->toolTip(), view->viewport(), option.rect);
    return true;
}
