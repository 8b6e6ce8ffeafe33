#pragma once
// The main of the benchmark programs that need an application object: with a home folder given,
// settings and stores go to that folder of the run's own (with its application-support folder
// made), never the user's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include "platform/foundation/HVXApplicationSupport.h"

// Runs the benchmarks the command line selects; the program's exit status.
inline int HVXRunBenchmarksInApplication(int argc, char** argv, const QString& home = {}) {
    if (!home.isEmpty()) {
        const QByteArray path = home.toUtf8();
        setenv("HOME", path.constData(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    }
    QCoreApplication application(argc, argv);
    if (!home.isEmpty()) HVXApplicationSupport::createFolder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
