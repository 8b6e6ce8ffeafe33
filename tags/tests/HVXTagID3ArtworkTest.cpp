/*
 * Checks how the pictures embedded in an MP3 are replaced, backed up, restored and listed by
 * HVXTagID3. Each test starts from an untagged MP3 at m_path, may get picture frames straight from
 * TagLib through addPictures, and is then edited through a tag opened after them. saveAndRead
 * saves that tag, then reads the APIC frames back with TagLib and their marks with
 * HVXTagDataImage, so the checks see what reached the file. Edits build on each other: unless the
 * file is written anew, a later open() starts from the pictures the previous save left.
 */
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFile>

#include "HVXTagTestFiles.h"
#include "HVXTagTestImages.h"
#include "tags/HVXTagDataImage.h"
#include "tags/HVXTagID3.h"
#include "tests/support/HVXTestSupport.h"

using TagLib::ID3v2::AttachedPictureFrame;

namespace {
const QByteArray kPNGSignature("\x89PNG\r\n\x1a\n");

// Compares pixels in one common format, as a decoded PNG or JPEG may come in another QImage format
// than the image it was made from. Two null images would compare equal, so a null first one fails:
// a picture that did not decode cannot pass.
bool sameImage(const QImage& a, const QImage& b) {
    return !a.isNull() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

struct Picture {
    QByteArray bytes;
    int type = 0;
    const char* mimeType = "image/png";
};

// What a picture frame holds, as read back.
struct Stored {
    QString mimeType;
    int type;
    QByteArray bytes;
    // Both marks are read from the picture's bytes, not from its frame, so a picture kept byte for
    // byte keeps them.
    bool original;
    bool custom;
};

class HVXTagID3ArtworkTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_path = path("song.mp3");
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
    }

    void addPictures(const QList<Picture>& pictures) {
        TagLib::MPEG::File file(QFile::encodeName(m_path).constData(), false);
        for (const Picture& picture : pictures) {
            auto* frame = new AttachedPictureFrame();
            frame->setMimeType(picture.mimeType);
            frame->setType(AttachedPictureFrame::Type(picture.type));
            frame->setDescription("cover");
            frame->setPicture(TagLib::ByteVector(picture.bytes.constData(), picture.bytes.size()));
            // The file starts without a tag, so true has TagLib create one; the tag then owns the
            // frame and deletes it.
            file.ID3v2Tag(true)->addFrame(frame);
        }
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }

    std::shared_ptr<HVXTagID3> open() { return HVXTagID3::tagAtPath(m_path); }

    // Saves and reads the picture frames back with TagLib.
    QList<Stored> saveAndRead(HVXTagID3& tag) {
        // An EXPECT, as the fatal ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(tag.save(nullptr));
        QList<Stored> stored;
        TagLib::MPEG::File file(QFile::encodeName(m_path).constData(), false);
        if (!file.ID3v2Tag()) {
            return stored;
        }
        for (auto* frame : file.ID3v2Tag()->frameList("APIC")) {
            auto* picture = dynamic_cast<AttachedPictureFrame*>(frame);
            // Copied out, because TagLib's frames are gone once file goes out of scope.
            const QByteArray bytes(picture->picture().data(), picture->picture().size());
            const HVXTagDataImage marks(bytes);
            stored.append({QString::fromStdString(picture->mimeType().to8Bit()),
                           int(picture->type()), bytes, marks.isOriginalImage(),
                           marks.isCustomImage()});
        }
        return stored;
    }

    QString m_path;
};
}  // namespace

TEST_F(HVXTagID3ArtworkTest, ReplaceOriginalImageWritesPNGIntoTheFirstPicture) {
    const QImage image = HVXTestImage(8, 6, 1);
    auto tag = open();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->supportsImages());
    EXPECT_FALSE(tag->hasImages());
    EXPECT_TRUE(tag->allImages().isEmpty());
    EXPECT_TRUE(tag->originalImage().isNull());
    EXPECT_TRUE(tag->replaceOriginalImage(image));
    auto stored = saveAndRead(*tag);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].mimeType, "image/png");
    EXPECT_EQ(stored[0].type, 0);
    EXPECT_TRUE(stored[0].bytes.startsWith(kPNGSignature));
    EXPECT_FALSE(stored[0].original || stored[0].custom);

    // A JPEG front cover becomes a PNG front cover.
    HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
    addPictures({{HVXTestEncodedImage(HVXTestImage(8, 6, 2), "jpg"), 3, "image/jpeg"}});
    tag = open();
    EXPECT_TRUE(tag->replaceOriginalImage(image));
    stored = saveAndRead(*tag);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].mimeType, "image/png");
    EXPECT_EQ(stored[0].type, 3);
    EXPECT_TRUE(sameImage(QImage::fromData(stored[0].bytes), image));

    // A custom picture blocks it.
    tag = open();
    // The custom picture takes the place of the PNG cover, so one picture remains and no original;
    // replaceOriginalImage then returns false and leaves the custom pixels alone.
    ASSERT_TRUE(tag->replacePrimaryImage(image, true));
    EXPECT_FALSE(tag->replaceOriginalImage(HVXTestImage(4, 4)));
    stored = saveAndRead(*tag);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].custom);
    EXPECT_TRUE(sameImage(tag->customizedImage(), image));
    EXPECT_TRUE(tag->originalImage().isNull());

    // A null image removes the picture, which the open tag shows before any save.
    EXPECT_TRUE(tag->replacePrimaryImage(QImage(), false));
    EXPECT_FALSE(tag->hasImages());
}

TEST_F(HVXTagID3ArtworkTest, BackupAndRestoreKeepTheFilesOwnCover) {
    const QByteArray p1 = HVXTestEncodedImage(HVXTestImage(8, 6, 1), "jpg");
    const QByteArray p2 = HVXTestEncodedImage(HVXTestImage(8, 6, 2), "png");
    addPictures({{p1, 3, "image/jpeg"}, {p2, 4}});
    const QImage custom = HVXTestImage(5, 5, 3);
    auto tag = open();
    ASSERT_TRUE(tag);
    // Nothing is marked yet, so the first picture counts as the original.
    EXPECT_TRUE(sameImage(tag->originalImage(), QImage::fromData(p1)));
    tag->backupOriginalImageAndSetCustomImage(custom);
    EXPECT_TRUE(sameImage(tag->customizedImage(), custom));
    EXPECT_TRUE(sameImage(tag->primaryImage(), custom));
    EXPECT_TRUE(sameImage(tag->originalImage(), QImage::fromData(p1)));
    auto stored = saveAndRead(*tag);
    // Two pictures become three: the custom one in front, p1 marked as the original, p2 untouched.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_TRUE(stored[0].custom);
    EXPECT_EQ(stored[0].mimeType, "image/png");
    EXPECT_TRUE(stored[1].original);
    EXPECT_EQ(stored[1].mimeType, "image/jpeg");
    // The moved cover keeps its type, and its pixels: only its EXIF block changed.
    EXPECT_EQ(stored[1].type, 3);
    EXPECT_EQ(QImage::fromData(stored[1].bytes), QImage::fromData(p1));
    EXPECT_EQ(stored[2].bytes, p2);
    EXPECT_EQ(stored[2].type, 4);

    // A second backup replaces only the custom picture.
    tag = open();
    const QImage second = HVXTestImage(7, 7, 4);
    tag->backupOriginalImageAndSetCustomImage(second);
    const auto again = saveAndRead(*tag);
    // Still three pictures: the backed-up cover is not marked or encoded again, and the first
    // custom picture is not taken for an original.
    ASSERT_EQ(again.size(), 3);
    EXPECT_TRUE(again[0].custom);
    EXPECT_TRUE(sameImage(QImage::fromData(again[0].bytes), second));
    EXPECT_EQ(again[1].bytes, stored[1].bytes);
    EXPECT_EQ(again[2].bytes, p2);

    tag = open();
    tag->restoreOriginalImage();
    const auto restored = saveAndRead(*tag);
    ASSERT_EQ(restored.size(), 2);
    EXPECT_TRUE(restored[0].original);
    // Compared with the backed-up bytes, not p1: the restored cover keeps its mark. Only the
    // custom picture went, which leaves two of three.
    EXPECT_EQ(restored[0].bytes, stored[1].bytes);
    EXPECT_EQ(restored[0].type, 3);
    EXPECT_EQ(restored[1].bytes, p2);
    EXPECT_TRUE(tag->customizedImage().isNull());
    EXPECT_TRUE(sameImage(tag->primaryImage(), QImage::fromData(p1)));
}

TEST_F(HVXTagID3ArtworkTest, RestoreWithoutAnOriginal) {
    const QByteArray a = HVXTestEncodedImage(HVXTestImage(4, 4, 1), "png");
    const QByteArray b = HVXTestEncodedImage(HVXTestImage(4, 4, 2), "png");
    HVXTagDataImage customImage(b);
    // The mark goes into the picture data, so imageData() below gives bytes that read as custom
    // once stored.
    customImage.setIsCustomImage(true);
    const struct {
        const char* name;
        QList<Picture> pictures;
        QList<QByteArray> expected;
    } rows[] = {
        {"unmarked pictures keep their order", {{b}, {a}}, {b, a}},
        {"a custom picture alone leaves none", {{customImage.imageData()}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(m_path, HVXTestUntaggedMP3());
        addPictures(row.pictures);
        auto tag = open();
        tag->restoreOriginalImage();
        QList<QByteArray> bytes;
        for (const Stored& stored : saveAndRead(*tag)) {
            bytes.append(stored.bytes);
        }
        EXPECT_EQ(bytes, row.expected);
    }
}

TEST_F(HVXTagID3ArtworkTest, SetAllImagesKeepsTheirTypesAndListsSkipBrokenPictures) {
    const QByteArray png = HVXTestEncodedImage(HVXTestImage(6, 6, 1), "png");
    // Only the last of the four decodes: 40 bytes of PNG hold the 8-byte signature, the 25-byte
    // header chunk and 7 bytes more, so no pixels. allImageData() counts all four, allImages()
    // just the one.
    addPictures({{png.left(40), 3}, {QByteArray(), 0}, {"no picture", 5}, {png, 6}});
    auto tag = open();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->hasImages());
    EXPECT_EQ(tag->allImageData().size(), 4);
    const auto images = tag->allImages();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].type, 6);
    EXPECT_TRUE(sameImage(images[0].image, QImage::fromData(png)));

    // This replaces the whole list, broken pictures included. The null image is dropped, so four
    // entries give three frames, and the one without a type is stored as type 3, beside the first,
    // which has it too.
    tag->setAllImages({{HVXTestImage(3, 3, 1), 3},
                       {HVXTestImage(3, 3, 2), 4},
                       {HVXTestImage(3, 3, 3), std::nullopt},
                       {QImage(), 7}});
    const auto stored = saveAndRead(*tag);
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].mimeType, "image/png");
        EXPECT_TRUE(sameImage(QImage::fromData(stored[i].bytes), HVXTestImage(3, 3, i + 1)));
    }
    EXPECT_EQ(stored[0].type, 3);
    EXPECT_EQ(stored[1].type, 4);
    EXPECT_EQ(stored[2].type, 3);
}
