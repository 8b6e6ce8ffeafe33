#include "PaddedButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <cmath>

namespace {

constexpr double kDisabledOpacity = 0.5;

}  // namespace

PaddedButton::PaddedButton(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : HVXCellButton(std::move(cell), parent) {
    updateOpacity();
}

void PaddedButton::setPadding(const QSizeF& padding) {
    m_padding = padding;
    updateGeometry();
    update();
}

QSize PaddedButton::sizeHint() const {
    const QSize inherited = HVXCellButton::sizeHint();
    return {inherited.width() + int(std::ceil(2 * m_padding.width())),
            inherited.height() + int(std::ceil(2 * m_padding.height()))};
}

void PaddedButton::changeEvent(QEvent* event) {
    HVXCellButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) updateOpacity();
}

void PaddedButton::updateOpacity() {
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(kDisabledOpacity);
    setGraphicsEffect(effect);
}
