/*
 * Checks that beat grids are parsed from bytes and that times snap to the nearest beat. The
 * helpers build the raw form, gridWithData() or gridWithEncodedData() turns it into an optional
 * grid, and gridTimeForTime() does the snapping. Refusal comes in two stages: data too short for
 * its count gives no grid, while a grid with unusable values parses but hands times back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tags/HVXTagBase64.h"
#include "tags/HVXTagSeratoGrid.h"
#include "tags/HVXTagSeratoPayload.h"

namespace {
// Copies the float's bits into an integer, so that the value is written like the other 32-bit
// words.
void appendFloat(QByteArray& data, float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    HVXTagSeratoAppendUInt32(data, word);
}

// The raw form: version 1.0, then (position, beats) pairs and the last (position, tempo).
QByteArray gridData(const QList<std::pair<float, uint32_t>>& markers, float lastPosition,
                    float tempo) {
    QByteArray data("\x01\x00", 2);
    // The count includes the closing marker, which is passed apart from the list because its
    // second word is a tempo, not a number of beats.
    HVXTagSeratoAppendUInt32(data, uint32_t(markers.size() + 1));
    for (const auto& [position, beats] : markers) {
        appendFloat(data, position);
        HVXTagSeratoAppendUInt32(data, beats);
    }
    appendFloat(data, lastPosition);
    appendFloat(data, tempo);
    return data;
}
}  // namespace

TEST(HVXTagSeratoGridTest, SnapsToTheNearestBeat) {
    // Four beats between 0.5 and 2.5 make 0.5 s a beat, the same as the closing tempo of 120. The
    // bytes after the last marker are ignored.
    const auto grid = HVXTagSeratoGrid::gridWithData(gridData({{0.5f, 4}}, 2.5f, 120) + "tail");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->gridPoints().size(), 2);
    EXPECT_EQ(grid->gridPoints()[0].beatsToNext(), 4u);
    EXPECT_EQ(grid->gridPoints()[1].tempo(), 120.0f);
    // Beats are counted from a marker and ties go away from it: 1.25 is 1.5 beats after 0.5 and
    // goes to 1.5, 0.25 is half a beat before it and goes to 0.0. The grid also reaches past both
    // ends, as 10.1 and -0.3 show.
    const std::pair<double, double> rows[] = {{1.3, 1.5}, {1.25, 1.5},  {0.25, 0.0}, {2.5, 2.5},
                                              {2.6, 2.5}, {10.1, 10.0}, {-0.3, -0.5}};
    for (const auto& [time, expected] : rows) {
        SCOPED_TRACE(time);
        EXPECT_DOUBLE_EQ(grid->gridTimeForTime(time), expected);
    }

    const auto single = HVXTagSeratoGrid::gridWithData(gridData({}, 1.0f, 128));
    ASSERT_TRUE(single);
    // A beat lasts 60 / 128 = 0.46875 s. 3.0 lies 4.27 beats after the marker, so beat 4 is
    // nearest: 1 + 1.875 = 2.875.
    EXPECT_DOUBLE_EQ(single->gridTimeForTime(3.0), 2.875);

    // A segment without beats is passed over for the next one.
    const auto skipping = HVXTagSeratoGrid::gridWithData(gridData({{0, 0}, {1, 2}}, 2, 60));
    ASSERT_TRUE(skipping);
    // The next segment has two beats in 1 s. 0.7 lies 0.6 beats before its start at 1, so it goes
    // one beat back, to 0.5.
    EXPECT_DOUBLE_EQ(skipping->gridTimeForTime(0.7), 0.5);
}

TEST(HVXTagSeratoGridTest, UnplaceableTimesComeBackUnchanged) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        QByteArray data;
    } rows[] = {
        {"tempo 0", gridData({}, 1.0f, 0)},
        {"negative tempo", gridData({}, 1.0f, -120)},
        {"NaN tempo", gridData({}, 1.0f, nan)},
        {"infinite tempo", gridData({}, 1.0f, inf)},
        {"NaN last position", gridData({}, nan, 120)},
        {"infinite first position", gridData({{-inf, 4}}, 100.0f, 120)},
        {"markers at one place", gridData({{50.0f, 4}}, 50.0f, 120)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto grid = HVXTagSeratoGrid::gridWithData(row.data);
        ASSERT_TRUE(grid);
        // Both times lie before the last marker in the two rows with a bad segment. Past it the
        // valid tempo of 120 would place them.
        for (double time : {3.3, 27.7}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(grid->gridTimeForTime(time), time);
            EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
        }
    }
    testing::internal::CaptureStderr();
    HVXTagSeratoGrid::gridWithData(gridData({}, 1.0f, 0))->gridTimeForTime(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid grid marker tempo value: 0.00"),
              std::string::npos);

    const auto grid = HVXTagSeratoGrid::gridWithData(gridData({}, 1.0f, 120));
    // NaN is unequal to itself, so the unchanged result is tested with isnan.
    EXPECT_TRUE(std::isnan(grid->gridTimeForTime(std::nan(""))));
    EXPECT_EQ(HVXTagSeratoGrid().gridTimeForTime(4.2), 4.2);
}

TEST(HVXTagSeratoGridTest, RefusesDataShorterThanItsCount) {
    // Three markers of 8 bytes need 24 bytes after the header, and only 20 follow.
    QByteArray threeMarkers("\x01\x00\x00\x00\x00\x03", 6);
    threeMarkers.append(QByteArray(20, '\0'));
    // Times 8, this count does not fit in 32 bits, so a size check done in that width would wrap
    // around.
    QByteArray hugeCount("\x01\x00\xFF\xFF\xFF\xFF", 6);
    hugeCount.append(QByteArray(64, '\0'));
    for (const QByteArray& data :
         {threeMarkers, hugeCount, QByteArray("\x01\x00\x00\x00\x00", 5), QByteArray()}) {
        SCOPED_TRACE(data.toHex().toStdString());
        EXPECT_FALSE(HVXTagSeratoGrid::gridWithData(data));
    }
    // A count of 0 is valid and gives a grid without points, unlike the refused data above.
    const auto empty = HVXTagSeratoGrid::gridWithData(QByteArray("\x01\x00\x00\x00\x00\x00", 6));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->gridPoints().isEmpty());
}

TEST(HVXTagSeratoGridTest, ReadsTheEncodedForm) {
    const QByteArray raw = gridData({{0.5f, 4}}, 2.5f, 120);
    const auto grid = HVXTagSeratoGrid::gridWithEncodedData(
        HVXTagEncodeBase64(HVXTagSeratoHeader("Serato BeatGrid") + raw));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->gridPoints().size(), 2);
    // The same grid without the header in front is refused, even though its base64 is valid.
    EXPECT_FALSE(HVXTagSeratoGrid::gridWithEncodedData(HVXTagEncodeBase64(raw)));
}
