/*
 * Adds joined selection drawing, divider-free headers and a selection-preserving double click to
 * the themed table. Painting asks for each row's neighbours and leaves the shape to
 * HVXITunesTableRowView. The mouse handlers share the selection remembered at the start of a
 * gesture: a press records it, and a double click may put it back before the signal goes out.
 */
#include "HVXITunesTableView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "HVXITunesTableRowView.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"

HVXITunesTableView::HVXITunesTableView(QWidget* parent) : HVXThemeTableView(parent) {}

// The base class goes first, so hideHeaderDividers() walks the new model's columns. A null model
// leaves nothing to connect.
void HVXITunesTableView::setModel(QAbstractItemModel* newModel) {
    HVXThemeTableView::setModel(newModel);
    hideHeaderDividers();
    if (!newModel) return;
    // The header forgets its cells on these changes; the new ones are made here again.
    const auto hide = [this] { hideHeaderDividers(); };
    connect(newModel, &QAbstractItemModel::headerDataChanged, this, hide);
    connect(newModel, &QAbstractItemModel::modelReset, this, hide);
    connect(newModel, &QAbstractItemModel::columnsInserted, this, hide);
    connect(newModel, &QAbstractItemModel::columnsRemoved, this, hide);
}

QList<int> HVXITunesTableView::selectedRowNumbers() const {
    return selectionModel() ? selectionModel()->selectedRanges().rows() : QList<int>();
}

void HVXITunesTableView::highlightSelection(QPainter& painter, const QRect& clip) {
    if (!model()) return;
    const int rows = model()->rowCount(rootIndex());
    const auto [first, last] = rowsIn(clip);
    for (int row = first; row <= last; ++row) {
        const QRect rect = rectOfRow(row);
        if (!isRowSelected(row) || !rect.intersects(clip)) continue;
        // The bounds tests keep the first and last rows from asking about a neighbour that does
        // not exist; those ends stay rounded.
        HVXITunesTableRowView::drawSelection(painter, rect, row > 0 && isRowSelected(row - 1),
                                             row + 1 < rows && isRowSelected(row + 1));
    }
}

void HVXITunesTableView::rowsSelectionChanged(int first, int last) {
    HVXThemeTableView::rowsSelectionChanged(first, last);
    viewport()->update();
}

void HVXITunesTableView::mousePressEvent(QMouseEvent* event) {
    // The second press of a double click comes after the first click changed the selection.
    if (!m_sinceLastPress.isValid() ||
        m_sinceLastPress.elapsed() > QApplication::doubleClickInterval())
        m_selectionAtGestureStart = selectedRowNumbers();
    // Restarted at each press, so in a quick series of clicks the selection from before the first
    // one stays remembered.
    m_sinceLastPress.start();
    HVXThemeTableView::mousePressEvent(event);
}

void HVXITunesTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    HVXThemeTableView::mouseDoubleClickEvent(event);
    const int row = rowAt(event->position().toPoint().y());
    if (row < 0) return;
    // With rows 2 to 4 selected, the first click on row 3 may reduce the selection to 3; this
    // restores 2 to 4. It must precede the signal, whose receivers may read selectedRowNumbers().
    if (m_selectionAtGestureStart.contains(row)) selectRows(m_selectionAtGestureStart);
    emit rowDoubleClicked(row);
}

void HVXITunesTableView::hideHeaderDividers() {
    if (!model()) return;
    for (int column = 0; column < model()->columnCount(rootIndex()); ++column)
        themeHeader().headerCell(column).setDrawsDivider(false);
}

void HVXITunesTableView::selectRows(const QList<int>& rows) {
    if (selectionModel()) selectionModel()->setSelectedRanges(HVXRowRanges::fromRows(rows));
}
