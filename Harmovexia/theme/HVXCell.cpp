/*
 * Links host widgets to their cells for painting and sizing, and mixes colours for them.
 */
#include "HVXCell.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

void HVXPaintCell(const HVXCell& cell, QWidget& widget, const HVXCellState& state) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    cell.drawWithFrame(painter, widget.rect(), state);
}

// Rounds up so that fractional content still fits: 40.2 by 18 asks for 41 by 18.
QSize HVXCellSizeHint(const HVXCell& cell) {
    const QSizeF size = cell.cellSize();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QColor HVXBlendColor(const QColor& color, double fraction, const QColor& target) {
    // NaN has to be caught here, since std::clamp would let it through.
    if (!color.isValid() || !target.isValid() || std::isnan(fraction)) return {};
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Both ends are brought to RGB first, so colours held in another model such as HSV mix by the
    // same channels.
    const QColor from = color.toRgb();
    const QColor to = target.toRgb();
    const auto mix = [f](float a, float b) { return float(a * (1.0 - f) + b * f); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}
