/*
 * Makes the widget the control view of its cell and takes the size hint and drawing from that
 * cell, reading the enabled state afresh at each paint.
 */
#include "HVXCellView.h"

HVXCellView::HVXCellView(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : QWidget(parent), m_cell(std::move(cell)) {
    m_cell->setControlView(this);
}

HVXCellView::~HVXCellView() = default;

QSize HVXCellView::sizeHint() const { return HVXCellSizeHint(*m_cell); }

void HVXCellView::paintEvent(QPaintEvent*) {
    HVXCellState state;
    state.enabled = isEnabled();
    HVXPaintCell(*m_cell, *this, state);
}
