/*
 * Runs one table of QVariant inputs through the double, float, integer, unsigned and boolean
 * accessors and compares each result with its column. The rows fix how numbers, text, booleans,
 * containers and missing values convert. NaN is checked apart from the table.
 */
#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/foundation/HVXValueAccessors.h"

namespace {

TEST(HVXValueAccessors, ServiceValues) {
    // Float has no column: its expected result is doubleValue cast to float.
    struct Row {
        const char* name;
        QVariant value;
        double doubleValue;
        qint64 integerValue;
        quint64 unsignedValue;
        bool boolValue;
    };
    constexpr quint64 kWrappedMinusOne = std::numeric_limits<quint64>::max();
    // Text is read as far as it makes sense for the target: " 6.75e1x" is 67.5 as a double, but
    // the integer read stops at the point and gives 6. Booleans follow their own rule, so "YES" is
    // true though its number is 0. Out-of-range numbers stop at the limit of the type, yet
    // oversized text read as unsigned stops at the signed maximum. Lists and maps give zero even
    // when they hold a number.
    const std::vector<Row> rows = {
        {"integer", 7, 7.0, 7, 7, true},
        {"fraction", 6.7, 6.7, 6, 6, true},
        {"negative fraction", -6.7, -6.7, -6, quint64(-6), true},
        {"number text", "7", 7.0, 7, 7, true},
        {"number and word", "7 word", 7.0, 7, 7, true},
        {"fraction text", " 6.75e1x", 67.5, 6, 6, true},
        {"word", "word", 0.0, 0, 0, false},
        {"true text", "true", 0.0, 0, 0, true},
        {"YES text", "YES", 0.0, 0, 0, true},
        {"false text", "false", 0.0, 0, 0, false},
        {"zero text", "00", 0.0, 0, 0, false},
        {"negative text", "-1", -1.0, -1, kWrappedMinusOne, true},
        {"boolean true", true, 1.0, 1, 1, true},
        {"boolean false", false, 0.0, 0, 0, false},
        {"zero", 0.0, 0.0, 0, 0, false},
        {"minus one", -1, -1.0, -1, kWrappedMinusOne, true},
        {"missing", QVariant(), 0.0, 0, 0, false},
        {"null", QVariant::fromValue(nullptr), 0.0, 0, 0, false},
        {"array", QVariantList{5}, 0.0, 0, 0, false},
        {"object", QVariantMap{{"a", 5}}, 0.0, 0, 0, false},
        {"huge", 1e300, 1e300, std::numeric_limits<qint64>::max(),
         std::numeric_limits<quint64>::max(), true},
        {"huge text", "99999999999999999999999", 1e23, std::numeric_limits<qint64>::max(),
         quint64(std::numeric_limits<qint64>::max()), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(HVXDoubleValue(row.value), row.doubleValue);
        EXPECT_EQ(HVXFloatValue(row.value), float(row.doubleValue));
        EXPECT_EQ(HVXIntegerValue(row.value), row.integerValue);
        EXPECT_EQ(HVXUnsignedIntegerValue(row.value), row.unsignedValue);
        EXPECT_EQ(HVXBoolValue(row.value), row.boolValue);
    }
    // NaN never equals itself, so a table row would fail its own double comparison.
    const QVariant nan = std::nan("");
    EXPECT_TRUE(std::isnan(HVXDoubleValue(nan)));
    EXPECT_EQ(HVXIntegerValue(nan), 0);
    EXPECT_EQ(HVXUnsignedIntegerValue(nan), 0u);
}

}  // namespace
