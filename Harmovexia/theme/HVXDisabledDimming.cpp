#include "HVXDisabledDimming.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace {

constexpr double kDisabledOpacity = 0.5;

}  // namespace

void HVXDimWhileDisabled(QWidget& widget) {
    if (widget.isEnabled()) {
        widget.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect;
    effect->setOpacity(kDisabledOpacity);
    widget.setGraphicsEffect(effect);
}
