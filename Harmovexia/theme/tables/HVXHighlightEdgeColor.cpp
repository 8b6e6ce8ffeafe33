/*
 * Picks one of two fixed edge colours from an image's top-left pixel and remembers the choice by
 * cache key.
 */
#include "HVXHighlightEdgeColor.h"

#include <QHash>

namespace {

const QColor kGreyEdge = QColor::fromRgbF(0.51, 0.51, 0.51);
const QColor kBlueEdge = QColor::fromRgbF(0.2, 0.518, 0.773);

int gPixelReads = 0;

QColor readEdgeColor(const QImage& image) {
    ++gPixelReads;
    const QColor pixel = image.pixelColor(0, 0);
    // Equality is exact: (130, 130, 130) is grey, (130, 130, 131) already gives the blue edge.
    const bool grey = pixel.red() == pixel.green() && pixel.green() == pixel.blue();
    return grey ? kGreyEdge : kBlueEdge;
}

}  // namespace

QColor HVXHighlightEdgeColor::forImage(const QImage& image) {
    if (image.isNull()) return {};
    static QHash<qint64, QColor> cache;
    // Altering an image changes its key, so it is read again.
    const auto found = cache.constFind(image.cacheKey());
    if (found != cache.constEnd()) return *found;
    return *cache.insert(image.cacheKey(), readEdgeColor(image));
}

int HVXHighlightEdgeColor::pixelReads() { return gPixelReads; }
