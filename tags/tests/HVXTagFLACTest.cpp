/*
 * Checks what the FLAC back end reads and writes by editing a file at m_path through an HVXTag and
 * saving it. The file is the fixture's audio, that audio changed by TagLib, or a stream built byte
 * by byte here, and must be in place before open(). Results are read back by reopening, by TagLib,
 * by walking the metadata blocks or by FFmpeg. The Serato test stays in memory and does not save.
 */
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <QDir>
#include <QFile>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagDataImage.h"
#include "tags/HVXTagFLAC.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {
using Edit = std::function<void(TagLib::FLAC::File&)>;
// The TagLib file is closed on return, so the back end can then open the path with the edit on
// disk. A failed ASSERT leaves this function alone: the calling test goes on.
void editWithTagLib(const QString& path, const Edit& edit) {
    TagLib::FLAC::File file(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(file.isValid());
    edit(file);
    ASSERT_TRUE(file.save());
}

// The mask drops the alpha in QRgb's top byte: opaque red 0xffff0000 becomes 0xff0000.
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
        // addField replaces earlier values of the field by default; false keeps "8A", and the two
        // values are expected back joined by a space.
        xiph->addField("INITIALKEY", "9A", false);
        xiph->addField("DATE", "1999");
    });
    auto tag = open();
    ASSERT_TRUE(tag);
    // The fraction is cut off, not rounded: 128.6 would round to 129.
    EXPECT_EQ(tag->tempo(), 128);
    EXPECT_EQ(tag->initialKey(), QStringLiteral("8A 9A"));
    EXPECT_EQ(tag->year(), 1999);
    EXPECT_EQ(tag->energyLevel(), 0);
    EXPECT_FALSE(tag->hasID3v2Tag());
    EXPECT_FALSE(tag->hasSeratoMetadata());

    // Zero means no value: after the save both fields must be gone from the file, not stored as
    // "0".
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
    // The time is kept to the millisecond, so 12.3456 reads back as 12.346 even without a save. An
    // empty list takes the metadata away altogether.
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
            // No delete is needed: addPicture hands the picture over to the file.
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/jpeg");
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            const QByteArray data = HVXTestSolidImageData(colour, "JPG");
            picture->setData(TagLib::ByteVector(data.constData(), uint(data.size())));
            file.addPicture(picture);
        }
    });
    auto tag = open();
    // Both pictures are front covers, and the later one counts as the original. JPEG changes
    // colours slightly, hence a threshold for the blue channel rather than 0xff.
    EXPECT_GT(centre(tag->originalImage()) & 0xff, 0xf0u);  // the last picture, blue
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0x00ff00));
    QList<HVXTagImage> images = tag->allImages();
    ASSERT_EQ(images.size(), 3);
    // The red picture stays at index 0. The blue one is kept at index 1 but gives up the front
    // cover type 3 for 0, and the green cover takes type 3 at index 2.
    EXPECT_EQ(images[1].type, 0);
    EXPECT_EQ(images[2].type, 3);
    EXPECT_TRUE(HVXTagDataImage(tag->allImageData()[1]).isOriginalImage());
    EXPECT_EQ(centre(tag->customizedImage()), 0x00ff00u);

    // A second custom cover replaces the first, never the backed-up original.
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0xffff00));
    ASSERT_TRUE(tag->save(nullptr));
    // Reopening makes the restore work from what the file holds, not from memory. It must drop the
    // yellow cover and give blue its type 3 back.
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
    // Hidden files are counted too, so a temporary copy left by the failed save would show.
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

namespace {
// A FLAC stream of a stream information block, the blocks given (type, body) and one frame's
// bytes.
QByteArray flacStream(const QList<std::pair<int, QByteArray>>& blocks) {
    QByteArray bytes = "fLaC";
    const QByteArray info =
        QByteArray::fromHex("1000100000000e0000100ac442f000000000") + QByteArray(16, '\0');
    QList<std::pair<int, QByteArray>> all = {{0, info}};
    all += blocks;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto& [type, body] = all[i];
        const quint32 size = quint32(body.size());
        // The top bit marks the last metadata block. With no blocks given, the information block
        // itself gets it.
        bytes += char(type | (i + 1 == all.size() ? 0x80 : 0));
        // The size takes three bytes, high byte first: 34 is written 00 00 22. The middle byte is
        // a QByteArray because adding two chars would give an int, not a sequence.
        bytes += char(size >> 16) + QByteArray(1, char(size >> 8)) + char(size);
        bytes += body;
    }
    return bytes + QByteArray::fromHex("fff8c90800") + QByteArray(20, '\0');
}

// Lengths here are little-endian, unlike the size in a block's header: "TITLE=One" follows 09 00
// 00 00. The vendor text comes first, then the number of fields, then the fields.
QByteArray commentBody(const QList<QByteArray>& fields) {
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char(value >> (8 * i));
        return bytes;
    };
    QByteArray bytes = le32(6) + "vendor" + le32(quint32(fields.size()));
    for (const QByteArray& field : fields) bytes += le32(quint32(field.size())) + field;
    return bytes;
}

// The types of the metadata blocks of a stream made by flacStream (no ID3v2 tag before it).
QList<int> blockTypes(const QByteArray& bytes) {
    QList<int> types;
    // Starts behind the four bytes "fLaC" and steps over each header and body. The type is added
    // before the last-block bit is tested, so the last block is listed too; a header cut short
    // ends the walk.
    for (qsizetype at = 4; at + 4 <= bytes.size();) {
        types.append(bytes[at] & 0x7f);
        const qsizetype size =
            (quint8(bytes[at + 1]) << 16) | (quint8(bytes[at + 2]) << 8) | quint8(bytes[at + 3]);
        if (bytes[at] & 0x80) break;
        at += 4 + size;
    }
    return types;
}
}  // namespace

TEST_F(HVXTagFLACTest, BlocksKeepTheirPlacesAndNoEmptyCommentBlockIsAdded) {
    const QByteArray application = "test" + QByteArray("payload");
    const QByteArray padding(200, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        std::function<void(HVXTag&)> edit;
        QList<int> types;  // after the save; empty: the file stays byte for byte
    } rows[] = {
        {"comment before an application block, no change",
         flacStream({{4, commentBody({"TITLE=One", "tool=x\0y"})}, {2, application}, {1, padding}}),
         [](HVXTag&) {},
         {}},
        {"comment before an application block, title edit",
         flacStream({{4, commentBody({"TITLE=One"})}, {2, application}, {1, padding}}),
         [](HVXTag& tag) { tag.setTitle("Two"); },
         {0, 4, 2, 1}},
        {"no comment block, no change",
         flacStream({{2, application}, {1, padding}}),
         [](HVXTag&) {},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(m_path, row.bytes);
        auto tag = open();
        ASSERT_TRUE(tag);
        row.edit(*tag);
        ASSERT_TRUE(tag->save(nullptr));
        const QByteArray after = HVXTestReadFile(m_path);
        // An empty list means that no byte may change, which also rules out an added comment
        // block. Otherwise the order must match the input, with the comment block (4) still ahead
        // of the application block (2).
        if (row.types.isEmpty()) {
            EXPECT_EQ(after.toHex(' '), row.bytes.toHex(' '));
        } else {
            EXPECT_EQ(blockTypes(after), row.types);
            EXPECT_EQ(open()->title(), "Two");
        }
    }
}

TEST_F(HVXTagFLACTest, AnID3v2TagInFrontThatCannotBeWrittenBackIsLeftAsItIs) {
    const QByteArray title = HVXTestID3Frame(3, "TIT2", HVXTestLatin1Text("Song"));
    // qCompress puts the uncompressed length, here 11 + 1 + 400 = 412, big-endian before the zlib
    // data, which is the layout of a compressed ID3v2.3 frame. The flags need an explicit length
    // because their first byte is zero.
    const QByteArray compressed = HVXTestID3Frame(
        3, "PRIV", qCompress(QByteArray("com.example") + '\0' + QByteArray(400, 'a')),
        QByteArray("\x00\x80", 2));
    const struct {
        const char* name;
        QByteArray tag;
        const char* reason;
    } rows[] = {
        {"compressed frame", HVXTestID3Tag(3, title + compressed, 16), "compressed frame"},
        {"bytes that are no frame", HVXTestID3Tag(3, title + "\x01garbage!!", 4), "not a frame"},
    };
    const QString original = path("original.flac");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(original, row.tag + audioFile());
        HVXTestWriteFile(m_path, row.tag + audioFile());
        testing::internal::CaptureStderr();
        auto tag = open();
        ASSERT_TRUE(tag);
        HVXTestSetKeyAndTempo(*tag);
        HVXError error;
        EXPECT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("leaving the ID3v2 tag"), std::string::npos) << log;
        EXPECT_NE(log.find(row.reason), std::string::npos) << log;
        // The ID3v2 tag must match byte for byte, so the key and tempo FFmpeg reports below come
        // from the FLAC metadata behind it.
        EXPECT_EQ(HVXTestLeadingTag(HVXTestReadFile(m_path)), row.tag);
        const QVariantMap tags = HVXTestFFmpegTags({m_path}, folder()).value(0);
        EXPECT_EQ(tags.value("bpm"), "124");
        EXPECT_EQ(tags.value("initialkey"), "8A");
        EXPECT_EQ(HVXTestDecodedAudio(m_path), HVXTestDecodedAudio(original));
    }
}
