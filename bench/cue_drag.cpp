// Main-thread cost of dragging a cue point in the cue-point lane of a 1020 s song at 95 points a
// second (budget: 1 ms a drag event, the repaint requests included), and the exports a drag makes
// (one, at the release). The song's file is a short WAV file, so the export is real.
#include <QFile>
#include <QMouseEvent>
#include <QtEndian>

#include "BenchApplication.h"
#include "Harmovexia/editor/CuePointTagger.h"
#include "Harmovexia/editor/HVXSegmentsEditorView.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDatabase.h"
#include "tags/HVXDJCollections.h"

namespace {

constexpr double kSongDuration = 1020.0;
constexpr double kPointsPerSecond = 95.0;
constexpr int kDragEvents = 200;

// One second of silent 16-bit stereo audio at 44.1 kHz.
QString writeSilentWav(const QString& path) {
    const quint32 dataBytes = 44100 * 4;
    QByteArray bytes;
    auto append32 = [&](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    };
    auto append16 = [&](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 2);
    };
    bytes.append("RIFF");
    append32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    append32(16);
    append16(1);
    append16(2);
    append32(44100);
    append32(44100 * 4);
    append16(4);
    append16(16);
    bytes.append("data");
    append32(dataBytes);
    bytes.append(QByteArray(dataBytes, '\0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
}

struct CountingTraktorQueue : HVXTraktorQueue {
    int filed = 0;
    void setCuePoints(const HVXTagCuePointList&, const QString&) override { ++filed; }
    void save(HVXDJCollectionCompletion completion) override { completion(true, HVXError()); }
};

struct Lane {
    Lane() {
        HVXUserDefaults::standardUserDefaults().setBool(HVXExportCuePointsToTraktorKey, true);
        HVXUserDefaults::standardUserDefaults().setBool(HVXOverwriteExistingCuePointsKey, true);
        HVXTraktorQueue::setSharedQueue(traktor);
        song = database.newLibrarySong();
        song->setPath(writeSilentWav(QDir::home().filePath(QStringLiteral("song.wav"))));
        for (double time : {10.0, 40.0, 70.0, 300.0, 600.0, 900.0}) {
            auto cuePoint = database.newCuePoint();
            cuePoint->setTime(time);
            cuePoint->setSong(song);
        }
        auto energy = database.newEnergySegment();
        energy->setStartTime(0.0);
        energy->setLength(kSongDuration);
        energy->setSong(song);
        QList<double> beats;
        for (double t = 0.5; t < kSongDuration; t += 0.5) beats.append(t);
        lane.resize(int(kSongDuration * kPointsPerSecond), 160);
        lane.setSong(song);
        lane.setSongDuration(kSongDuration);
        lane.setBeats(HVXBeats::beatsWithBeatTimes(beats));
        lane.setCuePointTagger(tagger);
        tagger->setSong(song);
    }
    ~Lane() { HVXTraktorQueue::setSharedQueue(nullptr); }

    void send(QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF at(x, 140.0);
        QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&lane, &event);
    }

    HVXDatabase database{
        QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("Library.hvxdb")))};
    std::shared_ptr<CountingTraktorQueue> traktor = std::make_shared<CountingTraktorQueue>();
    std::shared_ptr<CuePointTagger> tagger = std::make_shared<CuePointTagger>();
    std::shared_ptr<HVXDataSong> song;
    HVXSegmentsEditorView lane;
};

// The boundary at 40 s dragged right and back over 200 events (about 2 s at 95 pt/s).
void BM_CueDragEvent(benchmark::State& state) {
    Lane shown;
    const std::shared_ptr<HVXDataCuePoint> dragged = shown.song->sortedCuePoints().at(1);
    int drags = 0;
    double direction = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        const double start = shown.lane.xLocationOfProjectTime(dragged->time());
        shown.send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        state.ResumeTiming();
        for (int i = 1; i <= kDragEvents; ++i) {
            shown.send(QEvent::MouseMove, start + direction * i, Qt::NoButton, Qt::LeftButton);
        }
        state.PauseTiming();
        shown.send(QEvent::MouseButtonRelease, start + direction * kDragEvents, Qt::LeftButton,
                   Qt::NoButton);
        ++drags;
        direction = -direction;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDragEvents);
    state.counters["exports per drag"] = double(shown.traktor->filed) / drags;
    state.counters["us per event"] =
        benchmark::Counter(double(state.iterations() * kDragEvents),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CueDragEvent)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
