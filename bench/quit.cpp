// Quitting the built program with nothing to save: started in a home of its own (offscreen), left
// running for a few seconds as a short session is, then asked to quit; the time from the request to
// the end of the process (target: 0.5 s). The request is a termination signal, which takes the
// path a window's close button takes from the quit decision on.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "bench/BenchApplication.h"

namespace {

constexpr int kStartTimeoutMs = 120000;
constexpr int kSessionMs = 4000;

class ProgramHome {
public:
    ProgramHome() {
        for (const char* folder : {".config/Harmovexia", ".local/share", ".cache", ".runtime"})
            QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
        QFile(path(".runtime"))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        // The licence was accepted at an earlier start; nothing else is stored.
        QSettings(path(".config/Harmovexia/Harmovexia.ini"), QSettings::IniFormat)
            .setValue("HVXEULAAcceptedVersion", 1);
    }
    QString path(const char* name) const { return m_home.filePath(QString::fromLatin1(name)); }

    bool start(QProcess& process) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", path(".config"));
        environment.insert("XDG_DATA_HOME", path(".local/share"));
        environment.insert("XDG_CACHE_HOME", path(".cache"));
        environment.insert("XDG_RUNTIME_DIR", path(".runtime"));
        if (!environment.contains("DISPLAY")) environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(HVX_HARMOVEXIA_PROGRAM), {});
        return process.waitForStarted(kStartTimeoutMs);
    }

    // The program answers on its hand-over socket from just before its launch on.
    bool waitUntilListening() const {
        const QString socket = QDir(path(".runtime")).filePath("harmovexia-instance");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kStartTimeoutMs) {
            QLocalSocket probe;
            probe.connectToServer(socket);
            const bool up = probe.waitForConnected(200);
            probe.abort();
            if (up) return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QTemporaryDir m_home;
};

void BM_QuitWithNothingToSave(benchmark::State& state) {
    double slowestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProgramHome home;
        QProcess program;
        if (!home.start(program) || !home.waitUntilListening()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QThread::msleep(kSessionMs);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(kStartTimeoutMs);
        const double quitMs = double(clock.nsecsElapsed()) / 1e6;
        if (!ended || program.exitCode() != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
        state.SetIterationTime(quitMs / 1e3);
        slowestMs = std::max(slowestMs, quitMs);
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowestMs;
    state.SetLabel("request to the end of the process; target <= 500 ms");
}
BENCHMARK(BM_QuitWithNothingToSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return HVXRunSpecifiedBenchmarks(argc, argv);
}
