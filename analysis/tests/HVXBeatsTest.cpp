/*
 * Tests the beat list: searches around a time, the tempo derived from the beats, the change
 * signal, and archiving and copying. The searches are checked first on ordered lists and then on
 * unsorted ones with NaN, where only bounds are promised. The tempo that is set by hand is stored
 * apart from the one derived from the beats, and it is the former that archives and copies carry.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXError.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
const double kNaN = std::nan("");

TEST(HVXBeats, Searches) {
    struct Row {
        const char* name;
        QList<double> beats;
        double time;
        double duration;
        double nearestTime;
        quint64 nearestIndex;
        double previous;
        double next;
    };
    // nearestBeatTime also weighs 0 and the duration as candidates, while nearestBeatIndex knows
    // only the beats. At 1.9 of 2.0 the end is 0.1 away and the last beat 0.4, so the time is 2.0
    // but the index stays 2. Previous and next are strict: on the beat 1.0 they give 0.5 and 1.5.
    // With nothing on that side they give 0 and the largest double. Among equal last beats the
    // index is that of the first.
    const std::vector<Row> rows = {
        {"tie keeps the earlier beat", {0.5, 1.0, 1.5}, 0.75, 2.0, 0.5, 0, 0.5, 1.0},
        {"on a beat", {0.5, 1.0, 1.5}, 1.0, 2.0, 1.0, 1, 0.5, 1.5},
        {"on the first beat", {0.5, 1.0, 1.5}, 0.5, 2.0, 0.5, 0, 0.0, 1.0},
        {"on the last beat", {0.5, 1.0, 1.5}, 1.5, 2.0, 1.5, 2, 1.0, kLargest},
        {"beyond the last beat", {0.5, 1.0, 1.5}, 1.9, 2.0, 2.0, 2, 1.5, kLargest},
        {"before the first beat", {0.5, 1.0, 1.5}, 0.1, 2.0, 0.0, 0, 0.0, 0.5},
        {"beats outside the song drop out", {-0.2, 0.3, 9.0}, 7.9, 8.0, 8.0, 2, 0.3, 9.0},
        {"no beats, nearer to 0", {}, 0.9, 2.0, 0.0, quint64(HVXNotFound), 0.0, kLargest},
        {"no beats, nearer to the end", {}, 1.5, 2.0, 2.0, quint64(HVXNotFound), 0.0, kLargest},
        {"no beats, tie", {}, 1.0, 2.0, 0.0, quint64(HVXNotFound), 0.0, kLargest},
        {"a beat on 0 walks on", {0.0, 0.5, 1.0}, 0.6, 2.0, 0.5, 1, 0.5, 1.0},
        {"a repeated beat walks on", {0.5, 0.5, 1.0}, 0.9, 2.0, 1.0, 2, 0.5, 1.0},
        {"a beat on the duration", {0.5, 2.0}, 1.9, 2.0, 2.0, 1, 0.5, 2.0},
        {"a repeated last beat", {0.5, 1.0, 1.0}, 5.0, 6.0, 6.0, 1, 1.0, kLargest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HVXBeats beats(row.beats);
        EXPECT_EQ(beats.nearestBeatTime(row.time, row.duration), row.nearestTime);
        EXPECT_EQ(beats.nearestBeatIndex(row.time), row.nearestIndex);
        EXPECT_EQ(beats.previousBeatTime(row.time), row.previous);
        EXPECT_EQ(beats.nextBeatTime(row.time), row.next);
    }
}

TEST(HVXBeats, CorruptInputStaysInTheList) {
    const HVXBeats beats({0.5, 1.0, 1.5});
    // A negative or NaN duration, or a NaN time, falls back to 0 instead of spreading into the
    // result.
    EXPECT_EQ(beats.nearestBeatTime(0.9, -5.0), 0.0);
    EXPECT_EQ(beats.nearestBeatTime(0.9, kNaN), 0.0);
    EXPECT_EQ(beats.nearestBeatTime(kNaN, 2.0), 0.0);
    EXPECT_EQ(beats.nearestBeatIndex(kNaN), 0u);

    const QList<double> odd = {3.0, kNaN, -1.0, 0.5, kNaN, 2.0};
    const HVXBeats unsorted(odd);
    for (double time : {-1.0, 0.0, 0.6, 1.9, 5.0, kNaN}) {
        SCOPED_TRACE(time);
        const quint64 index = unsorted.nearestBeatIndex(time);
        // For an unsorted list no particular beat is promised, only an index that can be used on
        // the list.
        ASSERT_LT(index, quint64(odd.size()));
        const double nearest = unsorted.nearestBeatTime(time, 4.0);
        // NaN is unequal to itself, so contains() cannot find the NaN beats and they need the
        // separate isnan check.
        EXPECT_TRUE(nearest == 0.0 || nearest == 4.0 || odd.contains(nearest) ||
                    std::isnan(nearest));
        // The results have no defined value here; the calls only have to return.
        unsorted.previousBeatTime(time);
        unsorted.nextBeatTime(time);
    }
}

TEST(HVXBeats, BeatTempo) {
    EXPECT_EQ(HVXBeats({1.0, 1.5, 2.0, 2.5}).beatTempo(), 60.0f);
    // Fewer than two beats, or beats with no time between them, give 0 rather than a division by
    // zero.
    EXPECT_EQ(HVXBeats(QList<double>{}).beatTempo(), 0.0f);
    EXPECT_EQ(HVXBeats({1.0}).beatTempo(), 0.0f);
    EXPECT_EQ(HVXBeats({1.0, 1.0}).beatTempo(), 0.0f);

    HVXBeats beats({1.0, 1.5});
    // The spy has to be connected before the list changes, as it records only later signals.
    QSignalSpy spy(&beats, &HVXBeats::beatTimesChanged);
    beats.setBeatTimes({1.0, 1.5, 2.0, 2.5});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(beats.property("beatTempo").toFloat(), 60.0f);
    EXPECT_EQ(beats.numberOfBeats(), 4u);
}

TEST(HVXBeats, ArchiveAndCopy) {
    auto source = HVXBeats::beatsWithBeatTimes({0.25, 0.75, 1.1});
    source->setTempo(121.3f);
    const auto decoded =
        HVXKeyedArchive::unarchive<HVXBeats>(HVXKeyedArchive::archivedData(*source));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->beatTimes(), source->beatTimes());
    EXPECT_EQ(decoded->tempo(), 121.3f);

    // The copy is taken before the source changes, which shows that later setters do not reach it.
    const auto copy = source->copy();
    source->setBeatTimes({9.0});
    source->setTempo(1.0f);
    EXPECT_EQ(copy->beatTimes(), (QList<double>{0.25, 0.75, 1.1}));
    EXPECT_EQ(copy->tempo(), 121.3f);
}

TEST(HVXBeats, DamagedArchives) {
    // Builds the archive envelope by hand, so that values of types the encoder would not write can
    // be put under the real keys.
    auto archive = [](QCborValue times, QCborValue tempo) {
        QCborMap keys;
        keys.insert(kHVXBeats_beatTimesKey, times);
        keys.insert(kHVXBeats_tempoKey, tempo);
        QCborMap object;
        object.insert(QStringLiteral("$class"), QStringLiteral("HVXBeats"));
        object.insert(QStringLiteral("$keys"), keys);
        return QCborValue(object).toCbor();
    };
    // Bad beat times reject the whole object, and one entry that is no number is enough. A bad
    // tempo, further down, only falls back to 0.
    EXPECT_FALSE(HVXKeyedArchive::unarchive<HVXBeats>(archive(QStringLiteral("1.0"), 120.0)));
    EXPECT_FALSE(
        HVXKeyedArchive::unarchive<HVXBeats>(archive(QCborArray{1.0, QStringLiteral("x")}, 120)));
    const auto integers = HVXKeyedArchive::unarchive<HVXBeats>(archive(QCborArray{1, 2}, 90));
    ASSERT_TRUE(integers);
    EXPECT_EQ(integers->beatTimes(), (QList<double>{1.0, 2.0}));
    EXPECT_EQ(integers->tempo(), 90.0f);
    const auto badTempo =
        HVXKeyedArchive::unarchive<HVXBeats>(archive(QCborArray{}, QStringLiteral("fast")));
    ASSERT_TRUE(badTempo);
    EXPECT_EQ(badTempo->tempo(), 0.0f);

    // Another class name never decodes as beats.
    QByteArray data = HVXKeyedArchive::archivedData(HVXBeats({1.0}));
    // The replacement has the same length, so the length-prefixed CBOR text stays well formed and
    // the refusal comes from the name.
    data.replace("HVXBeats", "HVXBeatz");
    EXPECT_FALSE(HVXKeyedArchive::unarchive(data));
    // The length is given explicitly because the data contains a zero byte, at which a plain C
    // string would end.
    EXPECT_FALSE(HVXKeyedArchive::unarchive(QByteArray("\xff\x00garbage", 9)));
}

}  // namespace
