#pragma once
// The main of a benchmark program that needs widgets: a home of its own (HOME and the XDG folders
// in a temporary folder), the offscreen platform unless another is asked for, and an application
// named as the program is, so settings and the store land where the program's would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

inline int HVXRunWidgetBenchmarks(int argc, char** argv) {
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
