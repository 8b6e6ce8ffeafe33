/*
 * Exercises an analysis segment through its ways in and out: the service dictionary, the keyed
 * archive and copy(). The three keep different sets of fields, and the tests fix which ones
 * survive. A shared helper fills a segment with values that differ from the defaults, so a field
 * that is lost shows up as a default. The last test covers the ordering by start time.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <algorithm>
#include <vector>

#include "analysis/HVXAnalysisSegment.h"

namespace {

QVariantList twelve(float value) { return QVariantList(12, QVariant(value)); }

TEST(HVXAnalysisSegment, NewSegmentDictionary) {
    const auto segment = HVXAnalysisSegment::segment();
    EXPECT_FALSE(segment->hasEndTime());
    EXPECT_EQ(segment->pitch(), 440.0f);
    const QVariantMap dictionary = segment->JSONDict();
    // QMap returns its keys sorted, which fixes the order here. Features is missing until features
    // have been set.
    EXPECT_EQ(dictionary.keys(), (QStringList{"EndTime", "PitchProbabilities", "StartTime"}));
    EXPECT_EQ(dictionary.value("StartTime").toDouble(), 0.0);
    // With no length set, the end is written as -1 and not as the start time.
    EXPECT_EQ(dictionary.value("EndTime").toDouble(), -1.0);
    EXPECT_EQ(dictionary.value("PitchProbabilities").toList(), twelve(0.0f));
    // QVariant compares numbers of different types by value, so the list comparison above would
    // also accept doubles. The element type needs its own check.
    EXPECT_EQ(dictionary.value("PitchProbabilities").toList()[0].typeId(), QMetaType::Float);

    segment->setStartTime(12.0);
    segment->setLength(4.0);
    segment->setFeatures(QList<double>{0.5, 0.25});
    const QVariantMap withFeatures = segment->JSONDict();
    // The end is derived from start plus length: 12 + 4 = 16.
    EXPECT_EQ(withFeatures.value("EndTime").toDouble(), 16.0);
    EXPECT_EQ(withFeatures.value("Features").toList(), (QVariantList{0.5, 0.25}));
}

TEST(HVXAnalysisSegment, FromServiceAnswer) {
    struct Row {
        const char* name;
        QVariantMap answer;
        double startTime;
        double length;
        QString key;
        float confidence;
        bool singleNote;
    };
    // The segment stores a length, so the end is turned into a difference: "2" and "7 s" give 7 -
    // 2 = 5. An end before the start gives length 0, not -10. A key that is not text is ignored,
    // while the flag accepts the number 1 as true.
    const std::vector<Row> rows = {
        {"plain",
         {{"StartTime", 10.0},
          {"EndTime", 20.0},
          {"Key", "8A"},
          {"KeyConfidence", 0.75},
          {"IsSingleNote", true}},
         10.0,
         10.0,
         "8A",
         0.75f,
         true},
        {"end before start", {{"StartTime", 30.0}, {"EndTime", 20.0}}, 30.0, 0.0, {}, 0, false},
        {"no end", {{"StartTime", 5.0}}, 5.0, 0.0, {}, 0, false},
        {"strings and numbers",
         {{"StartTime", "2"}, {"EndTime", "7 s"}, {"KeyConfidence", "0.5"}, {"IsSingleNote", 1}},
         2.0,
         5.0,
         {},
         0.5f,
         true},
        {"wrong types",
         {{"StartTime", QVariantList{1}},
          {"EndTime", QVariantMap{}},
          {"Key", 8},
          {"IsSingleNote", "no"}},
         0.0,
         0.0,
         {},
         0,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto segment = HVXAnalysisSegment::segmentWithJSONDictionary(row.answer);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->startTime(), row.startTime);
        EXPECT_EQ(segment->length(), row.length);
        // Reading a dictionary always sets a length, even when EndTime is absent. This differs
        // from a new segment, which reports no end time.
        EXPECT_TRUE(segment->hasEndTime());
        EXPECT_EQ(segment->key(), row.key);
        EXPECT_EQ(segment->confidence(), row.confidence);
        EXPECT_EQ(segment->isSingleNote(), row.singleNote);
    }
    EXPECT_FALSE(HVXAnalysisSegment::segmentWithJSONDictionary(QVariant()));
    EXPECT_FALSE(HVXAnalysisSegment::segmentWithJSONDictionary(QVariantList{}));
}

// Fills the fields the later tests compare, including the ones that copy() or the archive leave
// out, so that a loss can be told from a value that was never set.
std::shared_ptr<HVXAnalysisSegment> filledSegment() {
    auto segment = HVXAnalysisSegment::segment();
    segment->setStartTime(1.25);
    segment->setLength(33.5);
    segment->setPitch(438.5f);
    float power[12];
    for (int i = 0; i < 12; ++i) {
        power[i] = 0.1f * float(i + 1);
    }
    segment->setPower(power);
    power[0] = 99.0f;  // the segment keeps its own copy
    segment->setKey("11B");
    segment->setEnergy(7);
    segment->setConfidence(0.8f);
    segment->setSingleNote(true);
    segment->setVolume(-9.5f);
    segment->setFeatures(QList<double>(88, 0.01));
    return segment;
}

TEST(HVXAnalysisSegment, ArchiveRoundTripDropsFeatures) {
    const auto source = filledSegment();
    const auto decoded =
        HVXKeyedArchive::unarchive<HVXAnalysisSegment>(HVXKeyedArchive::archivedData(*source));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->startTime(), 1.25);
    EXPECT_EQ(decoded->length(), 33.5);
    EXPECT_EQ(decoded->pitch(), 438.5f);
    // Exact comparison is right here: the archive has to return the same floats, not close ones.
    EXPECT_TRUE(std::equal(decoded->power(), decoded->power() + 12, source->power()));
    EXPECT_EQ(decoded->power()[0], 0.1f);
    EXPECT_EQ(decoded->key(), "11B");
    EXPECT_EQ(decoded->energy(), 7u);
    EXPECT_EQ(decoded->confidence(), 0.8f);
    EXPECT_TRUE(decoded->isSingleNote());
    EXPECT_EQ(decoded->volume(), -9.5f);
    // Features are not archived, so the 88 entries set on the source come back as no list at all,
    // not as an empty one.
    EXPECT_FALSE(decoded->features());
}

TEST(HVXAnalysisSegment, DamagedArchivesGiveDefaults) {
    QCborMap keys;
    // encode() fills the bare key map without the archive envelope, so single entries can be
    // swapped before decode() reads them.
    filledSegment()->encode(keys);
    struct Row {
        const char* name;
        QString key;
        QCborValue value;
    };
    const std::vector<Row> rows = {
        {"short power", HVXAnalysisSegment_powerKey, QByteArray(47, '\x7f')},
        {"long power", HVXAnalysisSegment_powerKey, QByteArray(4096, '\x7f')},
        {"power as text", HVXAnalysisSegment_powerKey, QStringLiteral("power")},
        {"start as text", HVXAnalysisSegment_startTimeKey, QStringLiteral("1")},
        {"key as number", HVXAnalysisSegment_keyKey, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row damages its own copy, so that exactly one field is wrong at a time.
        QCborMap damaged = keys;
        damaged.insert(row.key, row.value);
        const auto segment = HVXAnalysisSegment::decode(damaged);
        ASSERT_TRUE(segment);
        // Power of the wrong size or type is dropped whole: twelve zeros, with no partial copy
        // from the short or the long data.
        if (row.key == HVXAnalysisSegment_powerKey) {
            EXPECT_EQ(std::count(segment->power(), segment->power() + 12, 0.0f), 12);
        } else {
            // In the other rows the power must survive. 0.1f * 2 is exactly 0.2f, since doubling a
            // float does not round.
            EXPECT_EQ(segment->power()[1], 0.2f);
        }
        // Archived text is not converted: "1" gives 0.0 here, whereas the service dictionary
        // accepts numbers written as text.
        EXPECT_EQ(segment->startTime(), row.key == HVXAnalysisSegment_startTimeKey ? 0.0 : 1.25);
        EXPECT_EQ(segment->key(), row.key == HVXAnalysisSegment_keyKey ? QString() : "11B");
    }
}

TEST(HVXAnalysisSegment, CopyCarriesOnlyTheMeasuredFields) {
    const auto source = filledSegment();
    const auto copy = source->copy();
    EXPECT_EQ(copy->startTime(), 1.25);
    EXPECT_EQ(copy->length(), 33.5);
    EXPECT_EQ(copy->pitch(), 438.5f);
    EXPECT_EQ(copy->key(), "11B");
    EXPECT_EQ(copy->volume(), -9.5f);
    // The copy needs its own power array. Sharing the pointer would tie its values and lifetime to
    // the source.
    EXPECT_NE(copy->power(), source->power());
    EXPECT_TRUE(std::equal(copy->power(), copy->power() + 12, source->power()));
    // These four are left at their defaults on purpose of the contract: code that needs them in a
    // copy has to set them again.
    EXPECT_EQ(copy->confidence(), 0.0f);
    EXPECT_FALSE(copy->isSingleNote());
    EXPECT_EQ(copy->energy(), 0u);
    EXPECT_FALSE(copy->features());
}

TEST(HVXAnalysisSegment, ChronologicalOrder) {
    std::vector<std::shared_ptr<HVXAnalysisSegment>> segments;
    for (double start : {10.0, 0.0, 10.0}) {
        segments.push_back(HVXAnalysisSegment::segment());
        segments.back()->setStartTime(start);
    }
    // Kept to tell the two segments at 10.0 apart after sorting: as they compare equal, the stable
    // sort must leave this one first.
    const auto first10 = segments[0];
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a->chronologicalCompare(*b) < 0; });
    EXPECT_EQ(segments[0]->startTime(), 0.0);
    EXPECT_EQ(segments[1], first10);
    EXPECT_EQ(segments[1]->chronologicalCompare(*segments[2]), 0);
    EXPECT_EQ(segments[0]->chronologicalCompare(*segments[1]), -1);
    EXPECT_EQ(segments[1]->chronologicalCompare(*segments[0]), 1);
    // NaN is neither smaller nor larger than a number, so the comparison reports 0. It is set only
    // after the sort, which needs a consistent order.
    segments[0]->setStartTime(std::nan(""));
    EXPECT_EQ(segments[0]->chronologicalCompare(*segments[1]), 0);
}

}  // namespace
