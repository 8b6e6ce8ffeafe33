/*
 * Runs one table of tempos through the aligned shared formatter and checks that short texts are
 * filled on the left with U+2007. The column is three characters wide at precision 0, five at 1
 * and six at 2, and a zero tempo gives padding alone. Precision and tempo adjustment come from the
 * shared user defaults, so the test writes them before formatting and removes them at the end.
 */
#include <gtest/gtest.h>

#include "Harmovexia/formatting/HVXAlignedTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

TEST(HVXAlignedTempoFormatter, PadsWithFigureSpacesToTheColumnWidth) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setBool(HVXAdjustTempoKey, false);
    const QString space(QChar(0x2007));
    const struct {
        qint64 precision;
        QVariant value;
        QString text;
    } rows[] = {
        {0, 0, space.repeated(3)},
        {1, 0.0f, space.repeated(5)},
        {2, 0, space.repeated(6)},
        {0, 95, space + "95"},
        {0, 7.2f, space.repeated(2) + "7"},
        {1, 95, space + "95.0"},
        {1, 127.45f, "127.5"},
        {2, 95, space + "95.00"},
        {2, 1234.5f, "1234.50"},  // longer than the column: as it is
        // Unsupported (not 3 or -1, whose log-once record another test reads): the plain value.
        {4, 95, "95"},
        {-2, 0, "0"},
    };
    // The shared aligned instance answers through the base class too.
    const HVXTempoFormatter& formatter = HVXAlignedTempoFormatter::sharedFormatter();
    for (const auto& row : rows) {
        SCOPED_TRACE(
            (row.value.toString() + " at " + QString::number(row.precision)).toStdString());
        defaults.setInteger(HVXTempoPrecisionKey, row.precision);
        EXPECT_EQ(formatter.stringForObjectValue(row.value), row.text);
    }
    // At one decimal "95.0" is four characters, one short of the column of five, so padding would
    // show here if the plain shared instance added it.
    defaults.setInteger(HVXTempoPrecisionKey, 1);
    EXPECT_EQ(HVXTempoFormatter::sharedFormatter().stringForObjectValue(95), "95.0");
    defaults.removeObjectForKey(HVXTempoPrecisionKey);
    defaults.removeObjectForKey(HVXAdjustTempoKey);
}
