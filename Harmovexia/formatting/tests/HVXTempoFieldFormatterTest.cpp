/*
 * Checks the validator that limits a tempo field to whole numbers from 0 to 999, first by direct
 * calls and then through a real line edit with simulated keys. An empty text is accepted so that
 * the field can be cleared.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "Harmovexia/formatting/HVXTempoFieldFormatter.h"

TEST(HVXTempoFieldFormatter, LetsOnlyAWholeTempoBelowAThousandBeTyped) {
    const struct {
        QString text;
        bool accepted;
    } rows[] = {
        {"", true},
        {"0", true},
        {"7", true},
        {"128", true},
        {"999", true},
        {"1000", false},
        {"0128", false},
        {"00", false},
        {"05", false},
        {"12.5", false},
        {"-5", false},
        {"+5", false},
        {" 90", false},
        {"90 ", false},
        {QString::fromUtf8("\u0661\u0662"), false},  // digits, but not ASCII ones
        {QString::fromUtf8("\uff19\uff10"), false},
        {"99999999999", false},
    };
    HVXTempoFieldFormatter formatter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(formatter.isPartialStringValid(row.text), row.accepted);
        QString input = row.text;
        int position = 0;
        // The answer is either Acceptable or Invalid, with no Intermediate state, and validate
        // must leave the text as it was.
        EXPECT_EQ(formatter.validate(input, position),
                  row.accepted ? QValidator::Acceptable : QValidator::Invalid);
        EXPECT_EQ(input, row.text);
    }
}

TEST(HVXTempoFieldFormatter, TheFieldKeepsTheTypedText) {
    QLineEdit field;
    HVXTempoFieldFormatter formatter(&field);
    field.setValidator(&formatter);
    // Refused keys are dropped one by one.
    QTest::keyClicks(&field, "0128");
    // After the 0 each further key would make "01", "02" or "08", all refused for the leading
    // zero.
    EXPECT_EQ(field.text(), "0");
    field.clear();
    QTest::keyClicks(&field, "12.5x0");
    // The point and the x are refused, so 5 follows 12 directly; the last 0 would make 1250, which
    // is too large.
    EXPECT_EQ(field.text(), "125");
    QTest::keyClicks(&field, "7");
    EXPECT_EQ(field.text(), "125");

    QVariant value;
    EXPECT_TRUE(formatter.getObjectValue(&value, field.text()));
    // The object value is the typed text itself, a string and not a number.
    EXPECT_EQ(value, QVariant(QStringLiteral("125")));
    EXPECT_EQ(formatter.stringForObjectValue(value), "125");
}
