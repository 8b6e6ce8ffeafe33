/*
 * Scales each edge to device pixels, rounds it there and scales it back.
 */
#include "HVXPixelAlignment.h"

#include <cmath>

namespace HVXPixelAlignment {

QRectF aligned(const QRectF& rect, double scale, Edges edges) {
    auto toPixel = [scale](double value, double (*round)(double)) {
        return round(value * scale) / scale;
    };
    double (*down)(double) = std::round;
    double (*up)(double) = std::round;
    if (edges == Edges::Outward) {
        down = std::floor;
        up = std::ceil;
    } else if (edges == Edges::Inward) {
        down = std::ceil;
        up = std::floor;
    }
    // At scale 2 a left edge of 10.3 is 20.6 pixels: Nearest and Inward give 10.5, Outward 10.
    return QRectF(QPointF(toPixel(rect.left(), down), toPixel(rect.top(), down)),
                  QPointF(toPixel(rect.right(), up), toPixel(rect.bottom(), up)));
}

}  // namespace HVXPixelAlignment
