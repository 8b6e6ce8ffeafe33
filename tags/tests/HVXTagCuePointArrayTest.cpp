/*
 * Pins down how cue points are snapped to beats, sorted, compared and hashed. The list tests build
 * a cue list with HVXMakeCuePointList, pass it through cuePointsAdjustedToBeatTimes or
 * sortedCuePoints, and then check the result and also the input, which must stay as it was. The
 * last test covers the value type, whose equality allows a small time difference but tells an
 * absent name from an empty one.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <cmath>
#include <limits>
#include <thread>

#include "djexchange/HVXTagCuePoint.h"
#include "tags/HVXTagCuePointArray.h"

TEST(HVXTagCuePointArrayTest, SnapsEveryCueOntoItsBeat) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<double> beats;
        double time;
        double expected;
    };
    // In the midway row both distances are exactly 0.25, and a tie does not move on to the later
    // beat. In the scan row, time 2 is 1 away from beat 1 but 3 away from beat 5, so the search
    // ends before it reaches the exact match; the nearest beat is found only when beats ascend.
    const Row rows[] = {
        {"one beat takes every cue", {4}, 100, 4},
        {"midway goes to the earlier beat", {10.0, 10.5}, 10.25, 10.0},
        {"before the first beat", {1, 2, 3}, -1, 1},
        {"after the last beat", {1, 2, 3}, 7, 3},
        {"the scan stops at the first beat not nearer", {1, 5, 2}, 2, 1},
        {"not a number keeps its time", {1, 2}, nan, nan},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HVXTagCuePointList cues = HVXMakeCuePointList({{row.time, QStringLiteral("Cue")}});
        const HVXTagCuePointList adjusted = cuePointsAdjustedToBeatTimes(cues, row.beats);
        ASSERT_EQ(adjusted->size(), 1);
        EXPECT_EQ(adjusted->at(0).name(), QStringLiteral("Cue"));
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(adjusted->at(0).time()));
        } else {
            EXPECT_EQ(adjusted->at(0).time(), row.expected);
        }
        // In the NaN row this comparison is false even for an untouched cue, so false is the
        // expected value there.
        EXPECT_EQ(cues->at(0).time() == row.time, !std::isnan(row.time))
            << "the given cues are not changed";
    }
}

TEST(HVXTagCuePointArrayTest, ListsKeepTheirIdentityWithoutBeatsAndOrderOtherwise) {
    const HVXTagCuePointList cues = HVXMakeCuePointList(
        {{9.0, QStringLiteral("late")}, {1.2, QStringLiteral("early")}, {5.0, QString()}});
    EXPECT_EQ(cuePointsAdjustedToBeatTimes(cues, {}), cues) << "the very list comes back";
    EXPECT_EQ(cuePointsAdjustedToBeatTimes(nullptr, {1.0}), nullptr);

    // 1.2 moves to beat 1, while 9.0 and 5.0 already lie on beats.
    const HVXTagCuePointList adjusted = cuePointsAdjustedToBeatTimes(cues, {1, 5, 9});
    ASSERT_EQ(adjusted->size(), 3);
    EXPECT_EQ(adjusted->at(0).time(), 9.0) << "the list's order is kept";
    EXPECT_EQ(adjusted->at(1).time(), 1.0);

    const HVXTagCuePointList sorted = sortedCuePoints(cues);
    ASSERT_EQ(sorted->size(), 3);
    EXPECT_EQ(sorted->at(0).name(), QStringLiteral("early"));
    EXPECT_EQ(sorted->at(2).name(), QStringLiteral("late"));
    EXPECT_EQ(cues->at(0).name(), QStringLiteral("late"));
    EXPECT_TRUE(sortedCuePoints(HVXMakeCuePointList({}))->isEmpty());
}

TEST(HVXTagCuePointArrayTest, TwoExportQueuesMaySnapAtOnce) {
    std::vector<double> beats;
    for (int i = 0; i < 3000; ++i) beats.push_back(i * 0.34);
    QList<HVXTagCuePoint> list;
    for (int i = 0; i < 64; ++i) list.append({i * 15.3 + 0.1, QString::number(i)});
    const HVXTagCuePointList cues = HVXMakeCuePointList(list);
    HVXTagCuePointList first;
    HVXTagCuePointList second;
    // Both threads share cues and beats but write separate results, and both joins must finish
    // before the results are compared.
    std::thread a([&] { first = cuePointsAdjustedToBeatTimes(sortedCuePoints(cues), beats); });
    std::thread b([&] { second = cuePointsAdjustedToBeatTimes(sortedCuePoints(cues), beats); });
    a.join();
    b.join();
    EXPECT_TRUE(HVXTagCuePointListsEqual(first, second));
}

TEST(HVXTagCuePointTest, EqualityHashAndDescription) {
    struct Row {
        const char* name;
        HVXTagCuePoint a;
        HVXTagCuePoint b;
        bool equal;
    };
    // The tolerance is below one millisecond: 0.0009 s still counts as equal, 0.001 s does not.
    // NaN fails the comparison whatever the other time is.
    const Row rows[] = {
        {"times 0 and 0.0009 s", {0, QStringLiteral("A")}, {0.0009, QStringLiteral("A")}, true},
        {"times 0 and 0.001 s", {0, QStringLiteral("A")}, {0.001, QStringLiteral("A")}, false},
        {"both names absent", {2, QString()}, {2, QString()}, true},
        {"an absent name and an empty one", {2, QString()}, {2, QStringLiteral("")}, false},
        {"different names", {2, QStringLiteral("A")}, {2, QStringLiteral("B")}, false},
        {"a time that is not a number",
         {std::numeric_limits<double>::quiet_NaN(), QString()},
         {0, QString()},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
    }

    const HVXTagCuePoint intro(12.3456, QStringLiteral("Intro"));
    // The hash is taken from the text name-time with three decimals, so 12.3456 becomes 12.346 and
    // a null name becomes (null). The description below keeps all four decimals.
    EXPECT_EQ(intro.hash(), qHash(QStringLiteral("Intro-12.346")));
    EXPECT_EQ(HVXTagCuePoint(1, QString()).hash(), qHash(QStringLiteral("(null)-1.000")));
    const HVXTagCuePoint copy = intro;
    EXPECT_NE(&copy, &intro);
    EXPECT_TRUE(copy == intro);
    EXPECT_TRUE(intro.description().startsWith(QStringLiteral("<HVXTagCuePoint: 0x")));
    EXPECT_TRUE(intro.description().contains(QStringLiteral("name = Intro;")));
    EXPECT_TRUE(intro.description().contains(QStringLiteral("time = 12.3456")));
}
