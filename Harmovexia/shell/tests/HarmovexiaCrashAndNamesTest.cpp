// The built program under a kill at any moment, and with file names of any bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "HVXProgramHome.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/tests/HVXAnalysisControllerTestSupport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXFileNameCases.h"

using namespace hvxprogram;

namespace {

// How long after its analysis a song may still be only in memory: the save delay and slack for
// a busy machine.
constexpr qint64 kSaveWindowMs = 6000;
// Each answer of the analysis server is held back this long, so a run lasts several seconds.
constexpr int kAnswerDelayMs = 2000;

// The analysis server: answers every analysis request after kAnswerDelayMs and notes when, by run.
class PacedServer {
public:
    PacedServer() {
        m_clock.start();
        m_server.setHandler([this](const HVXCannedRequest& request) {
            if (request.path != HVXAnalysisServicePath) return HVXCannedAnswer{200, "{}"};
            std::lock_guard<std::mutex> guard(m_lock);
            m_answers.append({m_run, m_clock.elapsed() + kAnswerDelayMs});
            return HVXCannedAnswer{200, hvxqueue::serviceAnswer(request.body), "application/json",
                                   kAnswerDelayMs};
        });
    }
    QString address() const { return m_server.address(); }
    qint64 now() const { return m_clock.elapsed(); }
    // Answers to requests of a new run of the program are counted from here on.
    void beginRun() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_run;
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
    QList<Answer> m_answers;
};

void killNow(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(kStartTimeoutMs));
}

}  // namespace

TEST(HarmovexiaProgram, AKillAtAnyMomentLosesOnlyTheLastSecondsAndTheQueueKnowsTheRest) {
    ProgramHome home;
    PacedServer server;
    home.settings().setValue("analysis server", server.address());
    home.settings().sync();
    // Enough songs for about five rounds of answers at the queue's width: a kill falls mid-run.
    const int kSongs = std::clamp(5 * QThread::idealThreadCount(), 16, 64);
    QStringList songs;
    for (int index = 0; index < kSongs; ++index) {
        HVXSignal drums;
        drums.kind = HVXSignal::Kind::Drums;
        drums.seconds = 4;
        drums.tempo = 100 + index;
        const QString song =
            home.path(QStringLiteral("music/song%1.flac").arg(index, 2, 10, QLatin1Char('0')));
        ASSERT_FALSE(
            HVXWriteAudioFixture(song.toStdString(), drums, HVXFixtureFormat::Flac16).empty());
        songs.append(song);
    }

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    // Two kills: in the first run, and in the run that takes the saved queue up again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        if (home.storedSongs().size() == kSongs) break;  // the first run ended before the kill
        server.beginRun();
        const qsizetype storedBefore = home.storedSongs().size();
        auto program = home.start(round == 0 ? songs : QStringList());
        ASSERT_TRUE(program->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.answersBefore(server.now()) > 0; },
                                    kStartTimeoutMs));
        const qint64 killAt =
            server.now() + kSaveWindowMs + qint64(random.bounded(2 * kAnswerDelayMs));
        QTest::qWait(int(killAt - server.now()));
        // Each answer of a run is for a song not yet stored at its start. A loaded machine may
        // hand an answer to the program and save it later than the window: the kill then waits
        // until the answers older than the window are stored.
        qsizetype due = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                due = storedBefore + server.answersBefore(server.now() - kSaveWindowMs);
                return home.storedSongs().size() >= due;
            },
            kStartTimeoutMs));
        killNow(*program);

        EXPECT_EQ(home.storeIntegrity(), QStringLiteral("ok"));
        const qsizetype stored = home.storedSongs().size();
        EXPECT_GE(stored, due);
        EXPECT_LE(stored, kSongs);
    }

    // The saved queue still names every song not stored: the next run analyses the rest.
    auto last = home.start({});
    ASSERT_TRUE(last->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    const QString savedQueue = QDir(home.supportFolder()).filePath("SavedQueueState");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return home.storedSongs().size() == kSongs && !QFile::exists(savedQueue); },
        kStartTimeoutMs));
    quitWithSigterm(*last);
    EXPECT_EQ(home.storeIntegrity(), QStringLiteral("ok"));
    const QMap<QString, double> stored = home.storedSongs();
    EXPECT_EQ(stored.size(), kSongs);
    for (auto song = stored.begin(); song != stored.end(); ++song) {
        SCOPED_TRACE(song.key().toStdString());
        EXPECT_GT(song.value(), 0.0);
    }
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
