// The key wheel's filter over 20,000 songs: a key picked on the wheel re-filters (and re-sorts by
// key, in wheel order) the song list on the main thread. Target: under 50 ms a pick.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/HVXKeyTable.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

void BM_PickAKeyOnTheWheel(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir folder;
    auto database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Bench.hvxdb"))));
    HVXUserDefaults defaults(folder.filePath(QStringLiteral("bench.ini")));
    const QStringList keys = HVXKeyNames(HVXKeyNotationKeywheel);
    QList<HVXArrayController::Object> rows;
    for (int i = 0; i < count; ++i) {
        auto song = database->newSong();
        song->setName(QStringLiteral("Track number %1").arg(i));
        song->setArtist(QStringLiteral("Artist %1").arg(i % 300));
        // Every 50th song has no key, every 7th a second one.
        if (i % 50 != 0) song->setKey(keys[(i * 7) % keys.size()]);
        if (i % 7 == 0) song->setSecondKey(keys[(i * 5) % keys.size()]);
        song->setTempo(90.0f + float(i % 60));
        rows.append(song);
    }
    HVXSongsArrayController controller(defaults);
    controller.setContent(rows);
    controller.sortAndStore({{QStringLiteral("key"), true}});
    HVXKeywheelControl wheel;
    controller.setSearchSources([&] { return wheel.selectedKeys(); }, [] { return QString(); });
    QObject::connect(&wheel, &HVXKeywheelControl::triggered, &controller,
                     &HVXSongsArrayController::search);
    const QList<QStringList> picks = {{"8A"}, {"8A", "9A"}, {"7A", "8A", "9A", "8B"}, {}};
    qsizetype at = 0;
    for (auto _ : state) {
        wheel.setSelectedKeys(picks[at++ % picks.size()]);
        benchmark::DoNotOptimize(controller.arrangedObjects().size());
    }
    state.SetLabel("main-thread time a pick; target < 50 ms");
}
BENCHMARK(BM_PickAKeyOnTheWheel)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
