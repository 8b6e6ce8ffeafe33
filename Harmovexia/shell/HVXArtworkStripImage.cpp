#include "HVXArtworkStripImage.h"

#include <QPainter>

namespace {

constexpr double kStripWidth = 130.0;
constexpr double kStripHeight = 30.0;
constexpr double kBandOffsetBelowMiddle = 15.0;

}  // namespace

QImage HVXArtworkStripImage(const QImage& artwork) {
    QImage strip(int(kStripWidth), int(kStripHeight), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    if (artwork.isNull()) return strip;
    const double width = artwork.width();
    const double height = artwork.height();
    const double bandHeight = width * kStripHeight / kStripWidth;
    // The band's bottom edge lies 15 points below the middle counted from the bottom; images
    // count rows from the top.
    const double bottomUp = height / 2.0 - kBandOffsetBelowMiddle;
    const QRectF source(0.0, height - bottomUp - bandHeight, width, bandHeight);
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0.0, 0.0, kStripWidth, kStripHeight), artwork, source);
    return strip;
}
