/*
 * Checks how the custom tag properties turn into base64 text holding a JSON object and back again.
 * A property yields its dictionary through JSONDict and its text through tagData;
 * propertyWithTagData reverses this and gives a null result when the text does not fit the
 * requested type. Further tests fix the equality rules, which differ between the classes, and the
 * algorithm version that a class keeps for the whole process.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "tags/HVXTagBase64.h"
#include "tags/HVXTagCustomProperty.h"

namespace {
// Encodes hand-written JSON, so a test can feed in shapes that tagData would not produce itself.
QByteArray payload(const char* json) { return HVXTagEncodeBase64(QByteArray(json)); }
}  // namespace

TEST(HVXTagCustomProperty, PayloadsSurviveARoundTrip) {
    const auto key = HVXTagKey::keyWithKey(QStringLiteral("8A"), 3);
    const auto energy = HVXTagEnergy::keyWithEnergy(7, 2);
    const auto grid = HVXTagBeatGrid::beatGridWithBeats({0.5, 1.0, 1.5}, 120.0f, 4);
    // The second cue has no name, so the round trip also shows that an absent name comes back null
    // rather than empty.
    const auto cues = HVXTagCuePoints::cuePointsWithCuePointArray(
        {HVXTagCuePoint(1.5, QStringLiteral("Drop")), HVXTagCuePoint(3.25, QString())}, 1);
    const auto record = HVXTagLustrafy::tagWithBackupFileName(QStringLiteral("a.wav"), true);

    auto readKey = HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(key->tagData());
    // The result must be tested before use, because a rejected payload gives null; ASSERT ends the
    // test here instead of dereferencing it.
    ASSERT_TRUE(readKey);
    EXPECT_TRUE(readKey->isEqual(*key));
    auto readEnergy = HVXTagCustomProperty::propertyWithTagData<HVXTagEnergy>(energy->tagData());
    ASSERT_TRUE(readEnergy);
    EXPECT_TRUE(readEnergy->isEqual(*energy));
    auto readGrid = HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(grid->tagData());
    ASSERT_TRUE(readGrid);
    EXPECT_TRUE(readGrid->isEqual(*grid));
    auto readCues = HVXTagCustomProperty::propertyWithTagData<HVXTagCuePoints>(cues->tagData());
    ASSERT_TRUE(readCues);
    EXPECT_TRUE(readCues->isEqual(*cues));
    EXPECT_EQ(readCues->cuePoints().at(0).time(), 1.5);
    EXPECT_TRUE(readCues->cuePoints().at(1).name().isNull());
    auto readRecord = HVXTagCustomProperty::propertyWithTagData<HVXTagLustrafy>(record->tagData());
    ASSERT_TRUE(readRecord);
    EXPECT_TRUE(readRecord->isEqual(*record));
}

TEST(HVXTagCustomProperty, DictionaryForms) {
    const auto cues = HVXTagCuePoints::cuePointsWithCuePointArray(
        {HVXTagCuePoint(1.5, QString()), HVXTagCuePoint(2.0, QStringLiteral("B"))}, 5);
    const QJsonObject dict = *cues->JSONDict();
    EXPECT_EQ(dict.value("source").toString(), QStringLiteral("harmovexia"));
    EXPECT_EQ(dict.value("algorithm").toInteger(), 5);
    const QJsonArray array = dict.value("cues").toArray();
    ASSERT_EQ(array.size(), 2);
    // Cue times are seconds in memory but milliseconds in the dictionary: 1.5 becomes 1500. A null
    // name leaves its entry out altogether.
    EXPECT_EQ(array.at(0).toObject().value("time").toDouble(), 1500.0);
    EXPECT_FALSE(array.at(0).toObject().contains("name"));
    EXPECT_EQ(array.at(1).toObject().value("name").toString(), QStringLiteral("B"));
    EXPECT_TRUE(QJsonDocument::fromJson(HVXTagDecodeBase64(cues->tagData())).isObject());

    // A key without text and a grid without beats have no dictionary, and without a dictionary
    // tagData is null too. An empty cue list still has one, since dereferencing it here is
    // allowed.
    EXPECT_FALSE(HVXTagKey(QString(), 1).JSONDict());
    EXPECT_FALSE(HVXTagBeatGrid().JSONDict());
    EXPECT_TRUE(HVXTagCuePoints({}, 1).JSONDict()->value("cues").toArray().isEmpty());
    EXPECT_TRUE(HVXTagKey(QString(), 1).tagData().isNull());

    const QJsonObject record = *HVXTagLustrafy(QString(), false).JSONDict();
    // Qt treats null and empty strings as equal in this comparison, so tests that must tell them
    // apart use isNull().
    EXPECT_EQ(record.value("backupFileName").toString(), QStringLiteral(""));
    EXPECT_FALSE(record.contains("source"));
    EXPECT_FALSE(record.contains("algorithm"));
}

TEST(HVXTagCustomProperty, ReadingKeepsTheSystemsSourceAndNarrowsTheTempo) {
    const auto key = HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(
        payload(R"({"source":"elsewhere","algorithm":2,"key":"5B"})"));
    ASSERT_TRUE(key);
    // The source named in the payload is not taken over; the object reports its own.
    EXPECT_EQ(key->source(), QStringLiteral("harmovexia"));
    EXPECT_EQ(key->key(), QStringLiteral("5B"));
    const auto grid = HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(
        payload(R"({"beats":[1,2],"tempo":128.123456789})"));
    ASSERT_TRUE(grid);
    // The JSON number is a double, but the tempo goes through float. Near 128 floats are 1/65536
    // apart, so 128.123456789 becomes about 128.123459. This payload also shows that source and
    // algorithm may be missing.
    EXPECT_EQ(grid->tempo(), double(128.123456789f));
    // An empty name, a JSON null and a missing entry all read back as a null name.
    for (const char* name : {R"({"backupFileName":""})", R"({"backupFileName":null})", "{}"}) {
        SCOPED_TRACE(name);
        const auto record =
            HVXTagCustomProperty::propertyWithTagData<HVXTagLustrafy>(payload(name));
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->backupFileName().isNull());
    }
}

TEST(HVXTagCustomProperty, PayloadsOfTheWrongShapeGiveNoProperty) {
    // A value of the wrong JSON type rejects the whole property; nothing is converted or skipped.
    // One string among the beats is enough, as is a text where the algorithm number belongs.
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(payload(R"({"key":5})")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(
        payload(R"({"key":"1A","algorithm":"x"})")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(
        payload(R"({"beats":"1,2","tempo":120})")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(
        payload(R"({"beats":[1,"2"],"tempo":120})")));
    EXPECT_FALSE(
        HVXTagCustomProperty::propertyWithTagData<HVXTagCuePoints>(payload(R"({"cues":[1500]})")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagCuePoints>(
        payload(R"({"cues":[{"time":"1500"}]})")));
    EXPECT_FALSE(
        HVXTagCustomProperty::propertyWithTagData<HVXTagEnergy>(payload(R"({"energyLevel":[7]})")));
    // The last four fail before any field is looked at: an array instead of an object, broken
    // JSON, characters outside the base64 alphabet, and no bytes at all.
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(payload(R"(["key"])")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(payload("{not json")));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>("!!!!"));
    EXPECT_FALSE(HVXTagCustomProperty::propertyWithTagData<HVXTagKey>(QByteArray()));
}

TEST(HVXTagCustomProperty, Equality) {
    const auto grid = [](QList<double> beats, float tempo) {
        return HVXTagBeatGrid::beatGridWithBeats(beats, tempo, 1);
    };
    // Near 120 floats are about 0.0000076 apart, so 120.000001 rounds to 120 and the tempos are
    // identical. Beat times have a tolerance instead: a difference of 1e-14 passes and 2e-13 does
    // not.
    EXPECT_TRUE(grid({1.0}, 120.0f)->isEqual(*grid({1.0}, float(120.000001))));
    EXPECT_FALSE(grid({1.0}, 120.0f)->isEqual(*grid({1.0}, 120.001f)));
    EXPECT_TRUE(grid({1.0}, 120.0f)->isEqual(*grid({1.0 + 1e-14}, 120.0f)));
    EXPECT_FALSE(grid({1.0}, 120.0f)->isEqual(*grid({1.0 + 2e-13}, 120.0f)));
    EXPECT_FALSE(grid({1.0}, 120.0f)->isEqual(*grid({1.0, 2.0}, 120.0f)));
    EXPECT_TRUE(grid({}, 120.0f)->isEqual(*grid({}, 120.0f)));
    // Grids that are equal within the tolerance must hash alike, or hashed containers would miss
    // them.
    EXPECT_EQ(grid({1.0}, 120.0f)->hash(), grid({1.0 + 1e-14}, 120.0f)->hash());

    EXPECT_FALSE(HVXTagKey(QStringLiteral("1A"), 1).isEqual(HVXTagKey(QStringLiteral("1A"), 2)));
    // Two null keys are unequal even with the same algorithm, whereas two null backup file names
    // below are equal. A null backup name still differs from an empty one.
    EXPECT_FALSE(HVXTagKey(QString(), 1).isEqual(HVXTagKey(QString(), 1)));
    EXPECT_FALSE(HVXTagKey(QStringLiteral("7"), 1).isEqual(HVXTagEnergy(7, 1)));
    EXPECT_TRUE(HVXTagCuePoints({HVXTagCuePoint(1.0, "A")}, 1)
                    .isEqual(HVXTagCuePoints({HVXTagCuePoint(1.0009, "A")}, 1)));
    EXPECT_FALSE(HVXTagCuePoints({HVXTagCuePoint(1.0, "A")}, 1)
                     .isEqual(HVXTagCuePoints({HVXTagCuePoint(1.0, QString())}, 1)));
    EXPECT_TRUE(HVXTagLustrafy(QString(), true).isEqual(HVXTagLustrafy(QString(), true)));
    EXPECT_FALSE(HVXTagLustrafy(QString(), true).isEqual(HVXTagLustrafy("", true)));
}

TEST(HVXTagCustomProperty, VersionStoresArePerClass) {
    // The versions are process-wide: other tests of the program may have set them.
    const int keyBefore = HVXTagKey::algorithmVersion();
    const int energyBefore = HVXTagEnergy::algorithmVersion();
    const int cuePointsBefore = HVXTagCuePoints::algorithmVersion();
    // Offsets from the saved values guarantee a real change whatever was set before. The checks
    // use EXPECT, which carries on after a failure, so the old versions are put back in either
    // case.
    HVXTagKey::setAlgorithmVersion(keyBefore + 4);
    HVXTagCuePoints::setAlgorithmVersion(cuePointsBefore + 9);
    EXPECT_EQ(HVXTagKey::algorithmVersion(), keyBefore + 4);
    EXPECT_EQ(HVXTagEnergy::algorithmVersion(), energyBefore);
    EXPECT_EQ(HVXTagCuePoints::algorithmVersion(), cuePointsBefore + 9);
    HVXTagKey::setAlgorithmVersion(keyBefore);
    HVXTagCuePoints::setAlgorithmVersion(cuePointsBefore);
}

TEST(HVXTagCustomProperty, LargeGridEncodesAndDecodes) {
    QList<double> beats;
    for (int i = 0; i < 3000; ++i) {
        // Multiples of 0.5 are exact in binary, so the beats add no rounding of their own to the
        // round trip.
        beats.append(i * 0.5);
    }
    const auto grid = HVXTagBeatGrid::beatGridWithBeats(beats, 120.0f, 1);
    const auto read = HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(grid->tagData());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(*grid));
}
