// The main-thread cost of storing one analysis: a 1020 s song at 180 BPM (about 3000 beats)
// with 100 key and 100 energy segments, into a store in a temporary home.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "analysis/HVXAnalysisCuePoint.h"
#include "analysis/HVXBeats.h"
#include "analysis/HVXEnergySegment.h"
#include "bench/BenchApplication.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr double kDuration = 1020.0;

void BM_StoreAnalysisResults(benchmark::State& state) {
    QTemporaryDir folder;
    const QString songPath = folder.filePath(QStringLiteral("Artist - Long Song.wav"));
    QFile file(songPath);
    file.open(QIODevice::WriteOnly);
    // Five bytes are enough for a file that exists: the duration, beats and segments are all given
    // by hand below.
    file.write("audio");
    file.close();

    HVXLocalAnalysisResults local;
    local.file = HVXAnalysisSegment::segment();
    local.duration = kDuration;
    QList<double> beats;
    // At 180 BPM a beat comes every 60 / 180 = 0.333 s. From 0.2 s up to 1020 s that gives 3060
    // beats, the last at about 1019.87 s. The first beat is also the downbeat time set below.
    for (double time = 0.2; time < kDuration; time += 60.0 / 180.0) beats.append(time);
    local.beats = HVXBeats::beatsWithBeatTimes(beats);
    local.beats->setTempo(180.0f);
    local.adjustedDownbeatTime = 0.2;

    HVXAnalysisServiceResult results;
    results.keySummary = QJsonObject{{"MainKey", "8A"}, {"SecondKey", "9A"}};
    // Both lists cover the whole song in steps of 10.2 s: segment 1 runs from 10.2 to 20.4 s. Key
    // segments take a start and a length, energy segments a start and an end. The levels go from 1
    // to 10 and start again, so neighbouring segments differ.
    for (int i = 0; i < 100; ++i) {
        auto segment = HVXAnalysisSegment::segment();
        segment->setStartTime(i * kDuration / 100);
        segment->setLength(kDuration / 100);
        segment->setKey(QStringLiteral("8A"));
        results.segments.append(segment);
        results.energyLevelSegments.append(HVXEnergySegment::segmentWithJSONDictionary(
            QVariantMap{{"StartTime", i * kDuration / 100},
                        {"EndTime", (i + 1) * kDuration / 100},
                        {"EnergyLevel", 1 + i % 10}}));
    }
    for (int i = 0; i < 8; ++i) {
        results.cuePoints.append(HVXAnalysisCuePoint::cuePointWithTime(i * 100.0, 5));
    }

    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(songPath));
    HVXAnalysisOperation::storeAnalysisResults(*database, *row, local, results);
    // The first store is done outside the loop and its song handed back to the row as the existing
    // one. The timed runs therefore store over a song that is already there, rather than adding
    // one.
    row->setExistingSong(row->song());
    database->save();
    for (auto _ : state) {
        HVXAnalysisOperation::storeAnalysisResults(*database, *row, local, results);
        // Saved between runs, as the autosave does, so that unsaved changes do not pile up.
        state.PauseTiming();
        database->save();
        state.ResumeTiming();
    }
    state.counters["beats"] = double(beats.size());
}
BENCHMARK(BM_StoreAnalysisResults)->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmark uses the shared database, for which it gives no path, so it needs the runner that
// sets up a temporary home.
int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
