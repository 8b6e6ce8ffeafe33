#pragma once
/*
 * HVXHighlightEdgeColor: the colour of the one-point edges beside a selected row, taken from the
 * highlight image's pixel (0, 0): white 0.51 when that pixel is grey (red, green and blue equal),
 * else blue (0.2, 0.518, 0.773). The pixel is read once per image (keyed by QImage::cacheKey(),
 * so every copy of a theme's cached image shares it); pixelReads() counts the reads. A null image
 * has no edge colour (invalid). Main thread only.
 */
#include <QColor>
#include <QImage>

namespace HVXHighlightEdgeColor {

QColor forImage(const QImage& image);
int pixelReads();

}  // namespace HVXHighlightEdgeColor
