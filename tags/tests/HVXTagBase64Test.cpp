/*
 * Pins down the Base64 text form by encoding inputs of chosen lengths, checking line breaks and
 * padding and decoding them back, then feeds the decoder text with stray bytes.
 */
#include <gtest/gtest.h>

#include <QList>

#include "tags/HVXTagBase64.h"

TEST(HVXTagBase64, LinesOf72CharactersAndAFinalLineFeed) {
    struct Row {
        qsizetype bytes;
        qsizetype characters;
        QByteArray ending;
    };
    // 54 bytes make 72 characters, exactly one full line, so its line feed is followed by the
    // final one; 55 bytes make 76 with padding, 72 and then 4, and end in one.
    const Row rows[] = {{0, 0, "\n"}, {3, 4, "\n"}, {54, 72, "\n\n"}, {55, 76, "\n"}, {1, 4, "\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        QByteArray input;
        for (qsizetype i = 0; i < row.bytes; ++i) {
            input.append(char(i * 37 + 11));
        }
        const QByteArray text = HVXTagEncodeBase64(input);
        QByteArray characters = text;
        characters.replace("\n", "");
        EXPECT_EQ(characters.size(), row.characters);
        EXPECT_TRUE(text.endsWith(row.ending)) << text.toStdString();
        // One line feed too many would still pass the check above.
        EXPECT_FALSE(text.endsWith("\n" + row.ending));
        EXPECT_EQ(HVXTagDecodeBase64(text), input);
    }
}

TEST(HVXTagBase64, KnownTextAndLongLines) {
    EXPECT_EQ(HVXTagEncodeBase64("abc"), QByteArray("YWJj\n"));
    EXPECT_EQ(HVXTagEncodeBase64("ab"), QByteArray("YWI=\n"));
    const QByteArray text = HVXTagEncodeBase64(QByteArray(200, 'x'));
    for (const QByteArray& line : text.split('\n')) {
        EXPECT_LE(line.size(), 72);
    }
    EXPECT_EQ(text.split('\n').first().size(), 72);
}

TEST(HVXTagBase64, DecodingSkipsBytesOutsideTheAlphabet) {
    EXPECT_EQ(HVXTagDecodeBase64("YW\nJ j*"), QByteArray("abc"));
    EXPECT_TRUE(HVXTagDecodeBase64("!!!\n").isEmpty());
    EXPECT_TRUE(HVXTagDecodeBase64("").isEmpty());
}
