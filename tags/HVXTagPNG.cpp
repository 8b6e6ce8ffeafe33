/*
 * Encodes the image through an in-memory buffer, so a failed write discards any bytes already
 * produced.
 */
#include "HVXTagPNG.h"

#include <QBuffer>
#include <QImageWriter>

QByteArray HVXTagPNGData(const QImage& image) {
    if (image.isNull()) {
        return QByteArray();
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? data : QByteArray();
}
