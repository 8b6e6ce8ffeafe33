#include "HVX8Line.h"

#include <QPaintEvent>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

QRectF HVX8Line::lineRect(const QRectF& bounds) {
    // y-up: the minimum-y edge when horizontal, the maximum-x edge when vertical.
    const QRectF yUp = bounds.width() > bounds.height()
                           ? QRectF(bounds.left(), bounds.top(), bounds.width(), 1)
                           : QRectF(bounds.right() - 1, bounds.top(), 1, bounds.bottom());
    return HVXYUp::rect(bounds, yUp);
}

void HVX8Line::paintEvent(QPaintEvent* event) {
    const QRectF line = lineRect(rect()) & QRectF(event->rect());
    if (line.isEmpty()) return;
    QPainter painter(this);
    painter.fillRect(line, HVXAppearance::usingDarkMode() ? HVXColors::darkLineColor()
                                                          : HVXColors::lightLineColor());
}
