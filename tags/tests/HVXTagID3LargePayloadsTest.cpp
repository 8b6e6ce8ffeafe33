// Pictures, objects and private data past 64 KB are read and saved from their place in the file:
// whatever a save changes, TagLib reading the file on its own finds every payload the save kept
// byte for byte, and the audio after the tag as it was.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTagFileStream.h"
#include "tags/HVXTagID3.h"
#include "tests/support/HVXTestSupport.h"

namespace {

QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) byte = char(generator.generate());
    return bytes;
}

QByteArray bytesOf(const TagLib::ByteVector& bytes) {
    return QByteArray(bytes.data(), bytes.size());
}

// What TagLib alone reads of the file: its pictures, the object "Big", its private data, its
// tempo, and the audio behind the tag.
struct Payloads {
    QList<QByteArray> pictures;
    QByteArray object;
    QByteArray privateData;
    QString tempo;
    QByteArray audio;

    bool operator==(const Payloads&) const = default;
};

Payloads readByTagLib(const QString& path) {
    Payloads read;
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag) return read;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            read.pictures.append(bytesOf(picture->picture()));
        } else if (auto* object =
                       dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame)) {
            if (object->description() == "Big") read.object = bytesOf(object->object());
        } else if (auto* data = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame)) {
            read.privateData = bytesOf(data->data());
        } else if (frame->frameID() == "TBPM") {
            read.tempo = QString::fromStdString(frame->toString().to8Bit(true));
        }
    }
    read.audio = HVXTestAfterLeadingTag(HVXTestReadFile(path));
    return read;
}

// What the tag layer reads of the file, as Payloads.
Payloads readByTag(HVXTagID3& tag, const QString& path) {
    return {tag.allImageData(), tag.hvxTagPropertyData("Big"), readByTagLib(path).privateData,
            tag.tempo() > 0 ? QString::number(tag.tempo()) : QString(),
            HVXTestAfterLeadingTag(HVXTestReadFile(path))};
}

// The payloads, made once, when first asked for.
const QByteArray& pictureBytes() {
    static const QByteArray made = QByteArray("\xff\xd8\xff\xe0", 4) + noise((256 << 10) + 3, 1);
    return made;
}
const QByteArray& objectBytes() {
    static const QByteArray made = noise(100'000, 2);
    return made;
}
const QByteArray& privateBytes() {
    static const QByteArray made = noise(70'000, 3);
    return made;
}

// A tag of this version whose picture has this description, with 100 bytes of padding.
QByteArray taggedFile(int version, const QByteArray& description) {
    const QByteArray frames =
        HVXTestID3Frame(version, "TIT2", HVXTestLatin1Text("Title")) +
        HVXTestID3Frame(
            version, "APIC",
            QByteArray("\0image/jpeg\0\x03", 13) + description + '\0' + pictureBytes()) +
        HVXTestID3Frame(version, "GEOB",
                        QByteArray("\0application/octet-stream\0name\0Big\0", 35) + objectBytes()) +
        HVXTestID3Frame(version, "PRIV", QByteArray("owner\0", 6) + privateBytes());
    return HVXTestID3Tag(version, frames, 100) + HVXTestUntaggedMP3();
}

struct Edit {
    const char* name;
    std::function<void(HVXTagID3&)> edit;
};

const Edit kEdits[] = {
    {"tempo", [](HVXTagID3& tag) { tag.setTempo(124); }},
    {"a comment past the padding",
     [](HVXTagID3& tag) { tag.setComment(QString(3000, QLatin1Char('c'))); }},
    {"the title, copied through a buffer",
     [](HVXTagID3& tag) {
         HVXTagFileStream::setCopiesThroughBuffer(true);
         tag.setTitle(QStringLiteral("Buffered"));
     }},
    {"the picture replaced",
     [](HVXTagID3& tag) { tag.replacePrimaryImage(HVXTestSolidImage(qRgb(9, 9, 9)), false); }},
    {"a custom picture, the file's kept behind it",
     [](HVXTagID3& tag) {
         tag.backupOriginalImageAndSetCustomImage(HVXTestSolidImage(qRgb(1, 2, 3)));
     }},
    {"the object rewritten",
     [](HVXTagID3& tag) { tag.setHvxTagPropertyData(noise(90'000, 4), "Big"); }},
    {"every picture removed", [](HVXTagID3& tag) { tag.setAllImages({}); }},
};

class HVXTagID3LargePayloadsTest : public HVXTemporaryFolderTest {
protected:
    void TearDown() override { HVXTagFileStream::setCopiesThroughBuffer(false); }
};

TEST_F(HVXTagID3LargePayloadsTest, EachSaveKeepsThePayloadsItDoesNotChange) {
    const struct {
        int version;
        QByteArray description;
    } files[] = {
        {3, "Front"},
        {4, "Front"},
        // Fields before the picture longer than a frame's first bytes: the frame is read whole.
        {4, QByteArray(5000, 'd')},
    };
    for (const auto& file : files) {
        for (const Edit& edit : kEdits) {
            SCOPED_TRACE(testing::Message()
                         << file.version << " " << file.description.size() << " " << edit.name);
            const QString path = this->path(QStringLiteral("covered.mp3"));
            HVXTestWriteFile(path, taggedFile(file.version, file.description));
            auto tag = HVXTagID3::tagAtPath(path);
            ASSERT_TRUE(tag);
            EXPECT_EQ(
                readByTag(*tag, path),
                (Payloads{
                    {pictureBytes()}, objectBytes(), privateBytes(), {}, HVXTestUntaggedMP3()}));

            edit.edit(*tag);
            const Payloads meant = readByTag(*tag, path);
            ASSERT_TRUE(tag->save(nullptr));
            EXPECT_EQ(readByTagLib(path), meant);
            HVXTagFileStream::setCopiesThroughBuffer(false);

            // The same tag saved again reads the payloads where the first save put them.
            tag->setTempo(99);
            Payloads again = meant;
            again.tempo = QStringLiteral("99");
            ASSERT_TRUE(tag->save(nullptr));
            EXPECT_EQ(readByTagLib(path), again);
            auto reread = HVXTagID3::tagAtPath(path, true);
            ASSERT_TRUE(reread);
            EXPECT_EQ(readByTag(*reread, path), again);
        }
    }
}

// A save that fails after writing its new tag leaves the tag as read: the next save writes the
// payloads as the file holds them.
TEST_F(HVXTagID3LargePayloadsTest, ASaveAfterAFailedOneWritesThePayloads) {
    const QString path = this->path(QStringLiteral("covered.mp3"));
    const QByteArray original = taggedFile(4, "Front");
    HVXTestWriteFile(path, original);
    auto tag = HVXTagID3::tagAtPath(path);
    ASSERT_TRUE(tag);
    tag->setComment(QString(3000, QLatin1Char('c')));
    HVXTestExpectFailedSave(*tag, path, original);

    tag->setTempo(128);
    ASSERT_TRUE(tag->save(nullptr));
    EXPECT_EQ(readByTagLib(path), (Payloads{{pictureBytes()},
                                            objectBytes(),
                                            privateBytes(),
                                            QStringLiteral("128"),
                                            HVXTestUntaggedMP3()}));
    EXPECT_EQ(tag->comment(), QString(3000, QLatin1Char('c')));
}

// A picture that cannot be read from the file when asked for (the file cut short behind the
// tag layer's back) is unknown: the save refuses, naming it, and writes nothing.
TEST_F(HVXTagID3LargePayloadsTest, APictureThatCouldNotBeReadIsNeverSaved) {
    const QString path = this->path(QStringLiteral("covered.mp3"));
    HVXTestWriteFile(path, taggedFile(4, "Front"));
    auto tag = HVXTagID3::tagAtPath(path);
    ASSERT_TRUE(tag);
    const qint64 cut = taggedFile(4, "Front").indexOf(pictureBytes()) + 100;
    ASSERT_TRUE(QFile::resize(path, cut));

    EXPECT_EQ(tag->allImageData(), QList<QByteArray>{QByteArray()});
    tag->setTempo(120);
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.localizedDescription().toStdString(),
              "The tag of “covered.mp3” was not saved: a picture or object in its tag could not "
              "be read from the file.");
    EXPECT_EQ(QFileInfo(path).size(), cut);
}

}  // namespace
