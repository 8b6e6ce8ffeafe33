#pragma once
/*
 * HVXScrollerGeometry: the knob and slot rectangles of the themed scrollers, and their rounded
 * outlines, as plain functions a test drives without widgets. Linux has only the always-shown
 * scroller style, so only its insets apply.
 *
 * rectForPart(): from the rectangle a standard-width bar gives the part (inherited), the bar's
 * bounds, its orientation, the width difference W (this bar's width minus the standard one) and
 * the knob proportion: a NaN inherited rectangle gives an empty one; a knob of proportion 0 is
 * empty, and so is one of proportion 1 (the content fits, nothing scrolls); the size across grows
 * by max(0, W); it is centred across the bounds, inset across by 5 (plus W / 2 when W is negative)
 * and along by 2 (knob) or 4 (slot), its origin rounded to whole points. Other parts are returned
 * as inherited.
 *
 * outline(): the knob or slot outline for that rectangle: a horizontal bar's rectangle moves 2
 * down and loses 1 of height, then everything is inset 0.5 and rounded by half the smaller side.
 */
#include <QPainterPath>
#include <QRectF>

namespace HVXScrollerGeometry {

enum class Part { Knob, Slot, Other };

QRectF rectForPart(Part part, const QRectF& inherited, const QRectF& bounds,
                   Qt::Orientation orientation, double widthDifference, double knobProportion);
QPainterPath outline(const QRectF& rect, Qt::Orientation orientation);

}  // namespace HVXScrollerGeometry
