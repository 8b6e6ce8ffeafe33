#pragma once
// The mains of the benchmark programs: a home of the run's own (HOME and the XDG folders) so that
// nothing touches the real one, an application, then the benchmarks. And a watch on the
// settings file for benchmarks whose reads must be served from memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "platform/foundation/HVXApplicationSupport.h"

// Whether the standard settings file has been read since the watch was made.
class HVXSettingsFileWatch {
public:
    HVXSettingsFileWatch() : m_lastRead(QFileInfo(file()).lastRead()) {}
    bool wasRead() const { return QFileInfo(file()).lastRead() != m_lastRead; }

private:
    static QString file() {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("Harmovexia/Harmovexia.ini"));
    }
    QDateTime m_lastRead;
};

// Points HOME and the XDG folders into home, so settings and stores never reach the user's.
inline void HVXUseBenchmarkHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toUtf8());
}

inline int HVXRunSpecifiedBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Serves the main loop until the condition holds; false after giveUpMs.
inline bool HVXServeMainLoopUntil(const std::function<bool()>& condition, qint64 giveUpMs) {
    QElapsedTimer waited;
    waited.start();
    // The loop sleeps until an event comes, one at least every few milliseconds, rather than
    // spinning: the main thread's processor time counts the program's work alone, also while
    // the program waits for a worker.
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (waited.elapsed() > giveUpMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Widgets offscreen in a temporary home.
inline int HVXRunBenchmarksInTemporaryHome(int argc, char** argv) {
    QTemporaryDir home;
    HVXUseBenchmarkHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    return HVXRunSpecifiedBenchmarks(argc, argv);
}

// A core application; with a home folder given, settings and stores go to that folder of the
// run's own (its application-support folder made).
inline int HVXRunBenchmarksInApplication(int argc, char** argv, const QString& home = {}) {
    if (!home.isEmpty()) HVXUseBenchmarkHome(home);
    QCoreApplication application(argc, argv);
    if (!home.isEmpty()) HVXApplicationSupport::createFolder();
    return HVXRunSpecifiedBenchmarks(argc, argv);
}
