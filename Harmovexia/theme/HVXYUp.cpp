/*
 * Mirrors y within bounds: with bounds from 0 to 100, a rectangle spanning y 10 to 30 starts at
 * 70.
 */
#include "HVXYUp.h"

namespace HVXYUp {

QRectF rect(const QRectF& bounds, const QRectF& rect) {
    return {rect.x(), bounds.top() + bounds.bottom() - rect.bottom(), rect.width(), rect.height()};
}

QPointF point(const QRectF& bounds, const QPointF& point) {
    return {point.x(), bounds.top() + bounds.bottom() - point.y()};
}

QPointF offset(const QPointF& offset) { return {offset.x(), -offset.y()}; }

}  // namespace HVXYUp
