/*
 * Swaps the widget's graphics effect according to its enabled state; the widget owns the effect
 * and deletes the one being replaced.
 */
#include "HVXDisabledDimming.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

void HVXDimWhileDisabled(QWidget& widget, double disabledOpacity) {
    if (widget.isEnabled()) {
        widget.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect;
    effect->setOpacity(disabledOpacity);
    widget.setGraphicsEffect(effect);
}
