/*
 * Lets a view draw its items with a few painter cells, one object serving all the rows of a
 * column. The cell therefore holds the values of whichever index was loaded last, and paint(),
 * sizeHint() and helpEvent() each call takeValues() before using it. cellForIndex() picks the
 * cell, and cellState() supplies the selection for drawing.
 */
#include "HVXThemeItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/arraycontroller/HVXRowSelectionModel.h"

HVXThemeItemDelegate::HVXThemeItemDelegate(QAbstractItemView& view)
    : QStyledItemDelegate(&view), m_view(view), m_defaultCell(std::make_unique<HVXThemeCell>()) {
    adopt(*m_defaultCell);
}

HVXThemeItemDelegate::~HVXThemeItemDelegate() = default;

// The cell must not be null. It is adopted before the move, which empties the pointer. A cell
// already set for the column is destroyed, so references from cellForIndex() must not be kept
// across this call.
void HVXThemeItemDelegate::setColumnCell(int column, std::unique_ptr<HVXThemeCell> cell) {
    adopt(*cell);
    m_columnCells[column] = std::move(cell);
    m_view.viewport()->update();
}

void HVXThemeItemDelegate::setDefaultCell(std::unique_ptr<HVXThemeCell> cell) {
    adopt(*cell);
    m_defaultCell = std::move(cell);
    m_view.viewport()->update();
}

HVXThemeCell& HVXThemeItemDelegate::cellForIndex(const QModelIndex& index) const {
    // find() leaves the map alone; operator[] would add a null cell for a column without one.
    const auto found = m_columnCells.find(index.column());
    return found != m_columnCells.end() ? *found->second : *m_defaultCell;
}

HVXCellState HVXThemeItemDelegate::cellState(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    HVXCellState state;
    state.enabled = option.state.testFlag(QStyle::State_Enabled);
    // A themed table's rows are looked up in its selection model; Qt does not mark them.
    state.highlighted = HVXRowSelectionModel::isIndexSelected(m_view.selectionModel(), index);
    return state;
}

void HVXThemeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    HVXThemeCell& cell = cellForIndex(index);
    cell.takeValues(index);
    painter->save();
    // Keeps a cell from painting over its neighbours; restore() then removes the clip.
    painter->setClipRect(option.rect);
    cell.drawWithFrame(*painter, option.rect, cellState(option, index));
    painter->restore();
}

QSize HVXThemeItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    HVXThemeCell& cell = cellForIndex(index);
    cell.takeValues(index);
    return HVXCellSizeHint(cell);
}

bool HVXThemeItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    HVXThemeCell& cell = cellForIndex(index);
    cell.takeValues(index);
    const QRectF expansion = cell.expansionFrame(option.rect);
    if (expansion.isNull()) {
        QToolTip::hideText();
        return true;
    }
    // The rectangle is in viewport coordinates, and Qt hides the tip once the pointer leaves it.
    // toAlignedRect() rounds outwards, so no part of the expansion frame is cut off.
    QToolTip::showText(event->globalPos(), cell.stringValue(), view->viewport(),
                       expansion.toAlignedRect());
    return true;
}

QWidget* HVXThemeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The base class may return no editor.
    if (editor) cellForIndex(index).setUpFieldEditor(*editor);
    return editor;
}

// With the view as control view, drawsInTable() is true and the text uses the table's title
// rectangle.
void HVXThemeItemDelegate::adopt(HVXThemeCell& cell) const { cell.setControlView(&m_view); }
