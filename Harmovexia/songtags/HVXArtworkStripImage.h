#pragma once
/*
 * HVXArtworkStripImage: the 130 by 30 strip that table rows and the tag editor show of a song's
 * artwork: a band across the middle of the artwork, as wide as the artwork and 30/130 of its
 * width high, starting 15 points below the middle when measured from the bottom, scaled to fill
 * the strip. A null artwork gives a blank strip.
 */
#include <QImage>

QImage HVXArtworkStripImage(const QImage& artwork);
