#pragma once
/*
 * HVXPixelAlignment: rectangles aligned to the device pixels of a display with a given device
 * pixel ratio: every edge to the nearest pixel, or outward (the smallest pixel rectangle holding
 * it), or inward (the largest pixel rectangle inside it).
 */
#include <QRectF>

namespace HVXPixelAlignment {

enum class Edges { Nearest, Outward, Inward };

QRectF aligned(const QRectF& rect, double scale, Edges edges);

}  // namespace HVXPixelAlignment
