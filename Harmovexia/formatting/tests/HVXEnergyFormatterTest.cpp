/*
 * Checks that an energy value is shown as a whole number from 1 to 10 and as empty text otherwise.
 * The limits apply to the rounded number: 0.5 becomes 1 and is shown, while 10.5 becomes 11 and is
 * not. Numeric text such as "3.6" is read as a number.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Harmovexia/formatting/HVXEnergyFormatter.h"

TEST(HVXEnergyFormatter, ShowsOnlyLevelsOneToTen) {
    const struct {
        QVariant value;
        const char* text;
    } rows[] = {
        {0, ""},
        {0.4f, ""},
        {-2, ""},
        {-0.6, ""},
        {10.6f, ""},
        {10.5f, ""},
        {1e30f, ""},
        {std::numeric_limits<float>::infinity(), ""},
        {std::numeric_limits<float>::quiet_NaN(), ""},
        {QVariant(), ""},
        {QStringLiteral("high"), ""},
        {0.5f, "1"},
        {4.5f, "5"},  // half away from zero, not to even
        {5.5, "6"},
        {10.4f, "10"},
        {7, "7"},
        {QStringLiteral("3.6"), "4"},
    };
    const HVXEnergyFormatter& formatter = HVXEnergyFormatter::sharedFormatter();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        EXPECT_EQ(formatter.stringForObjectValue(row.value), row.text);
    }
}
