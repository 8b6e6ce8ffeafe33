/*
 * Turns a standard bar's part rectangle into the themed one and then into a rounded path, without
 * state; rectForPart() comes first, its result feeds outline(), and an empty result means there is
 * nothing to draw.
 */
#include "HVXScrollerGeometry.h"

#include <algorithm>
#include <cmath>

namespace HVXScrollerGeometry {

namespace {

bool hasNaN(const QRectF& rect) {
    return std::isnan(rect.x()) || std::isnan(rect.y()) || std::isnan(rect.width()) ||
           std::isnan(rect.height());
}

// Halves go up for negative values too: -2.5 becomes -2, where std::round would give -3.
double roundToPoint(double value) { return std::floor(value + 0.5); }

}  // namespace

QRectF rectForPart(Part part, const QRectF& inherited, const QRectF& bounds,
                   Qt::Orientation orientation, double widthDifference, double knobProportion) {
    if (hasNaN(inherited)) return {};
    // A proportion of 1 means the content fits: there is nothing to scroll, so no knob.
    if (part == Part::Knob && (knobProportion == 0.0 || knobProportion >= 1.0)) return {};
    if (part == Part::Other) return inherited;
    QRectF rect = inherited;
    const double grow = std::max(0.0, widthDifference);
    double across = 5.0;
    const double along = part == Part::Knob ? 2.0 : 4.0;
    if (widthDifference < 0) across += widthDifference * 0.5;
    // A vertical bar 20 wide with a standard width of 14 has W = 6: 14 grows to 20, is centred at
    // the left edge and inset to 5..15. With W = -4 each side is inset by 3.
    if (orientation == Qt::Vertical) {
        rect.setWidth(rect.width() + grow);
        rect.moveLeft(bounds.x() + (bounds.width() - rect.width()) * 0.5);
        rect.adjust(across, along, -across, -along);
    } else {
        rect.setHeight(rect.height() + grow);
        rect.moveTop(bounds.y() + (bounds.height() - rect.height()) * 0.5);
        rect.adjust(along, across, -along, -across);
    }
    rect.moveTo(roundToPoint(rect.x()), roundToPoint(rect.y()));
    return rect;
}

QPainterPath outline(const QRectF& rect, Qt::Orientation orientation) {
    // Also catches the negative sizes that the insets leave on a very small bar.
    if (rect.isEmpty()) return {};
    QRectF shape = rect;
    if (orientation == Qt::Horizontal) shape.adjust(0.0, 2.0, 0.0, 1.0);
    // The half-point inset centres a 1-wide line on whole pixels. A 10 by 50 knob becomes 9 by 49
    // with radius 4.5.
    shape.adjust(0.5, 0.5, -0.5, -0.5);
    if (shape.width() <= 0 || shape.height() <= 0) return {};
    const double radius = float(std::min(shape.width(), shape.height()) * 0.5);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    return path;
}

}  // namespace HVXScrollerGeometry
