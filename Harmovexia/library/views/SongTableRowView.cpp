/*
 * Paints the part of a table row that lies behind one cell and keeps the row's state for it. The
 * cells, the row's selected state and that of the row above are set first; draw() then fills the
 * background and top line and, for a selected row, the selection over them. Colours are worked out
 * at each call, so a change of look or focus shows at the next repaint.
 */
#include "SongTableRowView.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXColors.h"
#include "SongTableCellView.h"

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

// Cells are written even when the state is unchanged, since setCells() may have replaced them. The
// cast gives null for a null entry, so columns without a cell are skipped.
void SongTableRowView::setSelected(bool selected) {
    m_selected = selected;
    for (HVXCell* cell : m_cells)
        if (auto* selectable = dynamic_cast<SelectableCellView*>(cell))
            selectable->setSelected(selected);
}

bool SongTableRowView::isFocused() const {
    // The pointer is a QPointer and turns null when the table is destroyed.
    if (!m_tableView) return true;
    return QGuiApplication::applicationState() == Qt::ApplicationActive && m_tableView->hasFocus();
}

QColor SongTableRowView::separatorColor() const {
    const bool dark = HVXAppearance::usingDarkMode();
    // With rows 3 and 4 selected, only row 4's line takes this colour; the lines above rows 3 and
    // 5 keep the ordinary one.
    if (m_selected && m_previousRowSelected)
        return dark ? HVXColors::darkTextClickedColor() : QColor(Qt::white);
    return dark ? HVXColors::darkDividerColor() : HVXColors::lineColor();
}

QColor SongTableRowView::selectionColor() const {
    if (HVXAppearance::usingDarkMode())
        return isFocused() ? HVXColors::darkHighlightColor() : HVXColors::darkShadowColor();
    return isFocused() ? withAlpha(HVXColors::blue(), 0.1)
                       : withAlpha(HVXColors::lightGrayColor(), 0.2);
}

void SongTableRowView::drawBackgroundInRect(QPainter& painter, const QRect& slice) const {
    painter.fillRect(slice,
                     HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white));
    painter.fillRect(QRect(slice.left(), slice.top(), slice.width(), 1), separatorColor());
}

void SongTableRowView::drawSelectionInRect(QPainter& painter, const QRect& slice) const {
    // A slice from y 40 to 59 has its line at 40 and its selection from 41 to 59.
    painter.fillRect(slice.adjusted(0, 1, 0, 0), selectionColor());
}

void SongTableRowView::draw(QPainter& painter, const QRect& slice) const {
    drawBackgroundInRect(painter, slice);
    if (m_selected) drawSelectionInRect(painter, slice);
}
