#pragma once
// The PNG bytes of an image, as the back ends store new pictures; a null array when the image is
// null or the encoder fails.
#include <QByteArray>
#include <QImage>

QByteArray HVXTagPNGData(const QImage& image);
