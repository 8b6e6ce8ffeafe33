/*
 * Builds test pictures and a small camera TIFF block by hand, so that the offsets in it are known
 * exactly. The block can be wrapped in an Exif segment and put into a JPEG made by Qt.
 */
#include "HVXTagTestImages.h"

#include <QBuffer>
#include <QImageWriter>

namespace {
void appendBigEndian(QByteArray& bytes, quint32 value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(char(value >> shift));
    }
}

// A value shorter than four bytes sits at the front of its field, with zeros behind: orientation 6
// is written as 00 06 00 00.
void appendEntry(QByteArray& bytes, quint16 tag, quint16 type, quint32 count, quint32 value,
                 int valueSize = 4) {
    appendBigEndian(bytes, tag, 2);
    appendBigEndian(bytes, type, 2);
    appendBigEndian(bytes, count, 4);
    appendBigEndian(bytes, value, valueSize);
    bytes.append(QByteArray(4 - valueSize, '\0'));
}
}  // namespace

QImage HVXTestImage(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb((x * 16 + seed * 40) % 256, (y * 16) % 256, seed * 60 % 256));
        }
    }
    return image;
}

QByteArray HVXTestEncodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QByteArray HVXTestCameraTiff() {
    // Layout: header 0-7, IFD0 8-49, "Canon\0" 50-55, Exif IFD 56-85, exposure 86-93,
    // "Canon EF\0" 94-102.
    QByteArray tiff("MM\0*", 4);
    appendBigEndian(tiff, 8, 4);
    appendBigEndian(tiff, 3, 2);
    // Count 6 includes the closing zero of "Canon". Its offset is 8 + 2 + 3 * 12 + 4 = 50, so
    // another entry would shift this and the later offsets.
    appendEntry(tiff, 0x010F, 2, 6, 50);
    appendEntry(tiff, 0x0112, 3, 1, 6, 2);
    appendEntry(tiff, 0x8769, 4, 1, 56);
    appendBigEndian(tiff, 0, 4);
    tiff.append("Canon", 6);
    appendBigEndian(tiff, 2, 2);
    appendEntry(tiff, 0x829A, 5, 1, 86);
    appendEntry(tiff, 0xA433, 2, 9, 94);
    appendBigEndian(tiff, 0, 4);
    appendBigEndian(tiff, 1, 4);
    appendBigEndian(tiff, 250, 4);
    tiff.append("Canon EF", 9);
    return tiff;
}

QByteArray HVXTestJpegExifSegment(const QByteArray& tiff) {
    QByteArray segment("\xFF\xE1");
    // The length counts its own two bytes but not the marker: 2 + 6 + 103 = 111 for the camera
    // block.
    appendBigEndian(segment, quint32(2 + 6 + tiff.size()), 2);
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    return segment;
}

QByteArray HVXTestCameraJpeg() {
    QByteArray jpeg = HVXTestEncodedImage(HVXTestImage(16, 12), "jpg");
    jpeg.insert(2, HVXTestJpegExifSegment(HVXTestCameraTiff()));
    return jpeg;
}
