/*
 * Checks that the shared tempo formatter shows a tempo unchanged while adjusting is off, and
 * otherwise doubles or halves it into the configured range. The settings live in the standard user
 * defaults and are changed between calls on the same formatter, which must therefore follow them.
 */
#include <gtest/gtest.h>

#include "Harmovexia/library/HVXTempoFormatter.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

TEST(HVXTempoFormatter, FoldsIntoTheRangeOnlyWhenAsked) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setInteger(HVXTempoMinimumKey, 70);
    defaults.setInteger(HVXTempoMaximumKey, 140);
    const HVXTempoFormatter& formatter = HVXTempoFormatter::sharedFormatter();
    defaults.setBool(HVXAdjustTempoKey, false);
    EXPECT_EQ(formatter.displayedValueForTempo(62.0f), 62.0f);

    defaults.setBool(HVXAdjustTempoKey, true);
    // Both limits count as inside the range. 62 doubles to 124, 300 is halved twice to 75, and 0
    // stays 0 since doubling cannot raise it.
    const float cases[][2] = {{62, 124}, {150, 75},  {60, 120}, {35, 70},
                              {70, 70},  {140, 140}, {0, 0},    {300, 75}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(formatter.displayedValueForTempo(row[0]), row[1]);
    }
    // A range narrower than an octave can end below the minimum.
    defaults.setInteger(HVXTempoMinimumKey, 100);
    // 90 doubles to 180, above the maximum of 120, and halving brings it back to 90.
    defaults.setInteger(HVXTempoMaximumKey, 120);
    EXPECT_EQ(formatter.displayedValueForTempo(90.0f), 90.0f);
    // Removes the settings, which would otherwise outlive the test.
    for (const QString& key : {HVXAdjustTempoKey, HVXTempoMinimumKey, HVXTempoMaximumKey}) {
        defaults.removeObjectForKey(key);
    }
}
