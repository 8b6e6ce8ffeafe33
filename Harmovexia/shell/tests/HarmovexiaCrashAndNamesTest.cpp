// The built program under a kill at any moment, and with file names of any bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "HVXProgramHome.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/HVXSavedQueue.h"
#include "Harmovexia/analysisqueue/tests/HVXAnalysisControllerTestSupport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXFileNameCases.h"

using namespace hvxprogram;

namespace {

// How long after its answer a song may still be only in memory: the save delay and slack for a
// busy machine.
constexpr qint64 kSaveWindowMs = 6000;
// The analysis server answers one request at a time, this long after the one before, so the
// songs of a run are stored one by one while the run goes on.
constexpr qint64 kAnswerSpacingMs = 400;
constexpr int kSongs = 12;

// The analysis server: answers the analysis requests in turn and notes when, by run.
class PacedServer {
public:
    PacedServer() {
        m_clock.start();
        m_server.setHandler([this](const HVXCannedRequest& request) {
            if (request.path != HVXAnalysisServicePath) return HVXCannedAnswer{200, "{}"};
            std::lock_guard<std::mutex> guard(m_lock);
            const qint64 now = m_clock.elapsed();
            m_lastAnswer = std::max(now, m_lastAnswer + kAnswerSpacingMs);
            m_answers.append({m_run, m_lastAnswer});
            return HVXCannedAnswer{200, hvxqueue::serviceAnswer(request.body), "application/json",
                                   int(m_lastAnswer - now)};
        });
    }
    QString address() const { return m_server.address(); }
    qint64 now() const { return m_clock.elapsed(); }
    // Answers to requests of a new run of the program are counted from here on; the answers
    // still held for the run before do not delay it.
    void beginRun() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_run;
        m_lastAnswer = 0;
    }
    // Answers of this run sent before the moment given (ms on this server's clock).
    qsizetype answersBefore(qint64 moment) const {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::count_if(m_answers.begin(), m_answers.end(), [&](const Answer& answer) {
            return answer.run == m_run && answer.time < moment;
        });
    }

private:
    struct Answer {
        int run;
        qint64 time;
    };
    HVXCannedAnswerServer m_server;
    QElapsedTimer m_clock;
    mutable std::mutex m_lock;
    int m_run = 0;
    qint64 m_lastAnswer = 0;
    QList<Answer> m_answers;
};

// The stored songs that were analysed (a song listed ahead of its analysis has no date).
QStringList analysedSongs(const ProgramHome& home) {
    QStringList names;
    const QMap<QString, double> stored = home.storedSongs();
    for (auto song = stored.begin(); song != stored.end(); ++song)
        if (song.value() > 0) names.append(song.key());
    return names;
}

// The files the saved queue names, by the song names they are stored under.
QStringList queuedSongs(const ProgramHome& home) {
    QStringList names;
    const auto state = HVXSavedQueueState::read(
        QDir(home.supportFolder()).filePath(HVXSavedQueueState::kFileName));
    if (!state) return names;
    for (const QByteArray& bookmark : state->bookmarks())
        names.append(QFileInfo(HVXFileBookmark::recordedPath(bookmark)).completeBaseName());
    return names;
}

void killNow(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(kStartTimeoutMs));
}

}  // namespace

// Three runs end mid-queue, each once a number of its answers is out: two kills and a quit.
// After each, every song is analysed in the saved store or named by the saved queue, and a kill
// loses only the results of its last seconds; the next start finishes the rest.
TEST(HarmovexiaProgram, AKillAtAnyMomentLosesOnlyTheLastSecondsAndTheQueueKnowsTheRest) {
    ProgramHome home;
    PacedServer server;
    home.settings().setValue("analysis server", server.address());
    home.settings().sync();
    QStringList songs;
    QStringList names;
    for (int index = 0; index < kSongs; ++index) {
        HVXSignal drums;
        drums.kind = HVXSignal::Kind::Drums;
        drums.seconds = 4;
        drums.tempo = 100 + index;
        names.append(QStringLiteral("song%1").arg(index, 2, 10, QLatin1Char('0')));
        const QString song = home.path(QStringLiteral("music/%1.flac").arg(names.last()));
        ASSERT_FALSE(
            HVXWriteAudioFixture(song.toStdString(), drums, HVXFixtureFormat::Flac16).empty());
        songs.append(song);
    }

    enum class End { Kill, Quit };
    struct Stop {
        End end;
        // Answers of the run out before it ends.
        qsizetype answers;
    };
    const Stop stops[] = {{End::Kill, 6}, {End::Kill, 3}, {End::Quit, 2}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(testing::Message() << (stop.end == End::Kill ? "kill" : "quit") << " after "
                                        << stop.answers << " answers");
        const qsizetype storedBefore = analysedSongs(home).size();
        if (storedBefore == kSongs) break;  // a slow end let the run before finish the queue
        server.beginRun();
        auto program = home.start(&stop == stops ? songs : QStringList());
        ASSERT_TRUE(program->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.answersBefore(server.now()) >= stop.answers; }, kStartTimeoutMs));
        // Each answer of a run is for a song not analysed at its start. A loaded machine may hand
        // an answer to the program and save it later than the window: the end then waits until
        // the answers older than the window are stored.
        qsizetype due = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                due = storedBefore + server.answersBefore(server.now() - kSaveWindowMs);
                return analysedSongs(home).size() >= due;
            },
            kStartTimeoutMs));
        if (stop.end == End::Kill)
            killNow(*program);
        else
            quitWithSigterm(*program);

        EXPECT_EQ(home.storeIntegrity(), QStringLiteral("ok"));
        const QStringList analysed = analysedSongs(home);
        EXPECT_GE(analysed.size(), due);
        const QStringList queued = queuedSongs(home);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(analysed.contains(name) || queued.contains(name));
        }
    }

    // The next start analyses the rest and then drops the saved queue.
    server.beginRun();
    auto last = home.start({});
    ASSERT_TRUE(last->waitForStarted());
    const QString savedQueue = QDir(home.supportFolder()).filePath(HVXSavedQueueState::kFileName);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return analysedSongs(home).size() == kSongs && !QFile::exists(savedQueue); },
        kStartTimeoutMs));
    quitWithSigterm(*last);
    EXPECT_EQ(home.storeIntegrity(), QStringLiteral("ok"));
    EXPECT_EQ(home.storedSongs().size(), kSongs);
    EXPECT_EQ(analysedSongs(home).size(), kSongs);
}

TEST(HarmovexiaProgram, FilesOfAnyNameAreAnalysedStoredAndFoundAgainByTheirBytes) {
    ProgramHome home;
    QList<QByteArray> paths;
    for (const HVXFileNameCase& name : HVXSongFileNameCases()) {
        const QByteArray path = QFile::encodeName(home.path("music")) + '/' + name.bytes;
        // The writer's temporary name would be too long for the 255-byte name.
        const QByteArray written = QFile::encodeName(home.path("music/written.wav"));
        HVXSignal chords;
        chords.kind = HVXSignal::Kind::Chord;
        chords.seconds = 6;
        ASSERT_FALSE(
            HVXWriteAudioFixture(written.toStdString(), chords, HVXFixtureFormat::Wav16).empty());
        ASSERT_EQ(::rename(written.constData(), path.constData()), 0) << name.label;
        paths.append(path);
    }

    auto first = home.start({});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    // A later start gets the names as bytes on its command line and hands them over.
    EXPECT_EQ(home.runWithRawArguments(paths), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return home.storedSongs().size() == qsizetype(paths.size()); }, kStartTimeoutMs));
    quitWithSigterm(*first);

    QList<QByteArray> found;
    for (const QByteArray& bookmark : home.storedBookmarks())
        found.append(HVXFilePath::toNative(HVXFileBookmark::resolve(bookmark).path));
    for (qsizetype index = 0; index < paths.size(); ++index) {
        SCOPED_TRACE(HVXSongFileNameCases().at(size_t(index)).label);
        EXPECT_EQ(found.count(paths.at(index)), 1);
        ::unlink(paths.at(index).constData());
    }
    const QMap<QString, double> stored = home.storedSongs();
    EXPECT_TRUE(stored.contains(QStringLiteral("caf\uFFFD d\uFFFDj\uFFFD vu")));
    EXPECT_TRUE(stored.contains(QStringLiteral("-rf")));
}
