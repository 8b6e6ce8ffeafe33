/*
 * Pins how a cue point is read from a loosely typed service dictionary, what it writes back, and
 * that an archive keeps both time and level. Text counts up to the end of its leading number, so
 * "8 of 10" gives 8. A level that is negative, not finite or a list becomes 0 instead of wrapping
 * round in the unsigned field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/HVXAnalysisCuePoint.h"

namespace {

TEST(HVXAnalysisCuePoint, FromServiceAnswer) {
    struct Row {
        const char* name;
        QVariantMap entry;
        double time;
        quint64 energyLevel;
    };
    const std::vector<Row> rows = {
        {"plain", {{"Time", 93.5}, {"EnergyLevel", 7}}, 93.5, 7},
        {"no level", {{"Time", 93.5}}, 93.5, 0},
        {"empty", {}, 0.0, 0},
        {"strings", {{"Time", "12.25"}, {"EnergyLevel", "8 of 10"}}, 12.25, 8},
        {"fractional level", {{"Time", 1.0}, {"EnergyLevel", 6.7}}, 1.0, 6},
        {"negative level", {{"Time", 1.0}, {"EnergyLevel", -1}}, 1.0, 0},
        {"negative level text", {{"Time", 1.0}, {"EnergyLevel", "-3"}}, 1.0, 0},
        {"infinite level", {{"Time", 1.0}, {"EnergyLevel", INFINITY}}, 1.0, 0},
        {"NaN level", {{"Time", 1.0}, {"EnergyLevel", NAN}}, 1.0, 0},
        {"level as array", {{"Time", 1.0}, {"EnergyLevel", QVariantList{5}}}, 1.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cuePoint = HVXAnalysisCuePoint::cuePointWithJSONDictionary(row.entry);
        ASSERT_TRUE(cuePoint);
        EXPECT_EQ(cuePoint->time(), row.time);
        EXPECT_EQ(cuePoint->energyLevel(), row.energyLevel);
    }
    // An empty dictionary still gives a cue point with zeros, but a null value gives none.
    EXPECT_FALSE(HVXAnalysisCuePoint::cuePointWithJSONDictionary(QVariant()));
    // The level is not written back: the dictionary holds the time alone, even for a level of 7.
    EXPECT_EQ(HVXAnalysisCuePoint(93.5, 7).JSONDict(), (QVariantMap{{"Time", 93.5}}));
}

TEST(HVXAnalysisCuePoint, ArchiveRoundTrip) {
    const auto decoded = HVXKeyedArchive::unarchive<HVXAnalysisCuePoint>(
        HVXKeyedArchive::archivedData(HVXAnalysisCuePoint(61.125, 9)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->time(), 61.125);
    EXPECT_EQ(decoded->energyLevel(), 9u);
}

}  // namespace
