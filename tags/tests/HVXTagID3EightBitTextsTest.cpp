// ID3v2 texts declared UTF-8 that hold 8-bit text read as such, keep their bytes through saves
// that leave them alone, and are written as UTF-8 once set.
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
};

void expectReadValues(HVXTag& tag, const QString& title) {
    EXPECT_EQ(tag.title(), title);
    EXPECT_EQ(tag.album(), QStringLiteral("Alb\u00fcm"));
    EXPECT_EQ(tag.energyLevel(), 7);
    EXPECT_EQ(tag.comment(), QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(tag.artist(), QStringLiteral("\u0093Quoted\u0094"));
    EXPECT_EQ(tag.initialKey(), QStringLiteral("8A"));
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
