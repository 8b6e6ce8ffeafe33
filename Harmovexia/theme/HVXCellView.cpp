/*
 * Hosts a cell in a plain widget, which takes its size hint from the cell and paints through it.
 */
#include "HVXCellView.h"

#include <QPainter>
#include <cmath>

HVXCellView::HVXCellView(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : QWidget(parent), m_cell(std::move(cell)) {
    m_cell->setControlView(this);
}

HVXCellView::~HVXCellView() = default;

QSize HVXCellView::sizeHint() const {
    const QSizeF size = m_cell->cellSize();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void HVXCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only enabled comes from the widget; the cell otherwise sees the defaults: not pressed, Off
    // and tag 0.
    HVXCellState state;
    state.enabled = isEnabled();
    m_cell->drawWithFrame(painter, rect(), state);
}
