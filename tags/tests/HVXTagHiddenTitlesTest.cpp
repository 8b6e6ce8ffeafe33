// Titles the tag library does not read by itself: 8-bit comment fields and INFO texts, AIFF text
// chunks, MP4 user data beyond the first item list.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagStrings.h"
#include "tests/support/HVXHiddenTitleFiles.h"
#include "tests/support/HVXTestSupport.h"

TEST(HVXTagStrings, TextOfUnknownEncodingReadsAndIsWrittenBackInItsEncoding) {
    struct Case {
        QByteArray bytes;
        QString text;
        bool eightBit;
    };
    const Case cases[] = {
        {"Caf\xc3\xa9", QStringLiteral("Caf\u00e9"), false},
        {"Caf\xe9", QStringLiteral("Caf\u00e9"), true},
        {"It\x92s \x80 \x9f", QStringLiteral("It\u2019s \u20ac \u0178"), true},
        // Unassigned in Windows-1252: read as Latin-1, and so written back.
        {"\x81\x8d\x8f\x90\x9d", QStringLiteral("\u0081\u008d\u008f\u0090\u009d"), true},
        {"", QStringLiteral(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(HVXStringWithLegacyText(c.bytes), c.text);
        EXPECT_EQ(HVXTagIsEightBitText(c.bytes), c.eightBit);
        EXPECT_EQ(HVXTagTextBytes(c.text, c.eightBit), c.bytes);
    }
    // A character without a Windows-1252 byte makes the whole text UTF-8.
    EXPECT_EQ(HVXTagTextBytes(QStringLiteral("\u00e9 \u65e5"), true), "\xc3\xa9 \xe6\x97\xa5");
}

// Each file saved through the tag layer: a save that leaves the title alone keeps its bytes, one
// that sets it puts the new title where other readers read it; the audio stays packet for packet.
class HVXTagHiddenTitlesTest : public HVXTemporaryFolderTest {
protected:
    void saveEachFile(const char* edit, bool setsTitle) {
        for (const HVXHiddenTitleFile& file : HVXHiddenTitleFiles()) {
            SCOPED_TRACE(std::string(file.name) + ", " + edit);
            const QString name = path(QString::fromLatin1(edit) + ' ' + file.name);
            ASSERT_TRUE(HVXWriteHiddenTitleFile(file, name));
            ASSERT_EQ(HVXStringWithLegacyText(HVXProbedTitle(name)), file.title);
            const QByteArray packets = HVXAudioPackets(name);
            ASSERT_FALSE(packets.isEmpty());

            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(name);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->title(), file.title);
            tag->setInitialKey(QStringLiteral("8A"));
            tag->setTempo(124);
            const QString title = setsTitle ? file.title + " - 8A" : file.title;
            if (setsTitle) tag->setTitle(title);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();

            if (!setsTitle) {
                EXPECT_TRUE(HVXTestReadFile(name).contains(file.bytes));
            }
            EXPECT_EQ(HVXStringWithLegacyText(HVXProbedTitle(name)), title);
            EXPECT_EQ(HVXAudioPackets(name), packets);
            const std::shared_ptr<HVXTag> saved = HVXTag::tagAtPath(name, true);
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->title(), title);
            EXPECT_EQ(saved->initialKey(), QStringLiteral("8A"));
        }
    }
};

TEST_F(HVXTagHiddenTitlesTest, TitlesAreReadAndASaveOfOtherFieldsKeepsTheirBytes) {
    saveEachFile("key and tempo", false);
}

TEST_F(HVXTagHiddenTitlesTest, ATitleSetReplacesTheOldOneWhereOtherReadersLook) {
    saveEachFile("title", true);
}

// An INFO list keeps its encoding: a title set in a Windows-1252 list is Windows-1252, one set in
// a Latin-1 list Latin-1, a character neither holds UTF-8.
TEST_F(HVXTagHiddenTitlesTest, TextWrittenIntoAnInfoListKeepsTheListsEncoding) {
    struct Case {
        const char* name;
        QByteArray stored;
        QString title;
        QByteArray written;
    };
    const Case cases[] = {
        {"cp1252", "\x93Quoted\x94 \x80", QStringLiteral("It\u2019s \u20ac5"),
         "It\x92s \x80"
         "5"},
        {"latin1", "Caf\xe9", QStringLiteral("Caf\u00e9 cr\u00e8me"), "Caf\xe9 cr\xe8me"},
        {"utf8", "Caf\xc3\xa9", QStringLiteral("Caf\u00e9 cr\u00e8me"), "Caf\xc3\xa9 cr\xc3\xa8me"},
        {"outside", "Caf\xe9", QStringLiteral("\u65e5 \u00e9"), "\xe6\x97\xa5 \xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromLatin1(c.name) + ".wav");
        ASSERT_TRUE(HVXWriteHiddenTitleFile({"info.wav", c.stored, QString()}, name));
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(name);
        ASSERT_TRUE(tag);
        tag->setTitle(c.title);
        ASSERT_TRUE(tag->save(nullptr));
        const QByteArray saved = HVXTestReadFile(name);
        EXPECT_TRUE(saved.contains("INAM" + QByteArray(1, char(c.written.size() + 1)) +
                                   QByteArray(3, '\0') + c.written + '\0'))
            << saved.toHex().toStdString();
        EXPECT_EQ(HVXTag::tagAtPath(name, true)->title(), c.title);
    }
}
