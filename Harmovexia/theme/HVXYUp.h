#pragma once
/*
 * HVXYUp: the one conversion between y-up geometry (larger y is higher, as the drawing rules of
 * unflipped views are written) and Qt's y-down widget coordinates.
 *
 * Both systems share the x axis and the numeric range of bounds; a y-up y measured from the
 * bottom edge becomes the same distance from the top. Every function works both ways (applying
 * it twice gives the input back). Where the rules meet the screen:
 * - a rectangle "at the minimum-y edge" in y-up lies along the bottom edge of the view;
 * - an upward chevron or gradient in y-up points or runs toward the top of the view;
 * - an offset (dx, dy) in y-up moves by (dx, -dy) on screen.
 */
#include <QPointF>
#include <QRectF>

namespace HVXYUp {

QRectF rect(const QRectF& bounds, const QRectF& rect);
QPointF point(const QRectF& bounds, const QPointF& point);
QPointF offset(const QPointF& offset);

}  // namespace HVXYUp
