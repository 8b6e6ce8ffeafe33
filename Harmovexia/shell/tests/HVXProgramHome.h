#pragma once
// The built program, run as a user would: offscreen, in a home of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

namespace hvxprogram {

inline constexpr int kStartTimeoutMs = 120000;
// Far below the hanging server's ten minutes.
inline constexpr int kHungQuitTimeoutMs = 30000;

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

    // Later starts are used by the driver plugin, which writes busyFile() once the song editor
    // plays a listed song and the tag editor lists the library. The sound goes to a null device.
    void driveTheWindows() {
        QFile alsa(path("asound.conf"));
        if (alsa.open(QIODevice::WriteOnly))
            alsa.write("</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n");
        m_driven = true;
    }
    QString busyFile() const { return path("driver-busy"); }

    // The program's errors go to the test's own unless asked for
    // (QProcess::ForwardedOutputChannel).
    std::unique_ptr<QProcess> start(
        const QStringList& arguments,
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = this->environment();
        if (m_driven) {
            environment.insert("QT_PLUGIN_PATH", HVX_PROGRAM_DRIVER_PLUGINS);
            environment.insert("QT_QPA_GENERIC_PLUGINS", "hvxprogramdriver");
            environment.insert("HVX_PROGRAM_DRIVER_BUSY_FILE", busyFile());
            environment.insert("ALSA_CONFIG_PATH", path("asound.conf"));
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(channels);
        process->start(QStringLiteral(HVX_HARMOVEXIA_PROGRAM), arguments);
        return process;
    }

    // Runs the program with arguments given as bytes (QProcess would turn them into text) until it
    // ends; its exit code, or -1.
    int runWithRawArguments(QList<QByteArray> arguments) const {
        arguments.prepend(QByteArray(HVX_HARMOVEXIA_PROGRAM));
        std::vector<char*> argv;
        for (QByteArray& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        QList<QByteArray> variables;
        for (const QString& variable : environment().toStringList())
            variables.append(variable.toUtf8());
        std::vector<char*> envp;
        for (QByteArray& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // The instance answers on its hand-over socket (in the runtime folder unless told) once it
    // is up.
    bool waitUntilListening(QString socketPath = {}) const {
        if (socketPath.isEmpty())
            socketPath = QDir(runtimeFolder()).filePath("harmovexia-instance");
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
        query("SELECT \"name\", \"analysisDate\" FROM \"Song\"", [&](sqlite3_stmt* row) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            songs.insert(QString::fromUtf8(name ? name : ""), sqlite3_column_double(row, 1));
        });
        return songs;
    }

    // The bookmark of every stored song.
    QList<QByteArray> storedBookmarks() const {
        QList<QByteArray> bookmarks;
        query("SELECT \"bookmarkData\" FROM \"Song\"", [&](sqlite3_stmt* row) {
            bookmarks.append(QByteArray(static_cast<const char*>(sqlite3_column_blob(row, 0)),
                                        sqlite3_column_bytes(row, 0)));
        });
        return bookmarks;
    }

    // The store's own integrity check ("ok" when sound); empty when there is no store.
    QString storeIntegrity() const {
        QString result;
        query("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            result += QString::fromUtf8(text ? text : "");
        });
        return result;
    }

    // Runs sql on the saved store (read-only), calling each for every row.
    void query(const char* sql, const std::function<void(sqlite3_stmt*)>& each) const {
        QDirIterator stores(supportFolder(), {"*.hvxdb"}, QDir::Files);
        if (!stores.hasNext()) return;
        sqlite3* database = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(stores.next()).constData(), &database,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) each(statement);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QSettings> m_settings;
    bool m_driven = false;
};

inline void quitWithSigterm(QProcess& process, int timeoutMs = kStartTimeoutMs) {
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(timeoutMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace hvxprogram
