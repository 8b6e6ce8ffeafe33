// A save rewrites only the ID3v2 frames that changed: the others keep their bytes (a text's closing
// NUL, a big-endian UTF-16 text, flags, frames TagLib does not write in version 2.3) and the tag
// keeps its version, and an unsynchronised version 2.4 tag its unsynchronisation.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QtEndian>
#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "tags/HVXTagID3.h"
#include "tags/HVXTagID3FrameKeeping.h"
#include "tests/support/HVXTestSupport.h"

namespace {

struct RawFrame {
    const char* id;
    QByteArray flags;
    QByteArray data;
};

QByteArray syncSafe(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 7) bytes[i] = char(value & 0x7f);
    return bytes;
}

quint32 fromSyncSafe(const char* bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 7) | (quint8(bytes[i]) & 0x7f);
    return value;
}

// A tag of this version holding the frames, with 100 bytes of padding.
QByteArray tagOf(int version, const QList<RawFrame>& frames) {
    QByteArray body;
    for (const RawFrame& frame : frames) {
        QByteArray size(4, '\0');
        if (version == 4) {
            size = syncSafe(quint32(frame.data.size()));
        } else {
            qToBigEndian(quint32(frame.data.size()), size.data());
        }
        body += QByteArray(frame.id) + size + frame.flags + frame.data;
    }
    body += QByteArray(100, '\0');
    return QByteArray("ID3") + char(version) + '\0' + '\0' + syncSafe(quint32(body.size())) + body;
}

// The frames of the tag at the start of file by id, each whole; "version" holds the version.
QMap<QByteArray, QByteArray> framesOf(const QByteArray& file) {
    QMap<QByteArray, QByteArray> frames;
    const int version = file[3];
    frames.insert("version", QByteArray(1, char(version)));
    const qsizetype end = 10 + fromSyncSafe(file.constData() + 6);
    for (qsizetype position = 10; position + 10 <= end && file[position] != '\0';) {
        const char* header = file.constData() + position;
        const quint32 frameSize =
            version == 4 ? fromSyncSafe(header + 4) : qFromBigEndian<quint32>(header + 4);
        frames.insert(QByteArray(header, 4), file.mid(position, 10 + frameSize));
        position += 10 + qsizetype(frameSize);
    }
    return frames;
}

QByteArray text(char encoding, const QByteArray& bytes) { return encoding + bytes; }

class HVXTagID3FrameKeepingTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagID3FrameKeepingTest, UnchangedFramesKeepTheirBytesAndTheTagItsVersion) {
    const QByteArray noFlags(2, '\0');
    const QByteArray bigEndianArtist = QByteArray("\xfe\xff\0A\0r\0t\0\0", 11);
    const struct {
        int version;
        QList<RawFrame> frames;
    } cases[] = {
        {3,
         {{"TIT2", noFlags, text(0, QByteArray("  Spaced Title\0", 15))},
          {"TPE1", noFlags, text(1, bigEndianArtist)},
          {"TALB", QByteArray("\x40\x00", 2), text(0, "Album")},
          {"TMOO", noFlags, text(0, QByteArray("Calm\0", 5))},
          {"TYER", noFlags, text(0, QByteArray("2001\0", 5))},
          {"TXXX", noFlags, text(0, QByteArray("mood\0Kept\0", 10))}}},
        {4,
         {{"TIT2", noFlags, text(3, QByteArray("  Spaced Title\0", 15))},
          {"TPE1", noFlags, text(1, bigEndianArtist)},
          {"TALB", QByteArray("\x20\x00", 2), text(0, "Album")},
          {"TDRC", noFlags, text(0, QByteArray("2001\0", 5))},
          {"TXXX", noFlags, text(3, QByteArray("mood\0Kept\0", 10))}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.version);
        const QString file = path(QStringLiteral("v%1.mp3").arg(testCase.version));
        HVXTestWriteFile(file, tagOf(testCase.version, testCase.frames) + HVXTestUntaggedMP3());
        const QMap<QByteArray, QByteArray> before = framesOf(HVXTestReadFile(file));

        auto tag = HVXTagID3::tagAtPath(file);
        ASSERT_TRUE(tag);
        tag->setComment(QStringLiteral("Warm up"));
        ASSERT_TRUE(tag->save(nullptr));
        QMap<QByteArray, QByteArray> commented = framesOf(HVXTestReadFile(file));
        EXPECT_TRUE(commented.contains("COMM"));
        EXPECT_EQ(HVXTagID3::tagAtPath(file)->comment(), QStringLiteral("Warm up"));
        QMap<QByteArray, QByteArray> withoutComment = commented;
        withoutComment.remove("COMM");
        EXPECT_EQ(withoutComment, before);

        // Saved again through the same object.
        tag->setTitle(QString());
        ASSERT_TRUE(tag->save(nullptr));
        QMap<QByteArray, QByteArray> untitled = framesOf(HVXTestReadFile(file));
        EXPECT_FALSE(untitled.contains("TIT2"));
        commented.remove("TIT2");
        EXPECT_EQ(untitled, commented);
    }
}

TEST_F(HVXTagID3FrameKeepingTest, AnUnsynchronisedVersion24TagStaysSo) {
    const QByteArray noFlags(2, '\0');
    // Stored unsynchronised: a zero after each 0xFF before a zero or 0xE0 and above.
    const QList<RawFrame> frames = {
        {"PRIV", noFlags, QByteArray("owner\0\xff\x00\x00\xff\x00\xe5\xff\x41", 14)},
        {"TPE1", QByteArray("\x00\x02", 2), text(0, QByteArray("Artist\xff\x00", 8))}};
    QByteArray original = tagOf(4, frames);
    original[5] = char(0x80);
    const QString file = path(QStringLiteral("unsynchronised.mp3"));
    HVXTestWriteFile(file, original + HVXTestUntaggedMP3());
    auto tag = HVXTagID3::tagAtPath(file);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->artist(), QStringLiteral("Artist\u00ff"));
    // Latin-1 0xFF 0xE0, and 0xFF last.
    tag->setTitle(QStringLiteral("\u00ff\u00e0\u00ff"));
    ASSERT_TRUE(tag->save(nullptr));

    const QByteArray saved = HVXTestReadFile(file);
    EXPECT_EQ(saved[5], char(0x80));
    const QMap<QByteArray, QByteArray> before = framesOf(original);
    QMap<QByteArray, QByteArray> after = framesOf(saved);
    EXPECT_EQ(after.take("TIT2"), QByteArray("TIT2") + syncSafe(6) + QByteArray("\x00\x02", 2) +
                                      QByteArray("\0\xff\0\xe0\xff\0", 6));
    EXPECT_EQ(after, before);
    tag = HVXTagID3::tagAtPath(file, true);
    EXPECT_EQ(tag->title(), QStringLiteral("\u00ff\u00e0\u00ff"));
    EXPECT_EQ(tag->artist(), QStringLiteral("Artist\u00ff"));
}

QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) byte = char(generator.generate());
    return bytes;
}

TagLib::ByteVector byteVector(const QByteArray& bytes) {
    return TagLib::ByteVector(bytes.constData(), uint(bytes.size()));
}

TagLib::ID3v2::AttachedPictureFrame* firstPicture(TagLib::ID3v2::Tag& tag) {
    return dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag.frameList("APIC").front());
}

// A file's tags as TagLib alone reads them, its payloads in memory.
struct TagLibReading {
    explicit TagLibReading(const QByteArray& bytes)
        : stream(byteVector(bytes)),
          file(&stream, TagLib::ID3v2::FrameFactory::instance(), false) {}
    TagLib::ByteVectorStream stream;
    TagLib::MPEG::File file;
};

// Pictures and objects of megabytes: the save writes the tag TagLib's rendering of the whole tag
// would give once the unchanged frames keep their bytes, with the audio after it as it was.
TEST_F(HVXTagID3FrameKeepingTest, LargePayloadsKeepTheirBytesOrAreWrittenWhole) {
    const QByteArray noFlags(2, '\0');
    const QByteArray picture = noise((3 << 20) + 3, 1);
    const struct {
        const char* name;
        std::function<void(TagLib::ID3v2::Tag&)> edit;
    } edits[] = {
        {"tempo",
         [](TagLib::ID3v2::Tag& tag) {
             auto* tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM");
             tempo->setText("120");
             tag.addFrame(tempo);
         }},
        {"new picture",
         [](TagLib::ID3v2::Tag& tag) {
             firstPicture(tag)->setPicture(byteVector(noise(1 << 20, 2)));
         }},
        {"new picture of the same size",
         [&](TagLib::ID3v2::Tag& tag) {
             firstPicture(tag)->setPicture(byteVector(noise(picture.size(), 5)));
         }},
        {"the same picture from elsewhere",
         [&](TagLib::ID3v2::Tag& tag) {
             firstPicture(tag)->setPicture(byteVector(picture));
             tag.setTitle("Retitled");
         }},
        {"picture removed", [](TagLib::ID3v2::Tag& tag) { tag.removeFrame(firstPicture(tag)); }},
    };
    for (const int version : {3, 4}) {
        const QByteArray original =
            tagOf(version,
                  {{"TIT2", noFlags, text(0, QByteArray("Title\0", 6))},
                   {"APIC", noFlags,
                    QByteArray("\0image/jpeg\0\x03"
                               "Front\0",
                               19) +
                        picture},
                   // The same picture again, flagged to be dropped when the file changes: TagLib
                   // writes it without the flag.
                   {"APIC", version == 3 ? QByteArray("\x40\0", 2) : QByteArray("\x20\0", 2),
                    QByteArray("\0image/png\0\x04"
                               "Back\0",
                               17) +
                        picture},
                   {"GEOB", noFlags,
                    QByteArray("\0application/octet-stream\0name\0Kept\0", 36) + noise(200'000, 3)},
                   {"PRIV", noFlags, QByteArray("owner\0", 6) + noise(70'000, 4)}});
        for (const auto& edit : edits) {
            SCOPED_TRACE(testing::Message() << version << " " << edit.name);
            const QString file = path(QStringLiteral("large.mp3"));
            HVXTestWriteFile(file, original + HVXTestUntaggedMP3());
            auto tag = HVXTagID3::tagAtPath(file);
            ASSERT_TRUE(tag);
            edit.edit(*tag->v2Tag());
            // What the whole rendering gives.
            TagLibReading reading(original + HVXTestUntaggedMP3());
            TagLib::ID3v2::Tag& whole = *reading.file.ID3v2Tag();
            edit.edit(whole);
            const TagLib::ByteVector expected =
                HVXTagID3KeepUnchangedFrames(
                    whole.render(version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4),
                    byteVector(original))
                    .tag;
            ASSERT_TRUE(tag->save(nullptr));

            const QByteArray saved = HVXTestReadFile(file);
            EXPECT_TRUE(HVXTestLeadingTag(saved) == QByteArray(expected.data(), expected.size()));
            EXPECT_TRUE(HVXTestAfterLeadingTag(saved) == HVXTestUntaggedMP3());
        }
    }
}

TEST_F(HVXTagID3FrameKeepingTest, TagsThatCannotBeWalkedLeaveTagLibsRenderingAndNameTheDamage) {
    const QList<RawFrame> frames = {{"TIT2", QByteArray(2, '\0'), text(0, QByteArray("A\0", 2))}};
    const QByteArray written = tagOf(4, {{"TIT2", QByteArray(2, '\0'), text(0, "A")}});
    QByteArray truncated = tagOf(4, frames);
    truncated.chop(120);
    QByteArray junkAfterFrames = tagOf(4, frames);
    junkAfterFrames[junkAfterFrames.size() - 50] = 'x';
    const struct {
        const char* name;
        QByteArray original;
        const char* refusal;
    } cases[] = {
        {"other version", tagOf(3, frames), ""},
        {"truncated", truncated, "header cannot be read"},
        {"junk after the frames", junkAfterFrames, "data after its frames"},
        {"no tag", QByteArray(), ""},
    };
    const TagLib::ByteVector rendered(written.constData(), uint(written.size()));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const HVXTagID3Kept kept = HVXTagID3KeepUnchangedFrames(
            rendered,
            TagLib::ByteVector(testCase.original.constData(), uint(testCase.original.size())));
        EXPECT_EQ(kept.tag, rendered);
        EXPECT_TRUE(kept.refusal.contains(QLatin1String(testCase.refusal)))
            << kept.refusal.toStdString();
        EXPECT_EQ(kept.refusal.isEmpty(), *testCase.refusal == '\0');
    }
    // The same tag walked whole gives the frame its closing NUL back, in TagLib's size.
    const QByteArray original = tagOf(4, frames);
    QByteArray kept = original.left(original.size() - 1);
    kept[9] = char(kept.size() - 10);
    EXPECT_EQ(HVXTagID3KeepUnchangedFrames(
                  rendered, TagLib::ByteVector(original.constData(), uint(original.size())))
                  .tag,
              TagLib::ByteVector(kept.constData(), uint(kept.size())));
}

}  // namespace
