/*
 * Runs whole analysis operations on synthesised audio and checks what they announce, which error
 * they end with and what they leave in the database. An operation goes through run(), which puts
 * it on a queue and serves the main event loop until the queue is empty, while an in-process
 * service can answer in place of a server. Later tests skip the decoding and hand made-up local
 * and service results straight to the storing step, to check snapping, sorting and re-analysis.
 * The fixture's tests share one database and one short song, so entity counts are compared as
 * differences and process-wide settings are put back after each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/analysisqueue/HVXFileAnalyzer.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/HVXBeats.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

// 120 BPM drums over A minor chords.
std::vector<float> song(double seconds) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = seconds;
    drums.tempo = 120.0;
    // Copied from the drums so that both signals have the same length and tempo; only the kind,
    // the chord and the amplitude differ.
    HVXSignal chords = drums;
    chords.kind = HVXSignal::Kind::Chord;
    chords.keyRoot = 9;
    chords.minor = true;
    chords.amplitude = 0.25;
    std::vector<float> mix = HVXSynthesize(drums);
    const std::vector<float> chord = HVXSynthesize(chords);
    // Checking both sizes keeps the sum inside the shorter signal, should the two lengths ever
    // differ.
    for (size_t i = 0; i < mix.size() && i < chord.size(); ++i) mix[i] += chord[i];
    return mix;
}

// A service that answers from the request: key 8A, one key and one energy segment over the
// whole song, a cue point every 16 beats from the downbeat.
QByteArray answerFor(const QByteArray& body) {
    // A body that is not a JSON object reads as an empty one, so every number below becomes 0 and
    // the answer holds no cue points.
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const double duration = request.value("DurationInSeconds").toDouble();
    const double tempo = request.value("Tempo").toDouble();
    const double downbeat = request.value("DownbeatTime").toDouble();
    QJsonArray cuePoints;
    // At 120 BPM the step is 16 * 60 / 120 = 8 s, so a 30 s song with its downbeat at 0.5 s gets
    // cue points at 0.5, 8.5, 16.5 and 24.5 s. The tempo test ends the loop before the step could
    // divide by zero, and a long song stops at 8 points.
    for (double time = downbeat; tempo > 0 && time < duration && cuePoints.size() < 8;
         time += 16 * 60.0 / tempo) {
        cuePoints.append(QJsonObject{{"Time", time}, {"EnergyLevel", 6}});
    }
    const QJsonObject answer{
        {"KeySummary", QJsonObject{{"MainKey", "8A"}, {"SecondKey", QJsonValue::Null}}},
        {"Segments",
         QJsonArray{QJsonObject{
             {"StartTime", 0}, {"EndTime", duration}, {"Key", "8A"}, {"KeyConfidence", 0.5}}}},
        {"EnergyLevelSegments",
         QJsonArray{QJsonObject{{"StartTime", 0}, {"EndTime", duration}, {"EnergyLevel", 6}}}},
        {"CuePoints", cuePoints},
        {"OverallEnergy", 6}};
    return QJsonDocument(answer).toJson();
}

void installService(int status = 200, int delayMilliseconds = 0,
                    std::function<void()> whileAnswering = {}) {
    // The closure outlives this call, so it captures its values by copy. It stays installed for
    // the whole process until it is replaced or TearDown removes it.
    HVXAnalysisServiceTransport::setInProcessService(
        [=](const QByteArray&, const QString&, const QByteArray& body, int* answerStatus) {
            // The hook runs before the delay, so a cancel made in it falls while the operation is
            // still waiting for its answer.
            if (whileAnswering) whileAnswering();
            if (delayMilliseconds) QThread::msleep(delayMilliseconds);
            *answerStatus = status;
            // A status other than 200 comes with an empty JSON object, so nothing in the body
            // could pass for a result.
            return status == 200 ? answerFor(body) : QByteArray("{}");
        });
}

// The counters add up over all operations of a run, while the other fields keep what the last
// finish showed. An error of -1 means that no finish was announced.
struct Outcome {
    int starts = 0;
    int finishes = 0;
    bool cancelled = false;
    bool succeeded = false;
    qint64 errorWhileFinishing = -1;
};

// Runs the operations on a queue while the main thread serves their hops; records each
// announcement as observers read it.
Outcome run(const std::vector<std::shared_ptr<HVXAnalysisOperation>>& operations,
            const std::function<void(HVXAnalysisOperation&)>& onStart = {}) {
    // The observers write to this local through references, so it has to live until the queue is
    // empty and the last events are served.
    Outcome outcome;
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    HVXNotificationObserver started = center.addObserver(
        HVXAnalysisOperationDidStartNotification, nullptr, [&](const HVXNotification& note) {
            ++outcome.starts;
            if (onStart) onStart(*static_cast<HVXAnalysisOperation*>(note.object()));
        });
    HVXNotificationObserver finished = center.addObserver(
        HVXAnalysisOperationWillFinishNotification, nullptr, [&](const HVXNotification& note) {
            auto* operation = static_cast<HVXAnalysisOperation*>(note.object());
            ++outcome.finishes;
            outcome.cancelled = operation->isCancelled();
            outcome.succeeded = operation->succeeded();
            // Read during the announcement because the value can still change afterwards: a
            // successful operation shows error 3 here and 0 once the run is over.
            outcome.errorWhileFinishing = operation->error();
        });
    HVXOperationQueue queue(QStringLiteral("analysis test"), 2);
    for (const auto& operation : operations) queue.addOperation(operation);
    QElapsedTimer timer;
    timer.start();
    // The main thread must not simply block until the queue is empty: the operations hand steps to
    // it and would wait for it in turn. Each pass serves events for up to 10 ms, and after two
    // minutes the loop gives up, so a hanging operation shows up as a failed check.
    while (queue.operationCount() > 0 && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(queue.operationCount(), 0) << "operations did not end";
    // Serves what was posted between the last pass of the loop and the moment the count reached 0.
    QCoreApplication::processEvents();
    return outcome;
}

std::shared_ptr<HVXAnalysisOperation> operationFor(const QString& path) {
    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path));
    // ASSERT cannot be used in a function that returns a value, so a missing row is recorded as a
    // failure and the caller gets a null operation.
    EXPECT_TRUE(row) << path.toStdString();
    return row ? HVXAnalysisOperation::operationWithFile(row) : nullptr;
}

// The 8 s song is written once for the whole suite because synthesising and encoding it for each
// test would be repeated work. Tests must therefore leave that file in place; those that need to
// delete or change a file make their own in the same folder.
class AnalysisOperation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        s_shortSong = at("short.flac");
        ASSERT_FALSE(HVXWriteAudioFixture(s_shortSong.toStdString(), song(8.0), 44100, 2,
                                          HVXFixtureFormat::Flac16)
                         .empty());
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override { m_database = HVXDatabase::sharedDatabase(); }
    // The service and the server address belong to the process, not to the test. Clearing them
    // here works even when a failed ASSERT leaves a test early, so the next test does not inherit
    // them.
    void TearDown() override {
        HVXAnalysisServiceTransport::setInProcessService(nullptr);
        HVXUserDefaults::standardUserDefaults().removeObjectForKey(HVXAnalysisServerKey);
    }
    static QString at(const QString& name) { return s_folder->filePath(name); }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static QString s_shortSong;
    std::shared_ptr<HVXDatabase> m_database;
};
std::unique_ptr<QTemporaryDir> AnalysisOperation::s_folder;
QString AnalysisOperation::s_shortSong;

// Counts every instance in the shared store, including those of earlier tests, so only the
// difference between two calls says something about one test.
template <class T>
qint64 countOf(HVXDatabase& database) {
    return HVXDatabase::countOfInstancesOfEntityNamed(T::entityName(),
                                                      database.managedObjectContext());
}

}  // namespace

TEST_F(AnalysisOperation, MainRoadStoresASongThatSurvivesAReopen) {
    const QString path = at("Some Artist - A Minor Song.flac");
    ASSERT_FALSE(
        HVXWriteAudioFixture(path.toStdString(), song(30.0), 44100, 2, HVXFixtureFormat::Flac16)
            .empty());
    installService();
    auto operation = operationFor(path);
    const Outcome outcome = run({operation});
    EXPECT_EQ(outcome.starts, 1);
    EXPECT_EQ(outcome.finishes, 1);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_FALSE(outcome.cancelled);
    // The error stands at 3 until the operation has really ended well, so an observer of the
    // finish has to go by succeeded() and not by the error.
    EXPECT_EQ(outcome.errorWhileFinishing, 3);
    EXPECT_EQ(operation->error(), 0);
    ASSERT_TRUE(operation->file()->song());
    EXPECT_EQ(operation->file()->key(), "8A");
    ASSERT_TRUE(m_database->save());

    // The operation holds the row and through it the song. It goes first, then the database
    // pointer, so that the test itself keeps neither when it asks for the shared database and
    // looks the song up by path.
    operation.reset();
    m_database.reset();
    m_database = HVXDatabase::sharedDatabase();
    const auto stored = m_database->songWithPath(QFileInfo(path).canonicalFilePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->key(), "8A");
    EXPECT_TRUE(stored->secondKey().isNull());
    EXPECT_EQ(stored->name(), "A Minor Song");
    EXPECT_EQ(stored->artist(), "Some Artist");
    EXPECT_NEAR(stored->tempo(), 120.0, 0.5);

    const auto beats = std::dynamic_pointer_cast<HVXBeats>(stored->beats());
    ASSERT_TRUE(beats);
    const QList<double>& times = beats->beatTimes();
    ASSERT_GT(times.size(), 20);
    // 120 BPM is one beat every 60 / 120 = 0.5 s. Two beats well inside the song are compared,
    // away from its start.
    EXPECT_NEAR(times.at(10) - times.at(9), 0.5, 0.02);

    ASSERT_TRUE(stored->waveform());
    const auto waveform = std::dynamic_pointer_cast<HVXNewWaveform>(stored->waveform()->object());
    ASSERT_TRUE(waveform);
    EXPECT_NEAR(waveform->duration(), 30.0, 0.1);

    const auto cuePoints = stored->cuePoints();
    EXPECT_GE(cuePoints.size(), 1);
    EXPECT_LE(cuePoints.size(), 8);
    for (const auto& cuePoint : cuePoints) {
        EXPECT_TRUE(cuePoint->value("name").isNull());
        // Stored cue points must lie on a beat: each may be at most 20 ms away from the nearest
        // one.
        const double nearest = times.at(qsizetype(beats->nearestBeatIndex(cuePoint->time())));
        EXPECT_NEAR(cuePoint->time(), nearest, 0.02);
    }

    const auto keySegments = stored->keySegments();
    ASSERT_EQ(keySegments.size(), 1);
    EXPECT_NEAR(keySegments.first()->endTime(), 30.0, 1e-6);
    // The service put the start of the segment at 0, but the stored start is exactly a beat time.
    // The end stays at the length of the song.
    const double downbeatBeat =
        times.at(qsizetype(beats->nearestBeatIndex(keySegments.first()->startTime())));
    EXPECT_DOUBLE_EQ(keySegments.first()->startTime(), downbeatBeat);
    for (const auto& segment : stored->energySegments()) {
        EXPECT_GE(segment->energy(), 1);
        EXPECT_LE(segment->energy(), 10);
    }
    EXPECT_TRUE(m_database->libraryCollection()->songs().contains(stored));
}

TEST_F(AnalysisOperation, LengthCheckAndUnreadableFiles) {
    // The driver is faked: its open records the call and fails, so only the check is measured.
    const auto wav = [](const QString& path, qint64 frames) {
        return !HVXWriteAudioFixture(path.toStdString(), std::vector<float>(size_t(frames), 0.0f),
                                     8000, 1, HVXFixtureFormat::Wav16)
                    .empty();
    };
    // At 8000 frames a second, 1020 * 8000 frames last exactly 1020 s, and 80 more add 0.01 s. The
    // pair shows that the limit itself is still accepted.
    ASSERT_TRUE(wav(at("limit.wav"), 1020 * 8000));
    ASSERT_TRUE(wav(at("over.wav"), 1020 * 8000 + 80));
    QFile text(at("text.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all, just words");
    text.close();
    ASSERT_TRUE(wav(at("deleted.wav"), 8000));
    // The row is made while the file still exists and the file is removed afterwards, so the
    // operation meets a path that has gone since queueing.
    auto deletedRow = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(at("deleted.wav")));
    ASSERT_TRUE(QFile::remove(at("deleted.wav")));

    struct Case {
        const char* name;
        std::shared_ptr<HVXAnalysisOperation> operation;
        bool reachesDriver;
        qint64 error;
    };
    const Case cases[] = {
        {"exactly 1020 s", operationFor(at("limit.wav")), true, 3},
        {"1020.01 s", operationFor(at("over.wav")), false, 2},
        {"not audio", operationFor(at("text.wav")), false, 3},
        {"deleted after queueing", HVXAnalysisOperation::operationWithFile(deletedRow), false, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Shared by pointer because the factory stays in the operation, which lives in the table
        // beyond this pass. It is atomic because the open call may come from a thread of the
        // queue.
        auto opened = std::make_shared<std::atomic<int>>(0);
        row.operation->setAnalyzerFactory([opened] {
            auto analyzer = std::make_shared<HVXFileAnalyzer>();
            HVXAudioFileFunctions functions;
            functions.open = [opened](HVXAudioFile**, const char*) {
                ++*opened;
                return OSStatus(-1);
            };
            analyzer->setAudioFileFunctions(functions);
            return analyzer;
        });
        const Outcome outcome = run({row.operation});
        EXPECT_EQ(outcome.finishes, 1);
        EXPECT_EQ(opened->load() > 0, row.reachesDriver);
        EXPECT_FALSE(row.operation->succeeded());
        EXPECT_EQ(row.operation->error(), row.error);
    }
}

TEST_F(AnalysisOperation, EndStates) {
    // Cancelled while decoding: the first block read cancels.
    {
        SCOPED_TRACE("cancel while decoding");
        auto operation = operationFor(s_shortSong);
        // A raw pointer, because the operation keeps the factory: a shared pointer captured there
        // would make the operation own itself and never be freed. The local above keeps it alive
        // during the run.
        HVXAnalysisOperation* raw = operation.get();
        operation->setAnalyzerFactory([raw] {
            auto analyzer = std::make_shared<HVXFileAnalyzer>();
            HVXAudioFileFunctions functions;
            // Only the read function is replaced; the others keep their defaults and really open
            // the file. After cancelling, the real read still goes ahead, so the decoding ends
            // because of the cancel and not because of a read error.
            functions.read = [raw](HVXAudioFile* file, UInt32* frames, AudioBufferList* buffers) {
                raw->cancel();
                return HVXAudioFileRead(file, frames, buffers);
            };
            analyzer->setAudioFileFunctions(functions);
            return analyzer;
        });
        installService();
        const Outcome outcome = run({operation});
        EXPECT_EQ(outcome.finishes, 1);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(operation->error(), 3);
        EXPECT_FALSE(operation->file()->song());
    }
    {
        SCOPED_TRACE("cancel during a slow answer");
        auto operation = operationFor(s_shortSong);
        HVXAnalysisOperation* raw = operation.get();
        installService(200, 200, [raw] { raw->cancel(); });
        const Outcome outcome = run({operation});
        EXPECT_EQ(outcome.finishes, 1);
        // A cancel that comes once the request is under way does not throw the answer away: the
        // operation ends both cancelled and succeeded, and its song is stored.
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.succeeded);
        ASSERT_TRUE(operation->file()->song());
        EXPECT_EQ(operation->file()->song()->key(), "8A");
    }
    {
        SCOPED_TRACE("nothing listening");
        HVXUserDefaults::standardUserDefaults().setObject(HVXAnalysisServerKey,
                                                          QStringLiteral("http://127.0.0.1:1"));
        auto operation = operationFor(s_shortSong);
        const Outcome outcome = run({operation});
        // Removed before the checks, so that the following blocks do not go to this address.
        HVXUserDefaults::standardUserDefaults().removeObjectForKey(HVXAnalysisServerKey);
        EXPECT_EQ(outcome.finishes, 1);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(operation->error(), 1);
    }
    {
        SCOPED_TRACE("status 500");
        installService(500);
        auto operation = operationFor(s_shortSong);
        const Outcome outcome = run({operation});
        EXPECT_EQ(outcome.finishes, 1);
        EXPECT_FALSE(outcome.succeeded);
        // An answer with a failing status ends in error 3, unlike the error 1 expected when no
        // server can be reached.
        EXPECT_EQ(operation->error(), 3);
    }
    {
        SCOPED_TRACE("cancelled before it started");
        auto operation = operationFor(s_shortSong);
        operation->cancel();
        // An operation cancelled in advance announces neither start nor finish, yet it must still
        // leave the queue, which run() checks.
        const Outcome outcome = run({operation});
        EXPECT_EQ(outcome.starts, 0);
        EXPECT_EQ(outcome.finishes, 0);
    }
}

namespace {

// Beats every 0.5 s from 0 s; the downbeat on the third beat (1.0 s).
HVXLocalAnalysisResults gridResults(int beatCount, double duration) {
    QList<double> times;
    // With 100 beats the grid runs from 0 to 49.5 s and the downbeat at 1.0 s has index 2. With a
    // single beat the grid ends before the downbeat.
    for (int i = 0; i < beatCount; ++i) times.append(0.5 * i);
    HVXLocalAnalysisResults local;
    local.file = HVXAnalysisSegment::segment();
    local.file->setVolume(-12.0f);
    local.file->setPitch(441.0f);
    local.duration = duration;
    local.beats = HVXBeats::beatsWithBeatTimes(times);
    local.beats->setTempo(120.0f);
    local.adjustedDownbeatTime = 1.0;
    return local;
}

std::shared_ptr<HVXAnalysisSegment> keySegment(double start, double end, const QString& key) {
    auto segment = HVXAnalysisSegment::segment();
    segment->setStartTime(start);
    // A segment is stored by start and length, so the end the tests give is turned into a
    // difference: 20 to 20.5 becomes a length of 0.5.
    segment->setLength(end - start);
    segment->setKey(key);
    return segment;
}

HVXAnalysisServiceResult serviceResult(QList<std::shared_ptr<HVXAnalysisSegment>> segments,
                                       QJsonValue secondKey = QJsonValue::Null) {
    HVXAnalysisServiceResult result;
    // The main key is 8A whatever keys the segments carry, so a test can tell the summary key from
    // the segment keys.
    result.keySummary = QJsonObject{{"MainKey", "8A"}, {"SecondKey", secondKey}};
    result.segments = std::move(segments);
    result.overallEnergy = 7.0f;
    return result;
}

}  // namespace

TEST(AnalysisOperationSnapping, BoundariesMoveToPhraseLines) {
    const HVXLocalAnalysisResults local = gridResults(100, 50.0);
    struct Case {
        quint64 downbeat;
        int nearestBeat;
        quint64 stored;
    };
    // Lines lie 16 beats apart, counted from the downbeat. With downbeat 2, beat 41 is 39 / 16 =
    // 2.44 phrases away and goes to 2 + 32 = 34, while beat 42 is exactly 2.5 away and goes up to
    // 50. Beats before the downbeat go to it. Beat 200 is first taken as the last beat, 99, and
    // then goes to 98. With downbeat 5, beat 95 would go to 101, so the last beat, 99, is used.
    for (const Case& row : {Case{2, 37, 34}, Case{2, 42, 50}, Case{2, 41, 34}, Case{2, 0, 2},
                            Case{2, 1, 2}, Case{2, 200, 98}, Case{5, 95, 99}, Case{5, 99, 99}}) {
        SCOPED_TRACE(testing::Message()
                     << "downbeat " << row.downbeat << ", beat " << row.nearestBeat);
        EXPECT_EQ(HVXAnalysisOperation::snappedBeatIndex(*local.beats, row.downbeat,
                                                         0.5 * row.nearestBeat),
                  row.stored);
    }
}

TEST_F(AnalysisOperation, StoredSegmentsAreSnappedSortedAndBounded) {
    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(s_shortSong));
    struct Case {
        const char* name;
        int beats;
        double duration;
        QList<std::shared_ptr<HVXAnalysisSegment>> segments;
        QList<std::pair<double, double>> stored;
    };
    // In the first case 20 s and 20.5 s are beats 40 and 41, which both go to beat 34 at 17 s; the
    // middle segment would have no length and is dropped. The last end stays at the duration, 50
    // s, and is not moved to a line. In the second, the segment from 60 s lies past the end and is
    // dropped, and the start at -5 s moves to the downbeat.
    const Case cases[] = {
        {"inner boundaries on one beat",
         100,
         50.0,
         {keySegment(0, 20, "8A"), keySegment(20, 20.5, "9A"), keySegment(20.5, 50, "10A")},
         {{1.0, 17.0}, {17.0, 50.0}}},
        {"unsorted, negative and past the end",
         100,
         50.0,
         {keySegment(60, 70, "3A"), keySegment(20.5, 50, "10A"), keySegment(-5, 20.5, "8A")},
         {{1.0, 17.0}, {17.0, 50.0}}},
        {"one beat", 1, 50.0, {keySegment(0, 50, "8A")}, {}},
        {"duration 0", 100, 0.0, {keySegment(0, 50, "8A")}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Takes the song of the previous case off the row, so that its results are not the ones
        // being replaced.
        row->setExistingSong(nullptr);
        HVXAnalysisOperation::storeAnalysisResults(*m_database, *row,
                                                   gridResults(test.beats, test.duration),
                                                   serviceResult(test.segments));
        const auto song = row->song();
        // The song is stored with its key and tempo even when no segment survives, as in the last
        // two cases.
        ASSERT_TRUE(song);
        EXPECT_EQ(song->key(), "8A");
        EXPECT_FLOAT_EQ(song->tempo(), 120.0f);
        auto segments = song->keySegments();
        // The test does not count on the order in which the song returns its segments. Sorting by
        // start lines them up with the expected pairs.
        std::sort(segments.begin(), segments.end(),
                  [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
        ASSERT_EQ(segments.size(), test.stored.size());
        for (qsizetype i = 0; i < segments.size(); ++i) {
            EXPECT_DOUBLE_EQ(segments.at(i)->startTime(), test.stored.at(i).first);
            EXPECT_DOUBLE_EQ(segments.at(i)->endTime(), test.stored.at(i).second);
        }
    }
}

TEST_F(AnalysisOperation, ReanalysisReplacesResultsWithoutOrphans) {
    const QString second = at("second.flac");
    // A copy with the same sound but its own path, so that the store takes it for another song at
    // the end of the test.
    ASSERT_TRUE(QFile::copy(s_shortSong, second));
    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(s_shortSong));
    row->setPlaylistName(QStringLiteral("Rooftop Party"));
    HVXAnalysisServiceResult results =
        serviceResult({keySegment(0, 20, "8A"), keySegment(20, 50, "9A")}, "9A");
    results.cuePoints = {HVXAnalysisCuePoint::cuePointWithTime(1.0, 5),
                         HVXAnalysisCuePoint::cuePointWithTime(9.0, 7)};
    results.energyLevelSegments = {};
    HVXLocalAnalysisResults local = gridResults(100, 50.0);
    local.waveform = std::make_shared<HVXNewWaveform>();
    HVXAnalysisOperation::storeAnalysisResults(*m_database, *row, local, results);
    const auto song = row->song();
    ASSERT_TRUE(song);
    EXPECT_EQ(song->secondKey(), "9A");
    EXPECT_TRUE(song->hasArtwork()) << "not yet known to be missing: the song list looks";
    EXPECT_TRUE(m_database->libraryCollection()->songs().contains(song));
    song->setRating(4);
    song->setComment(QStringLiteral("old"));
    song->setAnalysisDate(QDateTime::currentDateTimeUtc());
    // Out of the library by hand, to see that an analysed song is not put back.
    m_database->libraryCollection()->removeSong(song);
    auto favourites = m_database->newCollection();
    favourites->setName(QStringLiteral("Favourites"));
    m_database->addSongs({song}, favourites);
    ASSERT_TRUE(m_database->save());
    // Taken after the save and before the second analysis, as the base for the differences checked
    // below.
    const qint64 cuePoints = countOf<HVXDataCuePoint>(*m_database);
    const qint64 waveforms = countOf<HVXDataSongWaveform>(*m_database);
    const qint64 keySegments = countOf<HVXDataSongKeySegment>(*m_database);

    // Again, as a re-analysis, with the second key now null.
    auto again = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(s_shortSong));
    // Ties the new row to the stored song, so the results replace those of that song instead of
    // making another one.
    again->setExistingSong(song);
    HVXAnalysisOperation::storeAnalysisResults(*m_database, *again, local,
                                               serviceResult({keySegment(0, 50, "8A")}));
    ASSERT_TRUE(m_database->save());
    EXPECT_EQ(again->song(), song);
    EXPECT_TRUE(song->secondKey().isNull());
    // The re-analysis empties the comment and the second key, but the rating and the membership in
    // collections stay.
    EXPECT_EQ(song->comment(), "");
    EXPECT_EQ(song->rating(), 4);
    EXPECT_TRUE(song->collections().contains(favourites));
    EXPECT_FALSE(m_database->libraryCollection()->songs().contains(song));
    EXPECT_EQ(song->keySegments().size(), 1);
    EXPECT_TRUE(song->cuePoints().isEmpty());
    // The first analysis gave two cue points and the second none, so two must be gone from the
    // store and not merely detached from the song. In the same way the old waveform makes room for
    // the new one and the two key segments become one.
    EXPECT_EQ(countOf<HVXDataCuePoint>(*m_database), cuePoints - 2);
    EXPECT_EQ(countOf<HVXDataSongWaveform>(*m_database), waveforms);
    EXPECT_EQ(countOf<HVXDataSongKeySegment>(*m_database), keySegments - 1);

    // A second file of the playlist joins the one collection the first made (a name no other test
    // of the shared store uses).
    auto other = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(second));
    other->setPlaylistName(QStringLiteral("Rooftop Party"));
    HVXAnalysisOperation::storeAnalysisResults(*m_database, *other, local, results);
    const auto party = m_database->collectionsWithName(QStringLiteral("Rooftop Party"));
    ASSERT_EQ(party.size(), 1);
    // The two songs are the re-analysed one, which kept its place in the playlist although its
    // second row had no playlist name, and the copy stored just now.
    EXPECT_EQ(party.first()->songs().size(), 2);
}
