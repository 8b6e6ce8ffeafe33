// ID3v2 texts TagLib reads as empty: declared UTF-8 but holding 8-bit text, or UTF-16 without a
// byte-order mark. They read as such (UTF-16 in the byte order its bytes show, unread when they
// leave it open), keep their bytes through saves that leave them alone, and are written as UTF-8
// once set.
#include <gtest/gtest.h>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
const QByteArray kUTF8("\x03", 1);
const QByteArray kLatin1("\x00", 1);
const QByteArray kNoFlags(2, '\0');
// A version 2.4 frame whose data is led by its length.
const QByteArray kDataLengthIndicator("\x00\x01", 2);

// Text declared UTF-16 without its byte-order mark.
QByteArray unmarkedUTF16(const QString& text, bool bigEndian) {
    QByteArray bytes("\x01", 1);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
    }
    return bytes;
}

struct Frame {
    QByteArray id;
    QByteArray body;
    QByteArray flags = kNoFlags;
};

const QList<Frame> kFrames = {
    {"TIT2", kUTF8 + "Caf\xe9 \x93Quoted\x94"},
    {"TALB", HVXTestSyncSafe(6) + kUTF8 + "Alb\xfcm", kDataLengthIndicator},
    {"TXXX", kUTF8 + QByteArray("EnergyLevel\0", 12) + "7 \xe9"},
    {"COMM", kUTF8 + QByteArray("eng\0", 4) + "Gr\xfc\xdf" + "e"},
    // Declared Latin-1: Latin-1, C1 controls and all, as other readers show it.
    {"TPE1", kLatin1 + "\x93Quoted\x94"},
    {"TKEY", kUTF8 + "8A"},
    {"TCON", unmarkedUTF16(QStringLiteral("Deep House"), false)},
    {"TIT1",
     unmarkedUTF16(QStringLiteral("\u0420\u0430\u0437\u043e\u0433\u0440\u0435\u0432"), true)},
    // One character leaves the order open: unread, the frame keeps its bytes.
    {"TCOM", unmarkedUTF16(QStringLiteral("A"), true)},
};

void expectReadValues(HVXTag& tag, const QString& title) {
    EXPECT_EQ(tag.title(), title);
    EXPECT_EQ(tag.album(), QStringLiteral("Alb\u00fcm"));
    EXPECT_EQ(tag.energyLevel(), 7);
    EXPECT_EQ(tag.comment(), QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(tag.artist(), QStringLiteral("\u0093Quoted\u0094"));
    EXPECT_EQ(tag.initialKey(), QStringLiteral("8A"));
    EXPECT_EQ(tag.genre(), QStringLiteral("Deep House"));
    EXPECT_EQ(tag.grouping(), QStringLiteral("\u0420\u0430\u0437\u043e\u0433\u0440\u0435\u0432"));
}

// Every frame above but the one of id except is in the file's tag with its bytes.
void expectFramesKept(const QString& file, const QByteArray& except) {
    const auto frames = HVXTestID3Frames(HVXTestReadFile(file));
    ASSERT_TRUE(frames);
    for (const Frame& frame : kFrames) {
        if (frame.id == except) continue;
        SCOPED_TRACE(frame.id.toStdString());
        EXPECT_TRUE(frames->contains(
            std::pair(frame.id, HVXTestID3Frame(4, frame.id, frame.body, frame.flags))));
    }
}
}  // namespace

class HVXTagID3EightBitTextsTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagID3EightBitTextsTest, ReadAsWindows1252KeptUntilSetThenWrittenAsUTF8) {
    QByteArray frames;
    for (const Frame& frame : kFrames)
        frames += HVXTestID3Frame(4, frame.id, frame.body, frame.flags);
    const QString name = path(QStringLiteral("eight-bit.mp3"));
    HVXTestWriteFile(name, HVXTestID3Tag(4, frames, 32) + HVXTestUntaggedMP3());
    const QString title = QStringLiteral("Caf\u00e9 \u201cQuoted\u201d");

    const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(name);
    ASSERT_TRUE(tag);
    expectReadValues(*tag, title);
    tag->setTempo(124);
    ASSERT_TRUE(tag->save(nullptr));
    expectFramesKept(name, QByteArray());
    expectReadValues(*HVXTag::tagAtPath(name, true), title);

    tag->setTitle(title + " - 8A");
    ASSERT_TRUE(tag->save(nullptr));
    const auto savedFrames = HVXTestID3Frames(HVXTestReadFile(name));
    ASSERT_TRUE(savedFrames);
    EXPECT_TRUE(savedFrames->contains(std::pair(
        QByteArray("TIT2"), HVXTestID3Frame(4, "TIT2", kUTF8 + (title + " - 8A").toUtf8()))));
    expectFramesKept(name, "TIT2");
    expectReadValues(*HVXTag::tagAtPath(name, true), title + " - 8A");
}

// A UTF-16 title without a byte-order mark reads in the order its bytes make plain. One whose bytes
// leave the order open is unknown, never an empty title: saves keep its frame, and a save that
// would replace it is refused, the file left as it was.
TEST_F(HVXTagID3EightBitTextsTest, UnmarkedUTF16TitlesReadInThePlainOrderOrStayUnknown) {
    const QString cafe = QStringLiteral("Caf\u00e9");
    const QString cyrillic = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
    const struct {
        const char* name;
        QByteArray body;
        // None when unknown.
        QString title;
    } rows[] = {
        {"Latin, big-endian", unmarkedUTF16(cafe, true), cafe},
        {"Latin, little-endian", unmarkedUTF16(cafe, false), cafe},
        {"Cyrillic, little-endian", unmarkedUTF16(cyrillic, false), cyrillic},
        {"one character", unmarkedUTF16(QStringLiteral("A"), false), QString()},
        {"characters of two blocks", unmarkedUTF16(cafe + QStringLiteral(" \u65e5\u672c"), false),
         QString()},
        {"surrogates of one block", QByteArray("\x01\xd8\x3c\xd8\x3d", 5), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray title = HVXTestID3Frame(4, "TIT2", row.body);
        const QByteArray bytes =
            HVXTestID3Tag(4, title + HVXTestID3Frame(4, "TPE1", kLatin1 + "Artist"), 32) +
            HVXTestUntaggedMP3();
        const QString name = path(QStringLiteral("unmarked.mp3"));
        HVXTestWriteFile(name, bytes);

        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(name);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title(), row.title);
        tag->setTempo(124);
        ASSERT_TRUE(tag->save(nullptr));
        const auto frames = HVXTestID3Frames(HVXTestReadFile(name));
        ASSERT_TRUE(frames);
        EXPECT_TRUE(frames->contains(std::pair(QByteArray("TIT2"), title)));

        if (row.title.isNull()) {
            const QByteArray saved = HVXTestReadFile(name);
            tag->setTitle(QStringLiteral("unmarked"));
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            EXPECT_TRUE(error.localizedDescription().contains(
                QStringLiteral("a frame that cannot be read: TIT2")))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(HVXTestReadFile(name), saved);
        }
    }
}
