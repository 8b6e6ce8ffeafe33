/*
 * Cuts a band out of an artwork and scales it into a small transparent strip of fixed size. The
 * band is laid out in y-up coordinates and converted to the image's own before it is drawn.
 */
#include "HVXArtworkStripImage.h"

#include <QPainter>

#include "Harmovexia/theme/HVXYUp.h"

namespace {

constexpr double kStripWidth = 130.0;
constexpr double kStripHeight = 30.0;
constexpr double kBandOffsetBelowMiddle = 15.0;

}  // namespace

QImage HVXArtworkStripImage(const QImage& artwork) {
    QImage strip(int(kStripWidth), int(kStripHeight), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and a null artwork returns the strip just as it is
    // filled here.
    strip.fill(Qt::transparent);
    if (artwork.isNull()) return strip;
    const double width = artwork.width();
    const double height = artwork.height();
    // The band is placed in the artwork's unflipped (y-up) coordinates.
    const QRectF bandUp(0.0, height / 2.0 - kBandOffsetBelowMiddle, width,
                        width * kStripHeight / kStripWidth);
    // For a 260 by 260 artwork the band is 60 high and runs from 115 to 175 above the bottom edge,
    // which is 85 to 145 below the top.
    const QRectF source = HVXYUp::rect(QRectF(0.0, 0.0, width, height), bandUp);
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0.0, 0.0, kStripWidth, kStripHeight), artwork, source);
    return strip;
}
