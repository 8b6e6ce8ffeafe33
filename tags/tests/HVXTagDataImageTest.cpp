/*
 * Tests the mark that HVXTagDataImage keeps as the lens make in a picture's EXIF data. A picture's
 * bytes go in, a mark is set or cleared, and imageData is compared with the input byte by byte
 * around the EXIF block and pixel by pixel after decoding. Camera pictures already have such a
 * block, plain PNG and JPEG pictures get a new one, and bytes that cannot take one must come back
 * unchanged. The helpers read JPEG and PNG structures by themselves, so the class is not checked
 * against its own parser.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <functional>

#include "HVXTagTestImages.h"
#include "tags/HVXTagDataImage.h"

namespace {
const QString kOriginal = HVXTagDataImage::originalLensMakeString();
const QString kCustom = HVXTagDataImage::customizedLensMakeString();

QImage decode(const QByteArray& bytes) { return QImage::fromData(bytes); }

// Asks Qt for the orientation stored in the picture, which shows whether other EXIF entries still
// work after a mark was written.
QImageIOHandler::Transformations transformationOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).transformation();
}

// Bitwise CRC-32 of PNG chunks, independent of the table the code uses.
quint32 referenceCrc(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        // The cast to uchar matters where char is signed: byte 0x80 would otherwise extend to
        // 0xFFFFFF80 and spoil the upper bits.
        crc ^= uchar(byte);
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    // Four bytes must exist from the given position on. The casts keep bytes above 0x7F from being
    // sign-extended.
    return quint32(uchar(bytes[at])) << 24 | uchar(bytes[at + 1]) << 16 |
           uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
}

// The marked bytes equal the input with one block inserted or replaced: same prefix, same tail.
void expectOnlyOneBlockChanged(const QByteArray& input, const QByteArray& output,
                               qsizetype blockStart, qsizetype oldBlockSize) {
    // With an old block size of 0 the whole rest of the input must follow, which is the insertion
    // case. The new block may have any size.
    EXPECT_EQ(output.left(blockStart), input.left(blockStart));
    EXPECT_TRUE(output.endsWith(input.mid(blockStart + oldBlockSize)));
}
}  // namespace

TEST(HVXTagDataImage, MarksACameraJpegInItsExifBlockOnly) {
    const QByteArray camera = HVXTestCameraJpeg();
    const QByteArray cameraTiff = HVXTestCameraTiff();
    const qsizetype segmentSize = HVXTestJpegExifSegment(cameraTiff).size();
    HVXTagDataImage image(camera);
    EXPECT_EQ(image.lensMake(), "Canon EF");
    EXPECT_FALSE(image.isOriginalImage());
    EXPECT_FALSE(image.isCustomImage());

    // Clearing a mark that is not set must leave the camera's own lens make alone, so not one byte
    // changes.
    image.setIsOriginalImage(false);
    EXPECT_EQ(image.imageData(), camera);

    image.setIsCustomImage(true);
    EXPECT_EQ(image.lensMake(), kCustom);
    EXPECT_TRUE(image.isCustomImage());
    EXPECT_FALSE(image.isOriginalImage());
    const QByteArray custom = image.imageData();
    // A JPEG segment's length field counts itself but not the two marker bytes before it, hence
    // the added 2. The segment starts at 2, right after the start-of-image marker.
    const qsizetype newSegmentSize = (uchar(custom[4]) << 8 | uchar(custom[5])) + 2;
    expectOnlyOneBlockChanged(camera, custom, 2, segmentSize);
    EXPECT_EQ(custom.size() - newSegmentSize, camera.size() - segmentSize);
    // The old block stays as it was, but for the pointer to the new Exif IFD behind it.
    QByteArray oldPart = custom.mid(2 + 10, cameraTiff.size());
    // The TIFF data begins at 12: 2 bytes of start marker, then 10 for the segment marker, its
    // length and the Exif identifier. Putting the old pointer back makes the rest comparable as a
    // whole.
    oldPart.replace(kHVXTestCameraExifPointerValueOffset, 4,
                    cameraTiff.mid(kHVXTestCameraExifPointerValueOffset, 4));
    EXPECT_EQ(oldPart, cameraTiff);
    EXPECT_EQ(transformationOf(custom), QImageIOHandler::TransformationRotate90);
    // Equal pixels show that the picture data was carried over and not encoded again.
    EXPECT_EQ(decode(custom), decode(camera));

    // The original mark replaces the custom one; setting a mark twice changes no byte.
    image.setIsOriginalImage(true);
    EXPECT_EQ(image.lensMake(), kOriginal);
    EXPECT_FALSE(image.isCustomImage());
    const QByteArray original = image.imageData();
    image.setIsOriginalImage(true);
    EXPECT_EQ(image.imageData(), original);

    image.setIsOriginalImage(false);
    // Clearing a set mark leaves no lens make; the camera's earlier text does not return.
    EXPECT_TRUE(image.lensMake().isNull());
    EXPECT_EQ(decode(image.imageData()), decode(camera));

    // Marking back and forth reuses the block's tail instead of growing it.
    const qsizetype settled = image.imageData().size();
    // Each round ends with the lens make cleared, the same state in which the size was taken.
    for (int round = 0; round < 5; ++round) {
        image.setIsCustomImage(true);
        image.setIsOriginalImage(true);
        image.setLensMake(QString());
    }
    EXPECT_EQ(image.imageData().size(), settled);
    EXPECT_EQ(transformationOf(image.imageData()), QImageIOHandler::TransformationRotate90);
}

TEST(HVXTagDataImage, CreatesAndClearsTheBlockOfPicturesWithoutExif) {
    for (const char* format : {"png", "jpg"}) {
        SCOPED_TRACE(format);
        const QByteArray plain = HVXTestEncodedImage(HVXTestImage(20, 10, 3), format);
        ASSERT_FALSE(plain.isEmpty());
        HVXTagDataImage image(plain);
        EXPECT_TRUE(image.lensMake().isNull());
        image.setIsCustomImage(false);
        EXPECT_EQ(image.imageData(), plain);

        image.setIsCustomImage(true);
        const QByteArray marked = image.imageData();
        EXPECT_TRUE(image.isCustomImage());
        EXPECT_EQ(decode(marked), decode(plain));
        // New blocks go after the PNG's IHDR chunk, after the JPEG's JFIF segment.
        const qsizetype at =
            QByteArray(format) == "png" ? 33 : 4 + (uchar(plain[4]) << 8 | uchar(plain[5]));
        // 33 is the 8-byte PNG signature plus an IHDR chunk of 25 bytes: length, type, 13 data
        // bytes and checksum. In the JPEG the first segment's length sits at 4 and counts from
        // there, so a length of 16 puts the new block at 20.
        expectOnlyOneBlockChanged(plain, marked, at, 0);
        if (QByteArray(format) == "png") {
            EXPECT_EQ(marked.mid(at + 4, 4), "eXIf");
            // A PNG chunk is length, type, data and checksum. The checksum covers type and data
            // but not the length, so it starts 4 bytes in and spans 4 + length bytes.
            const quint32 length = bigEndian32(marked, at);
            EXPECT_EQ(bigEndian32(marked, at + 8 + length),
                      referenceCrc(marked.mid(at + 4, 4 + length)));
        } else {
            EXPECT_EQ(marked.mid(at, 2), "\xFF\xE1");
        }

        image.setIsOriginalImage(true);
        EXPECT_EQ(image.lensMake(), kOriginal);
        image.setIsOriginalImage(false);
        EXPECT_TRUE(image.lensMake().isNull());
        EXPECT_EQ(decode(image.imageData()), decode(plain));
    }
}

TEST(HVXTagDataImage, BytesWithoutAWritableBlockStayUnchanged) {
    const QByteArray camera = HVXTestCameraJpeg();
    const auto cameraWith = [&](const std::function<void(QByteArray&)>& change) {
        QByteArray tiff = HVXTestCameraTiff();
        change(tiff);
        QByteArray jpeg = camera;
        // The changes keep the TIFF size, so the new segment takes exactly the place of the old
        // one.
        jpeg.replace(2, HVXTestJpegExifSegment(HVXTestCameraTiff()).size(),
                     HVXTestJpegExifSegment(tiff));
        return jpeg;
    };
    const auto put32 = [](QByteArray& bytes, int at, quint32 value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
    };
    const QByteArray png = HVXTestEncodedImage(HVXTestImage(8, 8), "png");
    // A cut at 40 leaves 7 bytes of the PNG's second chunk, less than its length and type. The
    // offset 56 + 2 + 12 + 8 points at the value field of the second Exif entry, after the entry
    // count and one 12-byte entry. A count of 0xFFFF would need 786420 bytes of entries.
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a picture at all")},
        {"bmp", HVXTestEncodedImage(HVXTestImage(8, 8), "bmp")},
        {"jpeg cut in its header", camera.left(40)},
        {"png cut in a chunk", png.left(40)},
        {"IFD0 past the block", cameraWith([&](QByteArray& t) { put32(t, 4, 0x7FFFFFF0); })},
        {"Exif IFD past the block",
         cameraWith([&](QByteArray& t) { put32(t, kHVXTestCameraExifPointerValueOffset, 1000); })},
        {"lens make past the block",
         cameraWith([&](QByteArray& t) { put32(t, 56 + 2 + 12 + 8, 0xFFFFFFF0); })},
        {"huge entry count", cameraWith([&](QByteArray& t) {
             t[56] = '\xFF';
             t[57] = '\xFF';
         })},
        {"no byte order", cameraWith([&](QByteArray& t) { t[0] = 'X'; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTagDataImage image(row.bytes);
        EXPECT_TRUE(image.lensMake().isNull());
        EXPECT_FALSE(image.isOriginalImage());
        EXPECT_FALSE(image.isCustomImage());
        image.setIsCustomImage(true);
        image.setIsOriginalImage(true);
        EXPECT_EQ(image.imageData(), row.bytes);
    }
}

TEST(HVXTagDataImage, FlippedBytesNeverReadOutOfBounds) {
    // Both pictures are marked first, so the altered bytes hit an existing EXIF block and not just
    // the picture data.
    HVXTagDataImage camera(HVXTestCameraJpeg());
    camera.setIsCustomImage(true);
    HVXTagDataImage png(HVXTestEncodedImage(HVXTestImage(8, 8), "png"));
    png.setIsOriginalImage(true);
    for (const QByteArray& marked : {camera.imageData(), png.imageData()}) {
        const qsizetype span = qMin<qsizetype>(marked.size(), 400);
        for (qsizetype at = 0; at < span; ++at) {
            // The three masks change the lowest bit, the highest bit and all bits, so small steps,
            // large offsets and broken markers all occur.
            for (char flip : {'\x01', '\x80', '\xFF'}) {
                QByteArray bytes = marked;
                bytes[at] = char(bytes[at] ^ flip);
                HVXTagDataImage image(bytes);
                // Nothing is asserted: the calls only have to read, replace and clear the mark
                // without leaving the buffer.
                image.lensMake();
                image.setIsOriginalImage(!image.isOriginalImage());
                image.setIsCustomImage(true);
                image.setLensMake(QString());
            }
        }
    }
}
