/*
 * Widens a button's size hint by its padding and keeps its dimming in step with the enabled state,
 * applied at construction and again on each EnabledChange.
 */
#include "PaddedButton.h"

#include <QEvent>
#include <cmath>

#include "HVXDisabledDimming.h"

PaddedButton::PaddedButton(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : HVXCellButton(std::move(cell), parent) {
    HVXDimWhileDisabled(*this);
}

void PaddedButton::setPadding(const QSizeF& padding) {
    m_padding = padding;
    updateGeometry();
    update();
}

QSize PaddedButton::sizeHint() const {
    const QSize inherited = HVXCellButton::sizeHint();
    // Rounds up after doubling: a padding width of 2.3 adds ceil(4.6) = 5 pixels.
    return {inherited.width() + int(std::ceil(2 * m_padding.width())),
            inherited.height() + int(std::ceil(2 * m_padding.height()))};
}

void PaddedButton::changeEvent(QEvent* event) {
    HVXCellButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) HVXDimWhileDisabled(*this);
}
