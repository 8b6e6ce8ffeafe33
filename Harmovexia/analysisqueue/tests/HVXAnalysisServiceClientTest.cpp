/*
 * Exercises the analysis service client from both ends: the request text built from segments,
 * track information and cue scores, and the result or error made from an answer. Some tests call
 * the static builders and parsers directly, while others run analyzeTrack against a local canned
 * server, whose address reaches the client through the user defaults. One test replaces the
 * network with an in-process handler. The defaults, the in-process handler, the time-out and the
 * silent state of a server address all outlive a single call, so a test that changes one of them
 * affects what later calls do.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <iterator>
#include <limits>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTries.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/EnergyFeatureExtractor.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXLoader.h"
#include "tests/support/HVXCannedAnswerServer.h"

namespace {

// The second argument is a length, not an end time: segment(30, 30) runs from 30 to 60 seconds.
std::shared_ptr<HVXAnalysisSegment> segment(double start, double length) {
    auto result = HVXAnalysisSegment::segment();
    result->setStartTime(start);
    result->setLength(length);
    return result;
}

// An answer that passes every parsing check, used both as a server body and as direct parser
// input. Tests compare its main key, cue time and overall energy with literals, so changing a
// value here means changing those expectations too.
const QByteArray kGoodAnswer = R"({"KeySummary": {"MainKey": "8A", "SecondKey": null},
    "Segments": [{"StartTime": 0, "EndTime": 10, "Key": "8A", "KeyConfidence": 0.5}],
    "EnergyLevelSegments": [{"StartTime": 0, "EndTime": 10, "EnergyLevel": 6}],
    "CuePoints": [{"Time": 0.5, "EnergyLevel": 6}], "OverallEnergy": 6})";

class AnalysisServiceClient : public ::testing::Test {
protected:
    // Other tests of the program may leave an in-process service installed.
    void SetUp() override { HVXAnalysisServiceTransport::setInProcessService(nullptr); }

    // Runs even when an ASSERT ends a test early, so a server address or the logging switch never
    // carries over to the next test. The in-process handler has to go as well, because the one
    // installed below holds a reference to a local variable of its test body.
    void TearDown() override {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        for (const QString& key : {HVXAnalysisServerKey, HVXLogJSONRequestsKey}) {
            defaults.removeObjectForKey(key);
        }
        HVXAnalysisServiceTransport::setInProcessService(nullptr);
    }

    static void useServer(const QString& address) {
        HVXUserDefaults::standardUserDefaults().setObject(HVXAnalysisServerKey, address);
    }

    // Sends the smallest useful track, one ten-second segment with no energy segments and no track
    // information. The tempo is a parameter so that a test can pass a value that JSON cannot
    // express.
    static std::optional<HVXAnalysisServiceResult> analyze(HVXError* error, double tempo = 120.0) {
        return HVXAnalysisServiceClient::client()->analyzeTrack({segment(0, 10)}, {}, std::nullopt,
                                                                tempo, 0.5, 32, {1.0}, error);
    }

    // Parses the built bytes back into an object, so callers check members and values without
    // depending on the layout of the text. Exact bytes are the concern of the recorded request
    // test.
    static QJsonObject requestObject(const QList<std::shared_ptr<HVXAnalysisSegment>>& segments,
                                     const QList<std::shared_ptr<HVXEnergySegment>>& energy,
                                     const std::optional<QVariantMap>& elite,
                                     const QList<double>& scores) {
        HVXError error;
        const QByteArray data = HVXAnalysisServiceClient::requestData(
            segments, energy, elite, 120.0, 0.5, 32, scores, &error);
        EXPECT_TRUE(error.isNull());
        return QJsonDocument::fromJson(data).object();
    }
};

}  // namespace

TEST(HVXCuePointDataFromScores, TrimsZeroRunsAndPacksLittleEndianFloats) {
    // The run of zeros is longer than one count byte can hold. 255 zeros are counted and the other
    // 45 stay in the data with the final 1.0, which gives the 46 floats expected below.
    QList<double> longIntro(300, 0.0);
    longIntro.append(1.0);
    // leading and trailing are the expected values of the two count bytes; middle is the number of
    // floats stored after them.
    struct Case {
        const char* name;
        QList<double> scores;
        int leading, trailing, middle;
    };
    // In the first row, two zeros are cut from the front and one from the back, leaving 0.5 and
    // 0.25. A list of nothing but zeros is not trimmed at all: both counts are 0 and the three
    // zeros are stored as floats.
    const Case cases[] = {
        {"example", {0, 0, 0.5, 0.25, 0}, 2, 1, 2},
        {"all zero", {0, 0, 0}, 0, 0, 3},
        {"300 leading zeros", longIntro, 255, 0, 46},
        {"no zeros", {1, 2}, 0, 0, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes =
            QByteArray::fromBase64(HVXCuePointDataFromScores(row.scores).toLatin1());
        // Two count bytes, then four bytes for each float. This must stop the test on a mismatch,
        // since the next lines index into the bytes.
        ASSERT_EQ(bytes.size(), 2 + 4 * row.middle);
        EXPECT_EQ(quint8(bytes[0]), row.leading);
        EXPECT_EQ(quint8(bytes[1]), row.trailing);
    }
    // The float 0.5 is 0x3F000000 and 0.25 is 0x3E800000, so with the low byte first they read
    // 0000003F and 0000803E. The counts 2 and 1 come before them.
    EXPECT_EQ(QByteArray::fromBase64(HVXCuePointDataFromScores({0, 0, 0.5, 0.25, 0}).toLatin1()),
              QByteArray::fromHex("0201"
                                  "0000003F"
                                  "0000803E"));
    EXPECT_EQ(HVXCuePointDataFromScores({0, 0, 0.5, 0.25, 0}), QStringLiteral("AgEAAAA/AACAPg=="));
    // No scores give an empty string, not the encoding of two zero counts.
    EXPECT_EQ(HVXCuePointDataFromScores({}), QString());
}

TEST_F(AnalysisServiceClient, RequestCarriesTheMembersInTheGivenOrder) {
    // The later segment comes first here, and likewise in the key segments, so that any sorting by
    // time would show up in the checks below.
    auto energyLate = HVXEnergySegment::segmentWithJSONDictionary(
        QVariantMap{{"StartTime", 30.0}, {"EndTime", 60.0}});
    auto energyEarly = HVXEnergySegment::segmentWithJSONDictionary(
        QVariantMap{{"StartTime", 0.0}, {"EndTime", 30.0}});
    const QJsonObject request =
        requestObject({segment(30, 30), segment(0, 30)}, {energyLate, energyEarly}, std::nullopt,
                      {0, 0, 0.5, 0.25, 0});
    // The last segment in the list ends at 30, so a duration taken simply from the last element
    // would be wrong here.
    EXPECT_EQ(request.value("DurationInSeconds").toDouble(), 60.0);
    const QJsonArray segments = request.value("Segments").toArray();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].toObject().value("StartTime").toDouble(), 30.0);
    EXPECT_EQ(segments[1].toObject().value("EndTime").toDouble(), 30.0);
    EXPECT_EQ(
        request.value("EnergySegmentData").toArray()[0].toObject().value("StartTime").toDouble(),
        30.0);
    EXPECT_FALSE(request.contains("EliteData"));
    EXPECT_EQ(request.value("CuePointData").toString(), QStringLiteral("AgEAAAA/AACAPg=="));
    EXPECT_EQ(request.value("CuePointStartBeat").toInteger(), 32);
    // This version travels as a JSON number while the two after it are strings. The conversions
    // are strict: toString() on a number would give an empty string.
    EXPECT_EQ(request.value("KeyAlgorithmVersion").toInteger(), 94);
    EXPECT_EQ(request.value("EnergyAlgorithmVersion").toString(), "2");
    EXPECT_EQ(request.value("CuePointAlgorithmVersion").toString(), "3");
    EXPECT_EQ(request.value("ProductName").toString(), "Harmovexia");
    EXPECT_EQ(request.value("ProductVersion").toString(), "10.3.0.4828");
    EXPECT_EQ(request.value("Platform").toString(), "MacOSX");

    const QVariantMap elite{{"LengthSeconds", 201.0}, {"SongName", QVariant::fromValue(nullptr)}};
    const QJsonObject withElite = requestObject({segment(0, 10)}, {}, elite, {});
    // An empty energy list leaves its member out altogether, just as absent track information does
    // above. A null value inside the track information is different: it stays in the request as
    // JSON null, and isNull() would be false for a missing member.
    EXPECT_FALSE(withElite.contains("EnergySegmentData"));
    EXPECT_TRUE(withElite.value("EliteData").toObject().value("SongName").isNull());
    EXPECT_EQ(withElite.value("CuePointData").toString(), QString());
}

// Awkward numbers among deterministic values in [0, 1).
QList<double> generatedValues(int count, unsigned seed) {
    // Signed zero, very large and very small magnitudes and long fractions are where number
    // formatting is most likely to differ. Some of them lie outside [0, 1). Editing this table
    // changes the recorded request text.
    const double awkward[] = {0.0,    -0.0,  0.1, 1e-7, 1e21, 123456.0,   9.1e15,  -2.5,
                              1e-300, 1e300, 0.3, 7e-5, 1e-4, 12345678.9, 0.000123};
    QList<double> values;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps around, so the sequence repeats exactly for a given seed. The
        // step also runs for the awkward entries, which means the value at a later index depends
        // only on the seed and that index.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 stay below 1 and fit a double exactly, so no rounding
        // enters the generated values.
        values.append(i < int(std::size(awkward)) ? awkward[i] : double(seed >> 8) / (1u << 24));
    }
    return values;
}

// The request text of a generated song with every kind of member: key segments with and without
// features, energy segments with and without features, cue scores and track information with
// awkward text. The recorded file is the text QJsonDocument wrote for this request
// (HVX_RECORD_GOLDEN=1 records it anew).
TEST_F(AnalysisServiceClient, RequestTextIsTheRecordedOneByteForByte) {
    auto withFeatures = segment(0, 95.25);
    const float powerValues[HVXAnalysisSegment::kPowerCount] = {
        0.1f, 0.3f, 1e-7f, 0.0f, -0.0f, 1e10f, 0.5f, 0.75f, 2.5e-8f, 0.999f, 0.0625f, 1.0f};
    withFeatures->setPower(powerValues);
    withFeatures->setFeatures(generatedValues(352, 5));
    QList<std::shared_ptr<HVXEnergySegment>> energy;
    // The two records cover 0 to 47.625 and 47.625 to 95.25. With the segment without features
    // added after the loop they reach 96 seconds, the same span as the two key segments. These
    // times are exact in binary.
    for (int i = 0; i < 2; ++i) {
        EnergyFeatureExtractor::SegmentFeatures record;
        record.tempo = 124.0;
        record.startTime = 47.625 * i;
        record.endTime = 47.625 * (i + 1);
        record.volume = -13.37 - i;
        const QList<double> features =
            generatedValues(EnergyFeatureExtractor::kFeatureCount, 7 + unsigned(i));
        record.features.assign(features.cbegin(), features.cend());
        energy.append(HVXEnergySegment::segmentWithSegmentFeatures(&record));
    }
    energy.append(HVXEnergySegment::segmentWithJSONDictionary(
        QVariantMap{{"StartTime", 95.25}, {"EndTime", 96.0}}));
    // The song name mixes characters that JSON must escape with text outside ASCII, including one
    // character that needs a surrogate pair in UTF-16. Null and empty text are both present
    // because they are distinct in JSON. The tempo is a float, whose nearest value to 124.7 is
    // about 124.699997, so the way floats are widened can show in the bytes.
    const QVariantMap elite{
        {"SongName", QStringLiteral("Say \"hi\" \\ tab\t\x01 é 日本 \U0001F600")},
        {"ArtistName", QVariant::fromValue(nullptr)},
        {"Genre", QString()},
        {"LengthSeconds", 96.0},
        {"Tempo", QVariant(124.7f)},
    };
    HVXError error;
    const QByteArray request =
        HVXAnalysisServiceClient::requestData({withFeatures, segment(95.25, 0.75)}, energy, elite,
                                              124.0, 0.35, 32, generatedValues(300, 11), &error);
    // Checked before the recording branch, so a request that failed to build cannot overwrite the
    // recorded file.
    ASSERT_TRUE(error.isNull());

    QFile recorded(HVX_TEST_SOURCE_DIR "/Harmovexia/shell/tests/golden/service-request.json");
    // A recording run returns before the comparison, so it accepts whatever text the current code
    // produces. Run again without the variable to compare.
    if (qEnvironmentVariable("HVX_RECORD_GOLDEN") == QLatin1String("1")) {
        ASSERT_TRUE(recorded.open(QIODevice::WriteOnly));
        recorded.write(request);
        return;
    }
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(request, recorded.readAll());
}

TEST_F(AnalysisServiceClient, RequestsThatCannotBeSentFailBeforeSending) {
    HVXCannedAnswerServer server;
    useServer(server.address());
    HVXError error;
    EXPECT_FALSE(HVXAnalysisServiceClient::client()->analyzeTrack({}, {}, std::nullopt, 120, 0, 0,
                                                                  {}, &error));
    EXPECT_EQ(error.code(), HVXAnalysisNoSegmentsError);
    // JSON has no form for NaN, so the request cannot be built. The same error object is reused,
    // so this call must replace the code left by the previous one.
    EXPECT_FALSE(analyze(&error, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(error.domain(), HVXAnalysisDomain);
    EXPECT_EQ(error.code(), HVXAnalysisInvalidRequestError);
    // The server was reachable during both calls, so a count of zero shows that they failed before
    // anything was sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AnalysisServiceClient, TransportAndStatusFailures) {
    struct Case {
        const char* name;
        HVXCannedAnswer answer;
        QString domain;
        qint64 code;
    };
    // The first row carries a valid body, which shows that the status alone is enough to fail.
    // Text that is not JSON is reported in a different domain from the client's own errors, hence
    // the domain column.
    const Case cases[] = {
        {"server error", {500, kGoodAnswer}, HVXAnalysisDomain, HVXAnalysisServerStatusError},
        {"empty body", {200, ""}, HVXAnalysisDomain, HVXAnalysisNoDataError},
        {"not JSON", {200, "<html>"}, HVXCocoaErrorDomain, 3840},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new server for each row starts the request count afresh, so the check for one request
        // also shows that none of these failures is retried.
        HVXCannedAnswerServer server;
        server.setAnswer(row.answer);
        useServer(server.address());
        HVXError error;
        EXPECT_FALSE(analyze(&error));
        EXPECT_EQ(error.domain(), row.domain);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(server.requestCount(), 1);
    }

    HVXCannedAnswerServer good;
    good.setAnswer({200, kGoodAnswer});
    useServer(good.address());
    HVXError error;
    ASSERT_TRUE(analyze(&error));
    const HVXCannedRequest sent = good.requests().first();
    EXPECT_EQ(sent.path, HVXAnalysisServicePath);
    EXPECT_EQ(sent.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(sent.userAgent, "Harmovexia Mac");

    HVXCannedAnswerServer status500;
    status500.setAnswer({500, ""});
    useServer(status500.address());
    EXPECT_FALSE(analyze(&error));
    // The status is nested: the user info holds a ServerResponse map, and the code is inside that.
    EXPECT_EQ(error.userInfo().value("ServerResponse").toMap().value("StatusCode").toInt(), 500);
}

TEST_F(AnalysisServiceClient, UnreachableServiceIsATransportFailure) {
    // The server lives only within the inner block. Its port number is kept after it is gone,
    // which gives a loopback address where a connection should be refused.
    int port = 0;
    {
        HVXCannedAnswerServer closed;
        port = closed.port();
    }
    for (const QString& address : {QStringLiteral("http://127.0.0.1:%1").arg(port),
                                   QStringLiteral("http://example.com"), QString()}) {
        SCOPED_TRACE(address.toStdString());
        useServer(address);
        HVXError error;
        EXPECT_FALSE(analyze(&error));
        EXPECT_EQ(error.code(), HVXAnalysisTransportError);
        // The client's own code says only that transport failed; the cause has to be kept as the
        // underlying error.
        EXPECT_FALSE(error.underlyingError().isNull());
    }
}

TEST_F(AnalysisServiceClient, InProcessServiceAnswersWithoutNetwork) {
    int calls = 0;
    // No server address is set in this test. The handler stands in for the whole exchange: it
    // writes the status through the pointer and returns the body, which is then parsed like a
    // server's answer.
    HVXAnalysisServiceTransport::setInProcessService(
        [&calls](const QByteArray& method, const QString& path, const QByteArray&, int* status) {
            ++calls;
            EXPECT_EQ(method, "POST");
            EXPECT_EQ(path, HVXAnalysisServicePath);
            *status = 200;
            return kGoodAnswer;
        });
    HVXError error;
    const auto result = analyze(&error);
    ASSERT_TRUE(result);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->keySummary.value("MainKey").toString(), "8A");
}

TEST_F(AnalysisServiceClient, AnswerParsing) {
    struct Case {
        const char* name;
        QByteArray answer;
        qint64 code;  // 0: success
    };
    // Code 9 covers an answer whose key summary is missing or invalid, and it wins over 10: the
    // first row has an empty segment list too, yet gives 9. Code 10 needs a valid summary but no
    // usable segment, and cue points do not make up for that. The key "0" is refused as a second
    // key, although it is accepted as a main key further down.
    const Case cases[] = {
        {"key summary null", R"({"KeySummary": null, "Segments": []})", 9},
        {"key summary absent", R"({"Segments": []})", 9},
        {"no main key", R"({"KeySummary": {}})", 9},
        {"main key null", R"({"KeySummary": {"MainKey": null}})", 9},
        {"main key a number", R"({"KeySummary": {"MainKey": 8}})", 9},
        {"second key not a code", R"({"KeySummary": {"MainKey": "8A", "SecondKey": "13C"}})", 9},
        {"second key no key", R"({"KeySummary": {"MainKey": "8A", "SecondKey": "0"}})", 9},
        {"top level array", R"([1, 2])", 9},
        {"no usable segment",
         R"({"KeySummary": {"MainKey": "8A"}, "Segments": [1, {"Key": "Z"}],
             "CuePoints": [{"Time": 1}]})",
         10},
        {"segments not an array", R"({"KeySummary": {"MainKey": "8A"}, "Segments": {}})", 10},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HVXError error;
        EXPECT_FALSE(HVXAnalysisServiceClient::resultFromData(row.answer, &error));
        EXPECT_EQ(error.domain(), HVXAnalysisDomain);
        EXPECT_EQ(error.code(), row.code);
    }

    HVXError error;
    HVXAnalysisServiceClient::resultFromData(R"({"KeySummary": null})", &error);
    // contains() is needed because value() returns a null variant for a missing entry as well. A
    // summary sent as null is kept in the user info, while an absent one leaves it empty, even
    // though the error object still held the earlier entry.
    ASSERT_TRUE(error.userInfo().contains("AnalysisSummary"));
    EXPECT_TRUE(error.userInfo().value("AnalysisSummary").isNull());
    HVXAnalysisServiceClient::resultFromData(R"({"Segments": []})", &error);
    EXPECT_TRUE(error.userInfo().isEmpty());

    // Flawed entries are dropped or repaired one by one without failing the answer. The segment
    // with key "bad" is dropped, and the one from 5 to 2 gets length 0 instead of -3. Energy level
    // 12 is limited to 10, the text "7" becomes 7 and the array [3] becomes 0. The entry that is
    // not an object is dropped, which leaves three of four.
    const auto sparse = HVXAnalysisServiceClient::resultFromData(
        R"({"KeySummary": {"MainKey": "12B", "SecondKey": null},
            "Segments": [{"StartTime": 0, "EndTime": 5, "Key": "12B"}, {"Key": "bad"},
                         {"StartTime": 5, "EndTime": 2, "Key": "1A", "KeyConfidence": "0.5"}],
            "EnergyLevelSegments": [{"StartTime": 0, "EndTime": 5, "EnergyLevel": 12},
                                    {"EnergyLevel": "7"}, [], {"EnergyLevel": [3]}],
            "CuePoints": null})",
        &error);
    ASSERT_TRUE(sparse);
    ASSERT_EQ(sparse->segments.size(), 2);
    EXPECT_EQ(sparse->segments[1]->length(), 0.0);
    EXPECT_FLOAT_EQ(sparse->segments[1]->confidence(), 0.5f);
    ASSERT_EQ(sparse->energyLevelSegments.size(), 3);
    EXPECT_EQ(sparse->energyLevelSegments[0]->energyLevel(), 10u);
    EXPECT_EQ(sparse->energyLevelSegments[1]->energyLevel(), 7u);
    EXPECT_EQ(sparse->energyLevelSegments[2]->energyLevel(), 0u);
    EXPECT_TRUE(sparse->cuePoints.isEmpty());
    EXPECT_EQ(sparse->overallEnergy, 0.0f);

    // A sound without key evidence has no key, nor have its segments.
    const auto keyless = HVXAnalysisServiceClient::resultFromData(
        R"({"KeySummary": {"MainKey": "0", "SecondKey": null},
            "Segments": [{"StartTime": 0, "EndTime": 5, "Key": "0"}]})",
        &error);
    ASSERT_TRUE(keyless);
    EXPECT_EQ(keyless->keySummary.value("MainKey").toString(), HVXNoKeyCode);
    ASSERT_EQ(keyless->segments.size(), 1);
    EXPECT_EQ(keyless->segments[0]->key(), HVXNoKeyCode);

    const auto full = HVXAnalysisServiceClient::resultFromData(kGoodAnswer, &error);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->cuePoints.size(), 1);
    EXPECT_EQ(full->cuePoints[0]->time(), 0.5);
    EXPECT_EQ(full->overallEnergy, 6.0f);
}

TEST_F(AnalysisServiceClient, RequestLogHoldsTheBytesSentUnderASafeName) {
    HVXCannedAnswerServer server;
    server.setAnswer({200, kGoodAnswer});
    useServer(server.address());
    HVXUserDefaults::standardUserDefaults().setBool(HVXLogJSONRequestsKey, true);
    // A title that would climb out of the log folder if used unchanged. The leading dots are
    // removed and the slash becomes an underscore, giving _x.txt.
    const QVariantMap elite{{"SongName", "../x"}};
    HVXError error;
    ASSERT_TRUE(HVXAnalysisServiceClient::client()->analyzeTrack({segment(0, 10)}, {}, elite, 120,
                                                                 0, 0, {}, &error));
    const QDir folder(HVXAnalysisRequestsFolderPath(false));
    EXPECT_TRUE(folder.path().endsWith("Harmovexia/AnalysisRequests"));
    // Compares the full file list, so the test also fails if the folder already holds a log from
    // elsewhere.
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"_x.txt"});
    QFile log(folder.filePath("_x.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log must equal the body the server received, not merely hold equivalent JSON.
    EXPECT_EQ(log.readAll(), server.requests().first().body);

    struct Case {
        QString title;
        QString expected;
    };
    // A slash and a NUL each become an underscore, leading dots are dropped, and a long title is
    // cut to 120 characters before the extension is added.
    const Case cases[] = {
        {"Song", "Song.txt"},
        {QStringLiteral("a/b") + QChar(0) + QStringLiteral("c"), "a_b_c.txt"},
        {"...hidden", "hidden.txt"},
        {QString(500, 'n'), QString(120, 'n') + ".txt"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title.toStdString());
        EXPECT_EQ(HVXAnalysisRequestLogFileName(row.title), row.expected);
    }
    // A track without a title gets a name with the date, time and UTC offset, which changes from
    // run to run, so only its form can be checked.
    EXPECT_TRUE(HVXAnalysisRequestLogFileName(QString()).contains(
        QRegularExpression(R"(^Unknown Song \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}\.txt$)")));
}

TEST_F(AnalysisServiceClient, AStalledServerIsTriedOnceThenFailsFastUntilItAnswers) {
    HVXAnalysisServiceClient::setTimeoutInterval(0.5);
    HVXCannedAnswerServer server;
    // The last value holds the answer back well beyond the half-second time-out, so the server
    // accepts the request but seems dead to the client.
    server.setAnswer({200, kGoodAnswer, "application/json", 20000});
    useServer(server.address());

    HVXError error;
    EXPECT_FALSE(analyze(&error));
    EXPECT_EQ(error.code(), HVXAnalysisTransportError);
    EXPECT_EQ(server.requestCount(), 1) << "a time-out is not tried again";
    EXPECT_TRUE(HVXAnalysisServiceTries::isSilent(server.address()));

    // While silent, only the short versions request goes out, and the row fails at once.
    EXPECT_FALSE(analyze(&error));
    EXPECT_EQ(error.code(), HVXAnalysisTransportError);
    // One more request than before, and its path is the versions one, so the analysis request
    // itself was never sent. The count must hold before last() is used.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().last().path, HVXAnalysisVersionsPath);

    // The same server now answers without delay. The next call has to notice this by itself, send
    // the analysis request and clear the silent mark for the address.
    server.setAnswer({200, kGoodAnswer});
    EXPECT_TRUE(analyze(&error));
    EXPECT_FALSE(HVXAnalysisServiceTries::isSilent(server.address()));
    EXPECT_EQ(server.requests().last().path, HVXAnalysisServicePath);
    // The interval is static and TearDown does not touch it, so the half second must be undone
    // here or it would apply to later tests.
    HVXAnalysisServiceClient::setTimeoutInterval(0);
}
