/*
 * Runs the value transformers over tables of inputs and compares the texts they return, with the
 * checks shared by one helper that looks each transformer up by name. A row without an expected
 * text demands an invalid variant, the answer to unusable input such as a missing value, a string
 * or NaN. The volume test also switches the default locale, which the whole process shares, and
 * puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "Harmovexia/theme/HVXValueTransformers.h"

namespace {

struct Row {
    const char* transformer;
    QVariant input;
    QString expected;  // null: no value
};

void expectRows(const std::initializer_list<Row>& rows) {
    for (const Row& row : rows) {
        // Names the input's type as well as its text, since 1999 as an int and as a string read
        // alike but expect different results.
        SCOPED_TRACE(std::string(row.transformer) + " of " + row.input.toString().toStdString() +
                     " (" + (row.input.metaType().name() ? row.input.metaType().name() : "nil") +
                     ")");
        const HVXValueTransformer* transformer =
            HVXValueTransformer::valueTransformerForName(QString::fromLatin1(row.transformer));
        // A failed lookup leaves this helper only; the calling test goes on, so the volume test
        // still restores the locale.
        ASSERT_NE(transformer, nullptr);
        const QVariant output = transformer->transformedValue(row.input);
        if (row.expected.isNull()) {
            EXPECT_FALSE(output.isValid()) << output.toString().toStdString();
        } else {
            EXPECT_EQ(output.typeId(), QMetaType::QString);
            EXPECT_EQ(output.toString(), row.expected);
        }
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// Years must be whole and above zero: 1999.0 counts, 1999.5 does not. Bitrates round to the
// nearest thousand, so 127499 gives 127 and 127500 gives 128, while 400 would round to 0 and has
// no text.
TEST(HVXValueTransformers, YearAndBitrateTexts) {
    expectRows({
        {"HVXTagYearTransformer", 1999, QStringLiteral("1999")},
        {"HVXTagYearTransformer", qint64(2024), QStringLiteral("2024")},
        {"HVXTagYearTransformer", 1999.0, QStringLiteral("1999")},
        {"HVXTagYearTransformer", 1999.5, QString()},
        {"HVXTagYearTransformer", 0, QString()},
        {"HVXTagYearTransformer", -5, QString()},
        {"HVXTagYearTransformer", QVariant(), QString()},
        {"HVXTagYearTransformer", QStringLiteral("1999"), QString()},
        {"HVXTagYearTransformer", true, QString()},
        {"HVXTagYearTransformer", kNaN, QString()},
        {"HVXTagYearTransformer", 1e30, QString()},
        {"HVXBitrateTransformer", 320000, QStringLiteral("320 kbps")},
        {"HVXBitrateTransformer", 127499, QStringLiteral("127 kbps")},
        {"HVXBitrateTransformer", 127500, QStringLiteral("128 kbps")},
        {"HVXBitrateTransformer", 400, QString()},
        {"HVXBitrateTransformer", 0, QString()},
        {"HVXBitrateTransformer", -320000, QString()},
        {"HVXBitrateTransformer", QVariant(), QString()},
        {"HVXBitrateTransformer", QStringLiteral("320000"), QString()},
        {"HVXBitrateTransformer", kInfinity, QString()},
    });
    EXPECT_EQ(HVXValueTransformer::valueTransformerForName(QStringLiteral("HVXNoTransformer")),
              nullptr);
    EXPECT_FALSE(HVXValueTransformer::allowsReverseTransformation());
    EXPECT_EQ(HVXValueTransformer::transformedValueClass(), QMetaType::fromType<QString>());
}

TEST(HVXValueTransformers, VolumeTextHasOneDigitInTheCurrentLocale) {
    const QLocale original;
    QLocale::setDefault(QLocale::c());
    // Halves go to the even digit of the decimal as written: 0.15 and 0.25 both give 0.2, although
    // the double nearest 0.15 lies slightly below it.
    expectRows({
        {"HVXVolumeTransformer", -7.25, QStringLiteral("-7.2 dB")},
        {"HVXVolumeTransformer", -7.35, QStringLiteral("-7.4 dB")},
        {"HVXVolumeTransformer", 0.15, QStringLiteral("0.2 dB")},
        {"HVXVolumeTransformer", 0.25, QStringLiteral("0.2 dB")},
        {"HVXVolumeTransformer", -7.26, QStringLiteral("-7.3 dB")},
        {"HVXVolumeTransformer", 99.96, QStringLiteral("100.0 dB")},
        {"HVXVolumeTransformer", 12, QStringLiteral("12.0 dB")},
        {"HVXVolumeTransformer", 1234.5f, QStringLiteral("1234.5 dB")},
        {"HVXVolumeTransformer", QVariant(), QString()},
        {"HVXVolumeTransformer", QStringLiteral("-7.25"), QString()},
        {"HVXVolumeTransformer", kNaN, QString()},
        {"HVXVolumeTransformer", -kInfinity, QString()},
    });
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The decimal comma comes from the locale, but thousands stay ungrouped: 1234,6 and not
    // 1.234,6.
    expectRows({
        {"HVXVolumeTransformer", -7.25, QStringLiteral("-7,2 dB")},
        {"HVXVolumeTransformer", 1234.56, QStringLiteral("1234,6 dB")},
    });
    QLocale::setDefault(original);
}
