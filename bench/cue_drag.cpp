// Main-thread cost of dragging a cue point in the cue-point lane of a 1020 s song at 95 points a
// second, shown in an editor-wide window (budget: 1 ms a drag event, its repaint included), the
// widest area a drag event repaints (two marker widths, 104 pt, and the pointer's step) and the
// exports a drag makes (one, at the release). The song's file is a short WAV file, so the export
// is real.
#include <QFile>
#include <QMouseEvent>
#include <QWindow>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "BenchApplication.h"
#include "Harmovexia/editor/CuePointTagger.h"
#include "Harmovexia/editor/HVXSegmentsEditorView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "PaintRecorder.h"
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
constexpr double kStep = 3.0;  // points a drag event: 200 events cross about 12 beats
constexpr int kWindowWidth = 1100;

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

// The main thread's CPU time, which the machine's other load does not stretch.
std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct CountingTraktorQueue : HVXTraktorQueue {
    int filed = 0;
    void setCuePoints(const HVXTagCuePointList&, const QString&, HVXDJExistingCues) override {
        ++filed;
    }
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
        // The window shows the dragged stretch, 36 s to 47.6 s, as the editor's scroll view would.
        window.resize(kWindowWidth, 160);
        lane.setParent(&window);
        lane.setGeometry(int(-36.0 * kPointsPerSecond), 0, int(kSongDuration * kPointsPerSecond),
                         160);
        lane.setSong(song);
        lane.setSongDuration(kSongDuration);
        lane.setBeats(HVXBeats::beatsWithBeatTimes(beats));
        lane.setCuePointTagger(tagger);
        tagger->setSong(song);
        window.show();
        while (!window.windowHandle()->isExposed()) QCoreApplication::processEvents();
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
    QWidget window;
    HVXSegmentsEditorView lane;  // after its window, which it leaves first
};

// The boundary at 40 s dragged right and back over 200 events (about 6 s at 95 pt/s), each event
// repainted before the next.
void BM_CueDragEvent(benchmark::State& state) {
    Lane shown;
    HVXPaintRecorder painted(shown.lane);
    const std::shared_ptr<HVXDataCuePoint> dragged = shown.song->sortedCuePoints().at(1);
    int drags = 0;
    int widest = 0;
    int dragPaints = 0;
    std::chrono::nanoseconds slowest{};
    int overBudget = 0;
    double direction = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        const double start = shown.lane.xLocationOfProjectTime(dragged->time());
        shown.send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();  // the press repaints every marker
        painted.widest = 0;
        painted.paints = 0;
        state.ResumeTiming();
        for (int i = 1; i <= kDragEvents; ++i) {
            const auto eventStart = threadTime();
            shown.send(QEvent::MouseMove, start + direction * i * kStep, Qt::NoButton,
                       Qt::LeftButton);
            QCoreApplication::processEvents();
            const auto took = threadTime() - eventStart;
            slowest = std::max(slowest, took);
            if (took > std::chrono::milliseconds(1)) ++overBudget;
        }
        state.PauseTiming();
        widest = std::max(widest, painted.widest);
        dragPaints += painted.paints;
        shown.send(QEvent::MouseButtonRelease, start + direction * kDragEvents * kStep,
                   Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        ++drags;
        direction = -direction;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDragEvents);
    state.counters["exports per drag"] = double(shown.traktor->filed) / drags;
    state.counters["paints per drag"] = double(dragPaints) / drags;
    state.counters["slowest event CPU us"] =
        double(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count());
    state.counters["events over 1 ms CPU"] = overBudget;
    state.SetLabel("widest repaint during a drag " + std::to_string(widest) + " pt");
    state.counters["us per event"] =
        benchmark::Counter(double(state.iterations() * kDragEvents),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CueDragEvent)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
