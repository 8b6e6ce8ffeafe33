#pragma once
// Image bytes of the tag table's tests: a small PNG, and a valid PNG whose header claims another
// size.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

inline QByteArray pngBytes(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

inline quint32 pngCrc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid 4 x 3 PNG whose header claims width × height pixels.
inline QByteArray pngClaiming(quint32 width, quint32 height) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data = pngBytes(image);
    constexpr int kHeaderChunk = 12;  // signature (8) and the IHDR length (4)
    qToBigEndian(width, data.data() + kHeaderChunk + 4);
    qToBigEndian(height, data.data() + kHeaderChunk + 8);
    qToBigEndian(pngCrc32(data.mid(kHeaderChunk, 4 + 13)), data.data() + kHeaderChunk + 4 + 13);
    return data;
}
