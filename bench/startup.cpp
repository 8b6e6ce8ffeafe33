// Start-up costs: from the controller's creation to the main window on screen with an empty store
// (target: under 500 ms in Release), and one setting read (target: at least a million a second,
// served from memory without touching the settings file).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/HVXController.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

// Matches .hvxdb anywhere in the path, so a companion file such as Library.hvxdb-wal goes too. The
// iterator has no Subdirectories flag and stays in the top folder; files without that text in
// their path are kept.
void removeStore() {
    QDirIterator files(HVXApplicationSupport::folderPath(), QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral(".hvxdb"))) QFile::remove(path);
    }
}

void BM_LaunchToMainWindow(benchmark::State& state) {
    HVXController::initialize();
    HVXControllerHooks hooks;
    hooks.shouldShowEULA = [] { return false; };
    for (auto _ : state) {
        state.PauseTiming();
        // Runs while no controller exists: the one of the previous round was destroyed at the end
        // of its block.
        removeStore();
        state.ResumeTiming();
        {
            HVXController controller(hooks);
            controller.applicationDidFinishLaunching();
            // Waits, with the event loop running, until the window is exposed, and gives false on
            // timeout. The loop has to be left after SkipWithError.
            if (!QTest::qWaitForWindowExposed(controller.window())) {
                state.SkipWithError("the main window never showed");
                break;
            }
            // Pausing inside the block keeps the controller's destructor, which runs at the
            // closing brace, out of the time. Events left over are then handled before the clock
            // resumes for the next round.
            state.PauseTiming();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("target < 500 ms");
}
BENCHMARK(BM_LaunchToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SettingRead(benchmark::State& state) {
    HVXController::initialize();
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setInteger(HVXTempoMinimumKey, 80);
    // Storing and synchronizing come before the watch is created, so file access by this set-up is
    // not counted against the reads.
    defaults.synchronize();
    const HVXSettingsFileWatch settingsFile;
    qint64 sum = 0;
    for (auto _ : state) {
        sum += defaults.integerForKey(HVXTempoMinimumKey);
        sum += defaults.boolForKey(HVXEliteKey) ? 1 : 0;
        benchmark::DoNotOptimize(sum);
    }
    // Each round makes two reads, and kIsRate divides the total by the elapsed time: 1,000,000
    // rounds in 0.5 s report 4 million reads a second.
    state.counters["reads"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
    if (settingsFile.wasRead()) state.SkipWithError("reading settings touched the settings file");
    state.SetLabel("target >= 1M reads/s");
}
BENCHMARK(BM_SettingRead);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
