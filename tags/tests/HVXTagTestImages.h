#pragma once
// Pictures for the artwork tests, built in memory.
#include <QByteArray>
#include <QImage>

// A w×h colour gradient; seed tells pictures apart.
QImage HVXTestImage(int width, int height, int seed = 0);
// The image encoded by Qt's writer ("png", "jpg").
QByteArray HVXTestEncodedImage(const QImage& image, const char* format);

// The TIFF block of a camera: big-endian, IFD0 with Make "Canon", Orientation 6 and the Exif
// pointer, an Exif IFD with an exposure time and LensMake "Canon EF" stored behind it.
QByteArray HVXTestCameraTiff();
// Offset of the Exif pointer's value in that block.
constexpr int kHVXTestCameraExifPointerValueOffset = 8 + 2 + 2 * 12 + 8;
// A JPEG of HVXTestImage(16, 12) with the camera's block in an APP1 segment right after SOI.
QByteArray HVXTestCameraJpeg();
// The APP1 segment of that JPEG: marker, length, "Exif\0\0", block.
QByteArray HVXTestJpegExifSegment(const QByteArray& tiff);
