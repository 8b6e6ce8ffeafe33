/*
 * Wraps a lazily made cell in a QAbstractButton: the title is stored in the cell, which also
 * decides the preferred size and does the painting, while the base class supplies the enabled and
 * pressed state.
 */
#include "HVXButton.h"

#include <QPainter>
#include <cmath>

HVXButton::HVXButton(QWidget* parent) : QAbstractButton(parent) {}

HVXButton::~HVXButton() = default;

HVXButtonCell& HVXButton::cell() const {
    if (!m_cell) m_cell = cellClass();
    return *m_cell;
}

void HVXButton::setTitle(const QString& title) {
    cell().setTitle(title);
    setText(title);
    updateGeometry();
    update();
}

HVXButtonCellState HVXButton::cellState() const { return {isEnabled(), isDown()}; }

QSize HVXButton::sizeHint() const {
    // Rounded up so that a fractional title still fits: 50.2 by 20 gives 51 by 20.
    const QSizeF size = cell().cellSize();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

std::unique_ptr<HVXButtonCell> HVXButton::cellClass() const {
    return std::make_unique<HVXButtonCell>();
}

void HVXButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    cell().drawWithFrame(painter, QRectF(rect()), cellState());
}
