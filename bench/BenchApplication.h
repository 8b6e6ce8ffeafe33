#pragma once
// The main of a benchmark program: a temporary home (HOME and the XDG folders) so that nothing
// touches the real one, an offscreen application, then the benchmarks. And a watch on the
// settings file for benchmarks whose reads must be served from memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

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

inline int HVXRunBenchmarksInTemporaryHome(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
