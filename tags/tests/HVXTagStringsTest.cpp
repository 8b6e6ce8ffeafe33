/*
 * Checks that text conversion between TagLib and Qt keeps null and empty strings apart, and how a
 * number is read from the start of a text.
 */
#include <gtest/gtest.h>

#include "tags/HVXTagStrings.h"

TEST(HVXTagStrings, NullEmptyAndInvalidTagLibStrings) {
    EXPECT_TRUE(HVXStringWithTagLibString(HVXTagLibNullString()).isNull());
    const QString empty = HVXStringWithTagLibString(TagLib::String(""));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(HVXStringWithTagLibString(TagLib::String("Déjà", TagLib::String::UTF8)),
              QStringLiteral("Déjà"));
    // 0xFF occurs nowhere in UTF-8, and ED A0 80 would encode a surrogate; both give null, not a
    // partly decoded text.
    EXPECT_TRUE(HVXStringWithUTF8(QByteArray("ab\xff", 3)).isNull());
    EXPECT_TRUE(HVXStringWithUTF8(QByteArray("\xed\xa0\x80", 3)).isNull());
    EXPECT_TRUE(HVXTagLibStringIsNull(HVXTagLibString(QString())));
    EXPECT_EQ(HVXTagLibString(QStringLiteral("Ünïcode")),
              TagLib::String("Ünïcode", TagLib::String::UTF8));
}

TEST(HVXTagStrings, IntegerValueOfText) {
    // Reading stops at the first character that doesn't fit, a sign must touch its digits, and
    // overflow stops at the largest value.
    const std::pair<QString, qint64> rows[] = {
        {"128.5", 128}, {"  42", 42},
        {"-7x", -7},    {"+3", 3},
        {"7 8", 7},     {"word 7", 0},
        {"", 0},        {QString(), 0},
        {"- 5", 0},     {"99999999999999999999", std::numeric_limits<qint64>::max()}};
    for (const auto& [text, value] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(HVXTagIntegerValue(text), value);
    }
}
