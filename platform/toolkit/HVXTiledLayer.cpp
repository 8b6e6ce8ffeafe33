/*
 * Paints an image stretched over the layer's bounds by walking the grid of tiles under the exposed
 * rectangle. A paint widens that rectangle to device pixels, clips it to the bounds, and turns the
 * visible piece of each tile into a source rectangle by the image pixels per point of each axis.
 * Replacing the image only marks the layer for display; the new pixels show with a later paint.
 */
#include "HVXTiledLayer.h"

#include <QPainter>
#include <cmath>

namespace {

// rect widened outward to whole device pixels.
QRectF alignedToDevicePixels(const QRectF& rect, double scale) {
    const double left = std::floor(rect.left() * scale) / scale;
    const double top = std::floor(rect.top() * scale) / scale;
    const double right = std::ceil(rect.right() * scale) / scale;
    const double bottom = std::ceil(rect.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

std::unique_ptr<HVXTiledLayer> HVXTiledLayer::layerWithSize(const QSizeF& size) {
    auto layer = std::make_unique<HVXTiledLayer>();
    layer->setBounds(QRectF(QPointF(0.0, 0.0), size));
    return layer;
}

void HVXTiledLayer::setImage(const QImage& image) {
    m_image = image;
    setNeedsDisplay();
}

void HVXTiledLayer::drawInContext(QPainter& painter, const QRectF& dirty) {
    const QRectF& area = bounds();
    if (m_image.isNull() || area.isEmpty()) return;
    const double scale = drawingScale(painter);
    // The clip follows the widening, which could otherwise reach past the bounds and ask for
    // source pixels outside the image.
    const QRectF exposed = alignedToDevicePixels(dirty, scale) & area;
    const double imageXPerPoint = m_image.width() / area.width();
    const double imageYPerPoint = m_image.height() / area.height();
    const int firstColumn =
        static_cast<int>(std::floor((exposed.left() - area.left()) / kTileSize));
    // Exclusive end: in a layer starting at 0, an exposure from 12270 to 12310 gives columns 47
    // and 48, as ceil(12310 / 256) is 49.
    const int lastColumn = static_cast<int>(std::ceil((exposed.right() - area.left()) / kTileSize));
    const int firstRow = static_cast<int>(std::floor((exposed.top() - area.top()) / kTileSize));
    const int lastRow = static_cast<int>(std::ceil((exposed.bottom() - area.top()) / kTileSize));
    for (int row = firstRow; row < lastRow; ++row) {
        for (int column = firstColumn; column < lastColumn; ++column) {
            const QRectF tile(area.left() + column * kTileSize, area.top() + row * kTileSize,
                              kTileSize, kTileSize);
            const QRectF target = tile & exposed;
            // Also catches an exposure outside the bounds, whose intersection is empty.
            if (target.isEmpty()) continue;
            const QRectF source((target.left() - area.left()) * imageXPerPoint,
                                (target.top() - area.top()) * imageYPerPoint,
                                target.width() * imageXPerPoint, target.height() * imageYPerPoint);
            painter.drawImage(target, m_image, source);
        }
    }
}
