#pragma once
// What the benchmark programs with a main of their own share: a home folder of the run's own,
// and running the registered benchmarks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QByteArray>
#include <QString>

// Points HOME and the XDG folders at home, so settings and stores never touch the user's. Call
// it before the application object exists.
inline void HVXUseBenchmarkHome(const QString& home) {
    const QByteArray path = home.toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
}

// Runs the benchmarks the command line selects; the program's exit status.
inline int HVXRunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
