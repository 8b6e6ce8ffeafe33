// The built program, run as a user would: offscreen, in a home of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"

namespace {

constexpr int kStartTimeoutMs = 120000;
// Far below the hanging server's ten minutes.
constexpr int kHungQuitTimeoutMs = 30000;

class ProgramHome {
public:
    ProgramHome() {
        QDir(m_home.path()).mkpath(".config/Harmovexia");
        QDir(m_home.path()).mkpath(".local/share");
        QDir(m_home.path()).mkpath(".cache");
        QDir(m_home.path()).mkpath("music");
        QDir(m_home.path()).mkpath(".runtime");
        QFile(runtimeFolder())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        // The licence was accepted at an earlier start; nothing else is stored.
        settings().setValue("HVXEULAAcceptedVersion", 1);
    }

    QString path(const QString& name) const { return m_home.filePath(name); }
    QString runtimeFolder() const { return path(".runtime"); }
    QString supportFolder() const { return path(".local/share/Harmovexia"); }

    std::unique_ptr<QSettings> settingsFile() const {
        return std::make_unique<QSettings>(path(".config/Harmovexia/Harmovexia.ini"),
                                           QSettings::IniFormat);
    }
    QSettings& settings() {
        m_settings = settingsFile();
        return *m_settings;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", path(".config"));
        environment.insert("XDG_DATA_HOME", path(".local/share"));
        environment.insert("XDG_CACHE_HOME", path(".cache"));
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(HVX_HARMOVEXIA_PROGRAM), arguments);
        return process;
    }

    // The instance answers on its hand-over socket once it is up.
    bool waitUntilListening() const {
        const QString socketPath = QDir(runtimeFolder()).filePath("harmovexia-instance");
        return QTest::qWaitFor(
            [&] {
                QLocalSocket socket;
                socket.connectToServer(socketPath);
                const bool up = socket.waitForConnected(200);
                socket.abort();
                return up;
            },
            kStartTimeoutMs);
    }

    // Song file names and analysis dates, from the saved store.
    QMap<QString, double> storedSongs() const {
        QMap<QString, double> songs;
        QDirIterator stores(supportFolder(), {"*.hvxdb"}, QDir::Files);
        if (!stores.hasNext()) return songs;
        sqlite3* database = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(stores.next()).constData(), &database,
                            SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(database);
            return songs;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT \"name\", \"analysisDate\" FROM \"Song\"", -1,
                               &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                songs.insert(QString::fromUtf8(name ? name : ""),
                             sqlite3_column_double(statement, 1));
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return songs;
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QSettings> m_settings;
};

void quitWithSigterm(QProcess& process, int timeoutMs = kStartTimeoutMs) {
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(timeoutMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace

TEST(HarmovexiaProgram, AnalysesListsQuitsOnSigtermAndStartsAgainWithoutNewAnalysis) {
    ProgramHome home;
    HVXSignal chords;
    chords.kind = HVXSignal::Kind::Chord;
    chords.seconds = 12;
    const std::string mp3 = HVXWriteAudioFixture(home.path("music/a.mp3").toStdString(), chords,
                                                 HVXFixtureFormat::Mp3Cbr);
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = 12;
    const std::string flac = HVXWriteAudioFixture(home.path("music/b.flac").toStdString(), drums,
                                                  HVXFixtureFormat::Flac16);
    ASSERT_FALSE(mp3.empty() || flac.empty());

    auto first = home.start({QString::fromStdString(mp3), QString::fromStdString(flac)});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());

    // A later start hands its files to the running instance and ends.
    auto second = home.start({QString::fromStdString(mp3), home.path("music")});
    ASSERT_TRUE(second->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The pending queue is on disk from queueing until the queue runs empty.
    const QString savedQueue = QDir(home.supportFolder()).filePath("SavedQueueState");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savedQueue); }, kStartTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(savedQueue); }, kStartTimeoutMs));
    quitWithSigterm(*first);
    const QMap<QString, double> analysed = home.storedSongs();
    // The default settings write the key and tempo fields after each analysis.
    for (const std::string& file : {mp3, flac}) {
        SCOPED_TRACE(file);
        const auto tag = HVXTag::tagAtPath(QString::fromStdString(file), true);
        ASSERT_TRUE(tag);
        EXPECT_FALSE(tag->initialKey().isEmpty());
        if (file == flac) EXPECT_GT(tag->tempo(), 0) << "the drums have a tempo";
    }
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 1);
    }

    // The second start talks to an analysis server that never answers: quitting does not wait.
    HVXCannedAnswerServer hangingServer;
    hangingServer.setAnswer({200, "{}", "application/json", 600000});
    home.settings().setValue("analysis server", hangingServer.address());
    home.settings().sync();
    auto again = home.start({});
    ASSERT_TRUE(again->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hangingServer.requestCount() > 0; }, 60000));
    EXPECT_FALSE(QFile::exists(savedQueue));
    quitWithSigterm(*again, kHungQuitTimeoutMs);
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 2);
    }
    EXPECT_EQ(home.storedSongs(), analysed);

    EXPECT_EQ(analysed.size(), 2);
    for (auto song = analysed.begin(); song != analysed.end(); ++song) {
        SCOPED_TRACE(song.key().toStdString());
        EXPECT_GT(song.value(), 0.0);  // analysed, not a placeholder
    }
}
