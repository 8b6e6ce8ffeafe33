/*
 * Decides from focus and a window attribute whether a control gets a ring, then strokes it with
 * the painter it is handed.
 */
#include "HVXFocusRing.h"

#include <QPainter>
#include <QWidget>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

namespace HVXFocusRing {

bool isShown(const QWidget& control) {
    return control.hasFocus() && control.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor color() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkBlueColor();
}

void draw(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(), kWidth));
    // A stroke is centred on its path, so moving the path in by half the width (1 of 2 points)
    // keeps the whole ring within rect.
    const double half = kWidth / 2.0;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

void drawIfShown(const QWidget& control, QPainter& painter, double radius) {
    if (isShown(control)) draw(painter, QRectF(control.rect()), radius);
}

}  // namespace HVXFocusRing
