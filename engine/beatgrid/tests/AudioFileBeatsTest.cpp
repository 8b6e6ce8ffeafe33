/*
 * Checks how a beat list becomes a grid and how times and beat positions convert into each other.
 * A grid is built from beat times, a tempo and a duration; construction may thin or fill the list
 * to suit the tempo, and lookups then work on the adjusted list. Lookups by time leave a search
 * index in the grid, so call order matters where that index is read. Tempo folding and the Hanning
 * window are tested separately at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/beatgrid/Hanning.h"

using HVX::AudioFileBeats;
using HVX::tarvon::FixTempoRange;

namespace {

std::vector<double> Steps(double first, double step, int count) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * step);
    return beats;
}

}  // namespace

// One beat has no interval, so its average period is 0 and a division by it would give infinity or
// NaN; conversions have to return 0 instead.
TEST(AudioFileBeatsTest, EmptyAndSingleBeatGridsConvertToZero) {
    AudioFileBeats empty({}, 90, 10);
    EXPECT_EQ(empty.GetDownbeatTime(), 0.0);
    EXPECT_EQ(empty.GetNormalizedBeatPosition(3.0, 1, AudioFileBeats::EdgeIntervals), 0.0);
    EXPECT_EQ(empty.GetTimeAtNormalizedBeatPosition(3.0, 1, AudioFileBeats::AveragePeriod), 0.0);
    EXPECT_TRUE(empty.GetHalfBeatsEnabled());

    AudioFileBeats one({2.5}, 120, 10);
    EXPECT_EQ(one.GetDownbeatTime(), 2.5);
    EXPECT_EQ(one.averagePeriod, 0.0);
    EXPECT_EQ(one.GetBeats().size(), 1u);
    EXPECT_EQ(one.GetNormalizedBeatPosition(4.0, 1, AudioFileBeats::EdgeIntervals), 0.0);
}

// Beats 0.5 s apart are 120 BPM, twice the 60 passed in, so every second beat is kept and 20
// become 10. The dropped beat at 9.5 s still sets the end: it lies half a period after the last
// kept beat, at position 9.5.
TEST(AudioFileBeatsTest, ThinsListAtTwiceTheTempo) {
    AudioFileBeats grid(Steps(0.0, 0.5, 20), 60, 30);
    EXPECT_EQ(grid.GetBeats(), Steps(0.0, 1.0, 10));
    EXPECT_EQ(grid.lastBeatPosition, 9.5);
    EXPECT_EQ(grid.lastBeatTime, 9.5);
    EXPECT_EQ(grid.averagePeriod, 1.0);
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPosition(10.5, 1, AudioFileBeats::AveragePeriod), 10.5);
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPosition(10.5, 1, AudioFileBeats::EdgeIntervals), 10.5);
}

// One midpoint goes into each of the 19 gaps, giving 20 + 19 = 39 beats and a last position of 38.
TEST(AudioFileBeatsTest, FillsMidpointsAtHalfTheTempo) {
    AudioFileBeats grid(Steps(0.0, 0.5, 20), 240, 30);
    ASSERT_EQ(grid.GetBeats().size(), 39u);
    for (size_t i = 0; i < 39; ++i) EXPECT_DOUBLE_EQ(grid.GetBeats()[i], 0.25 * i);
    EXPECT_EQ(grid.lastBeatPosition, 38.0);

    for (double tempo : {0.0, -5.0}) {
        AudioFileBeats unchanged(Steps(0.0, 0.5, 20), tempo, 30);
        EXPECT_EQ(unchanged.GetBeats(), Steps(0.0, 0.5, 20));
    }
}

TEST(AudioFileBeatsTest, EdgeIntervalConversionsRoundTrip) {
    // Uneven intervals, so that the first and last interval differ from the average.
    AudioFileBeats grid({1.0, 1.4, 2.0, 2.5, 3.1, 3.5}, 0, 10);
    grid.SetDownbeatTime(2.0);
    EXPECT_EQ(grid.GetNormalizedBeatPosition(2.0, 2, AudioFileBeats::EdgeIntervals), 0.0);
    for (double t : {-3.0, 0.2, 1.0, 1.7, 2.9, 3.5, 4.4, 12.0}) {
        SCOPED_TRACE(t);
        for (double scale : {1.0, 2.0}) {
            const double p =
                grid.GetNormalizedBeatPosition(t, scale, AudioFileBeats::EdgeIntervals);
            EXPECT_NEAR(
                grid.GetTimeAtNormalizedBeatPosition(p, scale, AudioFileBeats::EdgeIntervals), t,
                1e-12);
        }
    }
    // Before the list: the position uses the average period, the time the first interval.
    const double period = grid.averagePeriod;
    // Internal positions count from the first beat of the list, here 1.0 s, and ignore the
    // downbeat set to 2.0 s above.
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPositionInternal(0.5, AudioFileBeats::AveragePeriod),
                     -0.5 / period);
    EXPECT_DOUBLE_EQ(
        grid.GetTimeAtNormalizedBeatPositionInternal(-0.5, AudioFileBeats::AveragePeriod),
        1.0 - 0.5 * 0.4);
}

TEST(AudioFileBeatsTest, LookupsReuseAndRestartTheSearch) {
    AudioFileBeats grid(Steps(0.0, 0.5, 100), 0, 60);
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPositionInternal(30.25, AudioFileBeats::EdgeIntervals),
                     60.5);
    EXPECT_EQ(grid.searchIndex, 60u);
    // 31.0 s is exactly beat 62, yet the index becomes 61: a time on a beat belongs to the
    // interval that ends there.
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPositionInternal(31.0, AudioFileBeats::EdgeIntervals),
                     62.0);
    EXPECT_EQ(grid.searchIndex, 61u);
    // Going back in time must restart the search, since the stored index 61 is already past the
    // interval from beat 2 to 3.
    EXPECT_DOUBLE_EQ(grid.GetNormalizedBeatPositionInternal(1.25, AudioFileBeats::EdgeIntervals),
                     2.5);
    EXPECT_EQ(grid.searchIndex, 2u);
}

TEST(AudioFileBeatsTest, HalfBeatsBelowOneHundredOnly) {
    const struct {
        double tempo;
        bool half;
    } rows[] = {{99.99, true}, {100.0, false}, {0.0, false}, {50, true}, {-10, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tempo);
        EXPECT_EQ(AudioFileBeats(Steps(0, 0.6, 4), row.tempo, 3).GetHalfBeatsEnabled(), row.half);
    }
}

TEST(AudioFileBeatsTest, DegenerateListsStayUnnormalised) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<double> beats;
        double tempo;
    } rows[] = {
        {"coincident ends", {1.0, 1.0}, 120},   {"coincident list", {1.0, 1.0, 1.0, 1.0}, 120},
        {"huge tempo", Steps(0, 0.5, 10), 1e9}, {"tiny tempo", Steps(0, 0.5, 10), 1e-9},
        {"nan beat", {0.0, nan, 1.0}, 120},     {"infinite beat", {0.0, 0.5, inf}, 120},
        {"nan tempo", Steps(0, 0.5, 10), nan},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AudioFileBeats grid(row.beats, row.tempo, 10);
        // Only sizes are compared, because NaN is unequal to itself and comparing the lists would
        // fail on the NaN row.
        EXPECT_EQ(grid.GetBeats().size(), row.beats.size());
        grid.GetNormalizedBeatPosition(nan, 1, AudioFileBeats::EdgeIntervals);
        grid.GetTimeAtNormalizedBeatPosition(1e300, 1, AudioFileBeats::EdgeIntervals);
        grid.GetTimeAtNormalizedBeatPosition(nan, 1, AudioFileBeats::AveragePeriod);
    }
}

TEST(AudioFileBeatsTest, FixTempoRangeFoldsByOctaves) {
    // Folding halves or doubles: 250 / 2 = 125, 40 × 2 = 80. Zero stays zero however often it is
    // doubled, so it has to be returned as it is, like the negative tempo.
    const struct {
        double tempo, minimum, maximum, expected;
    } rows[] = {
        {250, 79, 192, 125}, {40, 79, 192, 80},   {60, 100, 140, 120}, {-20, 79, 192, -20},
        {200, 79, 192, 100}, {60, 79, 192, 120},  {0, 79, 192, 0},     {150, 79, 192, 150},
        {150, 0, 192, 150},  {150, 192, 79, 150},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.tempo << " in " << row.minimum << "-" << row.maximum);
        EXPECT_DOUBLE_EQ(FixTempoRange(row.tempo, row.minimum, row.maximum), row.expected);
    }
}

TEST(AudioFileBeatsTest, HanningWindow) {
    EXPECT_EQ(HVX::Hanning(0.0), 0.0);
    EXPECT_EQ(HVX::Hanning(1.0), 0.0);
    EXPECT_EQ(HVX::Hanning(-0.5), 0.0);
    EXPECT_DOUBLE_EQ(HVX::Hanning(0.5), 1.0);
    EXPECT_NEAR(HVX::Hanning(0.25), 0.5, 1e-15);
}
