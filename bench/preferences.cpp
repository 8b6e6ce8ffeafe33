// The preferences page: its first opening (building every page and showing it; target under
// 150 ms) and a setting changed elsewhere reaching its control (target under 1 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSpinBox>

#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

// Measures the preferences page in two ways: building and showing it from nothing, and writing a
// stored setting while an open page follows. Both use this helper, which supplies fixed answers
// for the stages, database availability and message. The taggers are passed by address, so they
// must outlive the sources and whatever keeps those pointers; the benchmarks declare them before
// the controller for that reason.
HVXPreferencesSources offlineSources(HVXTagger& tagger, HVXTagger& cuePointTagger) {
    HVXPreferencesSources sources;
    sources.tagger = &tagger;
    sources.cuePointTagger = &cuePointTagger;
    sources.traktorStage = [] { return 0; };
    sources.rekordboxStage = [] { return 0; };
    sources.isTraktorDBAvailable = [] { return false; };
    sources.isRekordboxDBAvailable = [] { return false; };
    sources.specialEditionMessage = [] { return QString(); };
    return sources;
}

void BM_FirstOpening(benchmark::State& state) {
    HVXTagger tagger(false);
    HVXTagger cuePointTagger(true);
    // The very first opening pays for fonts and styles; later ones show the steady cost.
    static double firstMs = -1;
    for (auto _ : state) {
        QElapsedTimer opening;
        opening.start();
        HVXPreferencesViewController preferences(offlineSources(tagger, cuePointTagger));
        QWidget* view = preferences.view();
        view->resize(860, 560);
        view->show();
        // Runs the events that showing the view has queued, so their cost falls inside the
        // measured opening.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view);
        // The benchmark function may be called several times while the library settles its
        // iteration count. The static value survives those calls, and the negative start lets just
        // the first opening be stored.
        if (firstMs < 0) firstMs = double(opening.nsecsElapsed()) / 1e6;
    }
    state.counters["first_ms"] = firstMs;
    state.SetLabel("target < 150 ms");
}
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond);

void BM_SettingReachesItsControl(benchmark::State& state) {
    HVXTagger tagger(false);
    HVXTagger cuePointTagger(true);
    HVXPreferencesViewController preferences(offlineSources(tagger, cuePointTagger));
    preferences.view();
    // Looked up once by object name, outside the timing; the name must match the one given to the
    // spin box.
    auto* minimum = preferences.view()->findChild<QSpinBox*>(QStringLiteral("minimumTempo"));
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    int tempo = 60;
    for (auto _ : state) {
        // Alternates 61, 60, 61, so each write really changes the value.
        tempo = tempo == 60 ? 61 : 60;
        defaults.setInteger(HVXTempoMinimumKey, tempo);
        // Read straight after the write with no event processing between, so the change must
        // arrive within setInteger itself; a queued update would fail here.
        if (minimum->value() != tempo) state.SkipWithError("the control did not follow");
    }
    state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_SettingReachesItsControl)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
