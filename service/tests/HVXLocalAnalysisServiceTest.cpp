/*
 * Checks the analysis service's answers, starting from generated sound. Tones are summed into
 * sample buffers, run through the key analyser for their features and packed into a JSON request,
 * and the status and fields of the answer are compared with what the sound was built to give.
 * Further tests pass hand-made features, energy and cue data, or damaged requests, to the same
 * service. The last ones go through HTTP or the client: there the server is bound before its
 * thread starts and stopped before the join, and the in-process service and server address hold
 * for the whole process until cleared.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <thread>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXLoader.h"
#include "service/HVXLocalAnalysisService.h"
#include "service/HVXServiceEnergy.h"
#include "service/server/HVXAnalysisHTTPServer.h"

namespace {

// Samples per second: a chord of two seconds is 88,200 samples.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Tones with three partials, summed into the buffer from start for the given seconds.
void addTone(std::vector<float>& samples, double frequency, double start, double seconds,
             double amplitude) {
    const size_t first = size_t(start * kRate);
    const size_t count = size_t(seconds * kRate);
    // The second condition cuts a tone off at the end of the buffer, and a tone starting beyond it
    // adds nothing.
    for (size_t i = 0; i < count && first + i < samples.size(); ++i) {
        // Time counts from the tone's own start, so each tone begins at zero and not with a jump
        // in the middle of a wave.
        const double t = double(i) / kRate;
        // The tone itself and its second and third harmonics at 0.4 and 0.15 of its strength.
        const double value = std::sin(2 * kPi * frequency * t) +
                             0.4 * std::sin(4 * kPi * frequency * t) +
                             0.15 * std::sin(6 * kPi * frequency * t);
        // Added to what is there, so tones that share a time span sound together as a chord.
        samples[first + i] += float(amplitude * value);
    }
}

// A song in the key of a key-table row: I-vi-IV-V (i-VI-iv-v in minor) over a tonic bass, two
// seconds a chord, twice through.
std::vector<float> song(int row) {
    // Rows 0 to 11 are the major keys and 12 to 23 the minor ones, both counted in semitones from
    // A.
    const bool minor = row >= 12;
    // Row 3 gives 220 * 2^(3/12), about 261.6 Hz, which is C; row 12 wraps round to 220 Hz, the A
    // of A minor.
    const double tonic = 220.0 * std::pow(2.0, (row % 12) / 12.0);
    // Semitones from the tonic, with negative numbers below it. The first of each chord is its
    // root, which the bass line below relies on.
    const std::vector<std::vector<int>> chords =
        minor ? std::vector<std::vector<int>>{{0, 3, 7}, {-4, 0, 3}, {5, 8, 12}, {7, 10, 14}}
              : std::vector<std::vector<int>>{{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}};
    // Eight chords of two seconds fill the 16 s exactly.
    std::vector<float> samples(size_t(16 * kRate), 0.0f);
    for (int c = 0; c < 8; ++c) {
        const auto& chord = chords[size_t(c % 4)];
        for (int note : chord)
            addTone(samples, tonic * std::pow(2.0, note / 12.0), 2.0 * c, 2.0, 0.08);
        // The bass is the root of the current chord an octave lower: for the major vi chord, -3 -
        // 12 = -15 semitones from the tonic. Four tones that peak below 1.55 * 0.08 = 0.124 each
        // keep the sum under 0.5.
        addTone(samples, tonic * std::pow(2.0, (chord[0] - 12) / 12.0), 2.0 * c, 2.0, 0.08);
    }
    return samples;
}

// Runs the samples through a fresh analyser and returns the features that a request carries.
QList<double> keyFeatures(const std::vector<float>& samples) {
    HVXNewKeyAnalyzer analyzer;
    for (size_t i = 0; i < samples.size(); i += 512) {
        // The last block may be shorter: 705,600 samples make 1,378 blocks of 512 and one of 64.
        const UInt32 count = UInt32(std::min<size_t>(512, samples.size() - i));
        // One buffer with one channel, pointing straight into the samples; the size is in bytes,
        // not samples. The cast is needed because the buffer's data pointer is not const.
        AudioBufferList list{
            1, {{1, UInt32(count * sizeof(float)), const_cast<float*>(samples.data() + i)}}};
        analyzer.analyzeFrames(count, &list);
    }
    // The analysis has to be finished before its result is read.
    EXPECT_TRUE(analyzer.finishAnalysis());
    return analyzer.result()->features().value_or(QList<double>());
}

// A complete request with one segment over the whole duration, used as the base that tests alter
// field by field. At a tempo of 120 a beat lasts 0.5 s.
QJsonObject request(const QList<double>& features, double duration = 16.0) {
    QJsonArray featureArray;
    for (double value : features) featureArray.append(value);
    QJsonArray pitch;
    for (int i = 0; i < 12; ++i) pitch.append(0.0);
    return QJsonObject{
        {"Segments", QJsonArray{QJsonObject{{"StartTime", 0.0},
                                            {"EndTime", duration},
                                            {"PitchProbabilities", pitch},
                                            {"Features", featureArray}}}},
        {"DurationInSeconds", duration},
        {"Tempo", 120.0},
        {"DownbeatTime", 0.5},
        {"CuePointStartBeat", 32},
        {"CuePointData", ""},
    };
}

// Calls the service directly, without HTTP, and shows its answer if the status is not the expected
// one. A body that is not a JSON object comes back as an empty object, whose fields then read as
// missing.
QJsonObject answerFor(const QJsonObject& document, int expectedStatus = 200) {
    int status = 0;
    const QByteArray body = HVXLocalAnalysisService::analyzeSong(
        QJsonDocument(document).toJson(QJsonDocument::Compact), &status);
    EXPECT_EQ(status, expectedStatus) << body.constData();
    return QJsonDocument::fromJson(body).object();
}

// The key as the service writes it, for example "8B" for row 3, C major.
QString keywheel(int row) { return HVXKeyString(row, HVXKeyNotationKeywheel); }

}  // namespace

// C major and A minor share the same notes, so the service has to tell them apart by more than the
// notes present. Row 21 is 12 + 9 and so F-sharp minor, the minor key on the tonic of row 9.
TEST(HVXLocalAnalysisService, GeneratedSongsGetTheirMainKey) {
    // C major, its relative A minor, and F-sharp major (rows count semitones above A).
    for (int row : {3, 12, 9, 21}) {
        SCOPED_TRACE(keywheel(row).toStdString());
        const QJsonObject answer = answerFor(request(keyFeatures(song(row))));
        const QJsonObject summary = answer.value("KeySummary").toObject();
        EXPECT_EQ(summary.value("MainKey").toString(), keywheel(row));
        EXPECT_FALSE(summary.value("IsSingleNote").toBool());
        const QJsonArray segments = answer.value("Segments").toArray();
        ASSERT_EQ(segments.size(), 1);
        EXPECT_EQ(segments[0].toObject().value("Key").toString(), keywheel(row));
    }
}

// A single sine without harmonics or other notes; the request must carry its 8 s in place of the
// default 16.
TEST(HVXLocalAnalysisService, SineToneIsASingleNote) {
    std::vector<float> samples(size_t(8 * kRate), 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(2 * kPi * 440.0 * double(i) / kRate));
    }
    const QJsonObject answer = answerFor(request(keyFeatures(samples), 8.0));
    EXPECT_TRUE(answer.value("KeySummary").toObject().value("IsSingleNote").toBool());
    EXPECT_TRUE(answer.value("Segments").toArray()[0].toObject().value("IsSingleNote").toBool());
}

// Gives the service features that favour no note and expects the no-key code with zero confidence,
// not a guess. A silent part beside a part in C major must not disturb the song's key.
TEST(HVXLocalAnalysisService, NoKeyEvidenceGivesNoKey) {
    const QList<double> cMajor = keyFeatures(song(3));
    QJsonObject twoSegments = request(cMajor);
    QJsonArray segments = twoSegments.value("Segments").toArray();
    // JSON objects and arrays are values: this is a copy, so it has to be appended and the array
    // put back into the document below.
    QJsonObject silentPart = segments[0].toObject();
    silentPart["StartTime"] = 16.0;
    silentPart["EndTime"] = 32.0;
    silentPart["Features"] = QJsonArray{0.0, 0.0, 0.0};
    segments.append(silentPart);
    twoSegments["Segments"] = segments;
    const struct {
        const char* name;
        QJsonObject document;
        QString key;
    } cases[] = {
        {"all features zero", request(QList<double>(352, 0.0)), HVXNoKeyCode},
        {"every note alike, as in noise", request(QList<double>(352, 5000.0)), HVXNoKeyCode},
        {"no features", request({}), HVXNoKeyCode},
        {"silent part of a song in C major", twoSegments, keywheel(3)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QJsonObject answer = answerFor(row.document);
        const QJsonObject summary = answer.value("KeySummary").toObject();
        EXPECT_EQ(summary.value("MainKey").toString(), row.key);
        EXPECT_TRUE(summary.value("SecondKey").isNull());
        // Both sides are truth values: the confidence must be above zero exactly when a key is
        // expected.
        EXPECT_EQ(summary.value("KeyConfidence").toDouble() > 0.0, row.key != HVXNoKeyCode);
        for (const QJsonValue& segment : answer.value("Segments").toArray()) {
            // In the last case this covers the silent segment too, which must take on the key of
            // the song.
            EXPECT_EQ(segment.toObject().value("Key").toString(), row.key);
        }
    }
}

// The segments start at 8, 0 and 16 s, out of order on purpose. The service must sort them before
// merging to get one segment from 0 to 24 s.
TEST(HVXLocalAnalysisService, NeighbouringSegmentsOfOneKeyMerge) {
    const QList<double> cMajor = keyFeatures(song(3));
    QJsonObject document = request(cMajor);
    QJsonArray segments;
    for (double start : {8.0, 0.0, 16.0}) {
        QJsonObject segment = document.value("Segments").toArray()[0].toObject();
        segment["StartTime"] = start;
        segment["EndTime"] = start + 8.0;
        segments.append(segment);
    }
    document["Segments"] = segments;
    const QJsonArray keySegments = answerFor(document).value("Segments").toArray();
    ASSERT_EQ(keySegments.size(), 1);
    EXPECT_EQ(keySegments[0].toObject().value("StartTime").toDouble(), 0.0);
    EXPECT_EQ(keySegments[0].toObject().value("EndTime").toDouble(), 24.0);
}

// Sweeps loudness and density and checks that the level stays within 1 to 10 and does not drop as
// either one grows.
TEST(HVXLocalAnalysisService, EnergyNeverFallsAsLoudnessOrDensityRise) {
    auto features = [](double count) {
        std::vector<double> values(183, 0.0);
        // Sets one value in each of 14 groups of 13, at indexes 3, 16 and so on up to 172, within
        // the 183 values; the rest stay zero.
        for (int band = 0; band < 14; ++band) values[size_t(3 + 13 * band)] = count;
        return values;
    };
    // Holds the level reached at the highest density for the loudness before, so rows are compared
    // with each other at density 64.
    int previousRow = 0;
    // Steps of 3 and 2 are exact in a double, so the end values 6 and 64 are reached.
    for (double db = -60.0; db <= 6.0; db += 3.0) {
        int previous = 0;
        for (double count = 0.0; count <= 64.0; count += 2.0) {
            const int level = HVXService::energyLevel(db, features(count));
            ASSERT_GE(level, previous) << db << " dB, density " << count;
            ASSERT_GE(level, 1);
            ASSERT_LE(level, 10);
            previous = level;
        }
        ASSERT_GE(previous, previousRow) << db << " dB";
        previousRow = previous;
    }
    // An empty feature list is accepted, and very quiet sound gets the lowest level.
    EXPECT_EQ(HVXService::energyLevel(-90.0, {}), 1);
    EXPECT_GE(HVXService::energyLevel(0.0, features(64.0)), 9);

    QJsonObject document = request({});
    // The later segment is listed first, and its features are null while the other has none at
    // all; both forms must be accepted.
    document["EnergySegmentData"] =
        QJsonArray{QJsonObject{{"StartTime", 30.0},
                               {"EndTime", 60.0},
                               {"VolumeRmsDb", -6.0},
                               {"Features", QJsonValue()}},
                   QJsonObject{{"StartTime", 0.0}, {"EndTime", 30.0}, {"VolumeRmsDb", -40.0}}};
    const QJsonObject answer = answerFor(document);
    const QJsonArray levels = answer.value("EnergyLevelSegments").toArray();
    ASSERT_EQ(levels.size(), 2);
    EXPECT_EQ(levels[0].toObject().value("StartTime").toDouble(), 0.0);
    // After sorting, the first segment is the one at -40 dB and the second the one at -6 dB, so
    // the level must rise.
    EXPECT_LT(levels[0].toObject().value("EnergyLevel").toInt(),
              levels[1].toObject().value("EnergyLevel").toInt());
    EXPECT_GE(answer.value("OverallEnergy").toDouble(), 1.0);
}

// Gives 400 scores with a peak at every 16th from 32 on, 23 peaks in all, and expects eight cue
// points in order of time.
TEST(HVXLocalAnalysisService, CuePointsStartAtTheStartBeatOnPhraseStarts) {
    QList<double> scores(400, 0.1);
    // The peaks rise slowly, from 1.032 at 32 to 1.384 at 384, so no two of them tie.
    for (int g = 32; g < 400; g += 16) scores[g] = 1.0 + g / 1000.0;
    QJsonObject document = request({}, 300.0);
    document["CuePointData"] = HVXCuePointDataFromScores(scores);
    const QJsonArray cues = answerFor(document).value("CuePoints").toArray();
    ASSERT_EQ(cues.size(), 8);
    std::vector<double> times;
    for (const QJsonValue& cue : cues) times.push_back(cue.toObject().value("Time").toDouble());
    EXPECT_EQ(times.front(), 0.5);
    for (double time : times) {
        SCOPED_TRACE(time);
        // At 120 beats a minute 16 beats last 8 s, so cue times must be 0.5, 8.5, 16.5 and so on,
        // within rounding.
        EXPECT_NEAR(std::fmod(time - 0.5, 8.0), 0.0, 1e-9);
    }
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // A tempo of zero gives no beat length. The request is still answered with 200, only without
    // cue points.
    document["Tempo"] = 0.0;
    EXPECT_TRUE(answerFor(document).value("CuePoints").toArray().isEmpty());
}

TEST(HVXLocalAnalysisService, BadRequestsAreRefused) {
    const QJsonObject good = request({1.0, 2.0});
    // Changes one field in a copy of the good request, so that field alone can be the reason for
    // the refusal.
    auto with = [&good](const char* key, const QJsonValue& value) {
        QJsonObject document = good;
        document[key] = value;
        return QJsonDocument(document).toJson();
    };
    // The same for a field of the segment; the changed segment is a copy and replaces the whole
    // array.
    auto withSegment = [&good](const char* key, const QJsonValue& value) {
        QJsonObject document = good;
        QJsonObject segment = document.value("Segments").toArray()[0].toObject();
        segment[key] = value;
        document["Segments"] = QJsonArray{segment};
        return QJsonDocument(document).toJson();
    };
    // The length is given because the bytes include zeros, at which a plain string would end.
    const QByteArray pastTheData = QByteArray("\x05\x05\x00\x00\x80", 5).toBase64();
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"not JSON", "{\"Segments\": ["},
        {"array", "[]"},
        {"no segments", with("Segments", QJsonValue())},
        {"empty segments", with("Segments", QJsonArray())},
        {"segment not object", with("Segments", QJsonArray{1})},
        {"feature text", withSegment("Features", QJsonArray{1.0, "x"})},
        {"features object", withSegment("Features", QJsonObject())},
        {"end before start", withSegment("EndTime", -1.0)},
        {"tempo text", with("Tempo", "fast")},
        {"bad base64", with("CuePointData", "@@@")},
        {"scores past the data", with("CuePointData", QString::fromLatin1(pastTheData))},
        {"energy not array", with("EnergySegmentData", 3)},
        {"huge body", QByteArray(HVXLocalAnalysisService::kMaxRequestBytes + 1, ' ')},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts at 0, so the 400 checked below must have been set by the call.
        int status = 0;
        const QByteArray answer = HVXLocalAnalysisService::analyzeSong(row.body, &status);
        EXPECT_EQ(status, 400);
        EXPECT_TRUE(QJsonDocument::fromJson(answer).object().contains("Error"));
    }
}

// Asks the service directly and then over HTTP, and compares the answers byte for byte.
TEST(HVXLocalAnalysisService, SameAnswerInProcessAndOverHTTP) {
    const QByteArray body = QJsonDocument(request(keyFeatures(song(12)))).toJson();
    int status = 0;
    const QByteArray inProcess =
        HVXLocalAnalysisService::answer("POST", HVXAnalysisServicePath, body, &status);
    ASSERT_EQ(status, 200);
    // A repeated request must give the same bytes, or the comparison with the HTTP answers below
    // would mean nothing.
    EXPECT_EQ(HVXLocalAnalysisService::answer("POST", HVXAnalysisServicePath, body, &status),
              inProcess);

    HVXAnalysisHTTPServer server;
    const int port = server.bind(0);
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen(); });
    // Each round uses a new loader, so the server has to answer more than its first request.
    for (int round = 0; round < 2; ++round) {
        HVXURLRequest post;
        post.url =
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(HVXAnalysisServicePath));
        post.method = "POST";
        post.body = body;
        post.timeoutInterval = 10.0;
        auto loader = HVXLoader::loader();
        ASSERT_TRUE(loader->loadRequest(post, true));
        EXPECT_EQ(loader->HTTPStatusCode(), 200);
        EXPECT_EQ(loader->data(), inProcess);
    }
    server.stop();
    thread.join();
}

// The program's analysis requests are JSON and answered over HTTP at any length: only
// form-encoded bodies over 8 KB are refused by the server's library, and the program sends it none.
TEST(HVXLocalAnalysisService, TheClientsLongRequestIsAnsweredOverHTTP) {
    HVXAnalysisHTTPServer server;
    const int port = server.bind(0);
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen(); });
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    // The client takes the server's address from the user defaults, so this leads it to the port
    // just bound.
    defaults.setObject(HVXAnalysisServerKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QList<double> features = keyFeatures(song(3));
    QList<std::shared_ptr<HVXAnalysisSegment>> segments;
    // Eight adjoining segments with full features make the request long; the check below shows
    // that it exceeds 8,192 bytes.
    for (int index = 0; index < 8; ++index) {
        auto segment = HVXAnalysisSegment::segment();
        segment->setStartTime(16.0 * index);
        segment->setLength(16.0);
        segment->setFeatures(features);
        segments.append(segment);
    }
    HVXError error;
    // Builds the request from the same arguments as the call that follows, so its length is that
    // of the request sent.
    EXPECT_GT(HVXAnalysisServiceClient::requestData(segments, {}, std::nullopt, 120.0, 0.5, 32,
                                                    {0, 1, 0}, &error)
                  .size(),
              8 * 1024);
    const auto result = HVXAnalysisServiceClient::client()->analyzeTrack(
        segments, {}, std::nullopt, 120.0, 0.5, 32, {0, 1, 0}, &error);
    // The address is cleared, the server stopped and the thread joined before the result is
    // asserted, since a failed ASSERT leaves the test at once.
    defaults.removeObjectForKey(HVXAnalysisServerKey);
    server.stop();
    thread.join();
    ASSERT_TRUE(result) << error.code();
    EXPECT_EQ(result->keySummary.value("MainKey").toString(), keywheel(3));
}

// Sends the client's call and a versions request to the service inside the process, so no server
// or port takes part.
TEST(HVXLocalAnalysisService, ServesTheClientAndTheVersionsRequest) {
    HVXAnalysisServiceTransport::setInProcessService(&HVXLocalAnalysisService::answer);
    auto segment = HVXAnalysisSegment::segment();
    segment->setStartTime(0.0);
    segment->setLength(16.0);
    segment->setFeatures(keyFeatures(song(3)));
    HVXError error;
    const auto result = HVXAnalysisServiceClient::client()->analyzeTrack(
        {segment}, {}, std::nullopt, 120.0, 0.5, 32, {0, 1, 0}, &error);
    ASSERT_TRUE(result) << error.code();
    EXPECT_EQ(result->keySummary.value("MainKey").toString(), keywheel(3));
    EXPECT_EQ(result->segments.size(), 1);

    HVXURLRequest versions;
    // A path without a host is enough here, because the in-process service answers in place of the
    // network.
    versions.url = QUrl(HVXAnalysisVersionsPath);
    const HVXServiceExchange exchange = HVXAnalysisServiceTransport::perform(versions, 1);
    // Cleared before the checks below, so that a failure among them does not leave the service set
    // for later tests.
    HVXAnalysisServiceTransport::setInProcessService(nullptr);
    ASSERT_TRUE(exchange.error.isNull());
    EXPECT_EQ(exchange.response->statusCode, 200);
    const QJsonObject object = QJsonDocument::fromJson(exchange.data).object();
    // The version numbers are fixed here and must be changed together with those the service
    // reports; for the beat grid only its presence is checked.
    EXPECT_EQ(object.value("Key").toInt(), 94);
    EXPECT_EQ(object.value("Energy").toInt(), 2);
    EXPECT_EQ(object.value("CuePoints").toInt(), 3);
    EXPECT_TRUE(object.contains("BeatGrid"));
}
