#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <QDir>
#include <QFile>

#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagDataImage.h"
#include "tags/HVXTagFLAC.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {
using Edit = std::function<void(TagLib::FLAC::File&)>;
void editWithTagLib(const QString& path, const Edit& edit) {
    TagLib::FLAC::File file(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(file.isValid());
    edit(file);
    ASSERT_TRUE(file.save());
}

QRgb centre(const QImage& image) { return image.pixel(4, 4) & 0xffffff; }
}  // namespace

class HVXTagFLACTest : public HVXTagBackEndTest<HVXTagFLAC> {
protected:
    HVXTagFLACTest() : HVXTagBackEndTest(HVXFixtureFormat::Flac16, "song.flac") {}
};

TEST_F(HVXTagFLACTest, XiphFieldsWithID3Fallback) {
    editWithTagLib(m_path, [](TagLib::FLAC::File& file) {
        TagLib::Ogg::XiphComment* xiph = file.xiphComment(true);
        xiph->addField("BPM", "128.6");
        xiph->addField("INITIALKEY", "8A");
        xiph->addField("INITIALKEY", "9A", false);
        xiph->addField("DATE", "1999");
    });
    auto tag = open();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->tempo(), 128);
    EXPECT_EQ(tag->initialKey(), QStringLiteral("8A 9A"));
    EXPECT_EQ(tag->year(), 1999);
    EXPECT_EQ(tag->energyLevel(), 0);
    EXPECT_FALSE(tag->hasID3v2Tag());
    EXPECT_FALSE(tag->hasSeratoMetadata());

    tag->setTempo(0);
    tag->setYear(0);
    tag->setEnergyLevel(7);
    tag->setTitle("Title");
    tag->setComment("Comment");
    tag->setHvxKey(HVXTagKey::keyWithKey("8A", 3));
    ASSERT_TRUE(tag->save(nullptr));
    TagLib::FLAC::File file(QFile::encodeName(m_path).constData(), false);
    const auto fields = file.xiphComment()->fieldListMap();
    EXPECT_FALSE(fields.contains("BPM"));
    EXPECT_FALSE(fields.contains("DATE"));
    EXPECT_EQ(fields["ENERGYLEVEL"].toString(), TagLib::String("7"));
    EXPECT_EQ(fields["COMMENT"].toString(), TagLib::String("Comment"));
    EXPECT_TRUE(fields["KEY"].toString().to8Bit().back() == '\n');

    auto reopened = open();
    EXPECT_EQ(reopened->tempo(), 0);  // no BPM and no ID3 tag
    EXPECT_EQ(reopened->year(), 0);
    EXPECT_EQ(reopened->title(), QStringLiteral("Title"));
    EXPECT_EQ(reopened->comment(), QStringLiteral("Comment"));
    ASSERT_TRUE(reopened->hvxKey());
    EXPECT_TRUE(reopened->hvxKey()->isEqual(*HVXTagKey::keyWithKey("8A", 3)));
    ASSERT_EQ(reopened->allComments().size(), 1);
}

TEST_F(HVXTagFLACTest, SeratoMarkersField) {
    auto tag = open();
    tag->setSeratoCuePoints(HVXMakeCuePointList(
        {HVXTagCuePoint(12.3456, "A"), HVXTagCuePoint(20, "B"), HVXTagCuePoint(30, "C")}));
    EXPECT_TRUE(tag->hasSeratoMetadata());
    const HVXTagCuePointList cues = tag->seratoCuePoints();
    ASSERT_EQ(cues->size(), 3);
    EXPECT_DOUBLE_EQ(cues->at(0).time(), 12.346);
    EXPECT_EQ(cues->at(2).name(), QStringLiteral("C"));
    tag->setSeratoCuePoints(HVXMakeCuePointList({}));
    EXPECT_FALSE(tag->hasSeratoMetadata());
}

TEST_F(HVXTagFLACTest, PictureBackupAndRestore) {
    editWithTagLib(m_path, [](TagLib::FLAC::File& file) {
        for (QRgb colour : {0xff0000u, 0x0000ffu}) {
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/jpeg");
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            const QByteArray data = HVXTestSolidImageData(colour, "JPG");
            picture->setData(TagLib::ByteVector(data.constData(), uint(data.size())));
            file.addPicture(picture);
        }
    });
    auto tag = open();
    EXPECT_GT(centre(tag->originalImage()) & 0xff, 0xf0u);  // the last picture, blue
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0x00ff00));
    QList<HVXTagImage> images = tag->allImages();
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[1].type, 0);
    EXPECT_EQ(images[2].type, 3);
    EXPECT_TRUE(HVXTagDataImage(tag->allImageData()[1]).isOriginalImage());
    EXPECT_EQ(centre(tag->customizedImage()), 0x00ff00u);

    // A second custom cover replaces the first, never the backed-up original.
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0xffff00));
    ASSERT_TRUE(tag->save(nullptr));
    tag = open();
    EXPECT_EQ(centre(tag->customizedImage()), 0xffff00u);
    tag->restoreOriginalImage();
    images = tag->allImages();
    ASSERT_EQ(images.size(), 2);
    EXPECT_GT(centre(images[0].image) >> 16, 0xf0u);
    EXPECT_GT(centre(images[1].image) & 0xff, 0xf0u);
    EXPECT_EQ(images[1].type, 3);
    EXPECT_FALSE(tag->hasCustomizedImage());
}

TEST_F(HVXTagFLACTest, FailedSaveKeepsEditsAndFile) {
    const QByteArray before = HVXTestReadFile(m_path);
    auto tag = open();
    tag->setTitle("Kept");
    tag->setAllImages({{HVXTestSolidImage(0xff0000), std::nullopt}});
    HVXTestExpectFailedSave(*tag, m_path, before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_TRUE(tag->save(nullptr));
    auto reopened = open();
    EXPECT_EQ(reopened->title(), QStringLiteral("Kept"));
    ASSERT_EQ(reopened->allImages().size(), 1);
    EXPECT_EQ(reopened->allImages()[0].type, 3);

    auto readOnly = HVXTag::tagAtPath(m_path, true);
    readOnly->setTitle("Never");
    EXPECT_FALSE(readOnly->save(nullptr));
}
