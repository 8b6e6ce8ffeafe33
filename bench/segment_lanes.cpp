// Segment lanes: selecting one of 200 key segments (the selection change and the paint it
// causes, with the repainted width), painting a whole 1,000-point key lane, and painting a full
// Keywheel.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>

#include "Harmovexia/editor/HVXDataSongKeySegmentsView.h"
#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "bench/BenchApplication.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"

namespace {

// The two constants fix the scale of both lane benchmarks: 200 segments of length 5 fill a song of
// duration 1000, so a 4,000 point lane gives a segment 20 points and a 1,000 point lane gives it
// 5.
constexpr int kSegments = 200;
constexpr double kSegmentLength = 5.0;

// Records the width of every paint event of the watched widget.
class PaintWidths : public QObject {
public:
    // Returning false lets the event go on to the widget, so the watched lane still paints. The
    // width is that of the event's bounding rectangle: two separate dirty areas in one event count
    // with the gap between them.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            width += static_cast<QPaintEvent*>(event)->rect().width();
            ++events;
        }
        return false;
    }
    double width = 0.0;
    int events = 0;
};

struct KeyLane {
    explicit KeyLane(int width) {
        song = database.newLibrarySong();
        for (int i = 0; i < kSegments; ++i) {
            auto segment = database.newKeySegment();
            segment->setStartTime(i * kSegmentLength);
            segment->setLength(kSegmentLength);
            // Gives 12 different keys in turn: i = 0 makes 1A, i = 1 makes 2B, i = 11 makes 12B
            // and i = 12 is back at 1A. Neighbouring segments therefore never have the same key.
            segment->setKey(QStringLiteral("%1%2").arg(i % 12 + 1).arg(i % 2 ? 'B' : 'A'));
            segment->setSong(song);
        }
        lane.resize(width, 22);
        lane.setSongDuration(kSegments * kSegmentLength);
        lane.setSong(song);
        lane.setAllowsSelection(true);
    }

    // The order of these members matters. The database's initializer takes its file path from the
    // folder, and destruction runs backwards, so the lane and the song go before the database, and
    // the folder goes last.
    QTemporaryDir folder;
    HVXDatabase database{QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library.hvxdb")))};
    std::shared_ptr<HVXDataSong> song;
    HVXDataSongKeySegmentsView lane;
};

void BM_SelectOneOf200Segments(benchmark::State& state) {
    KeyLane keyLane(4000);
    keyLane.lane.show();
    // Lets the first full paint happen before the filter is installed; otherwise its whole width
    // would be added to the repainted points.
    QApplication::processEvents();
    PaintWidths paints;
    keyLane.lane.installEventFilter(&paints);
    int index = 0;
    for (auto _ : state) {
        const auto segment = keyLane.lane.segments().at(index);
        keyLane.lane.strip().updateSelectionForClickedSegment(segment, Qt::ControlModifier);
        // Qt delivers the paint that a widget update asks for through the event loop, so this call
        // brings the repaint into the timed step and into the filter's sum.
        QApplication::processEvents();
        // 37 and 200 have no common factor, so the clicks go 0, 37, 74, 111, 148, 185, 22 and so
        // on, reaching all 200 segments before one repeats.
        index = (index + 37) % kSegments;
    }
    state.counters["repainted_points"] =
        benchmark::Counter(paints.width, benchmark::Counter::kAvgIterations);
    state.counters["segment_points"] = 4000.0 / kSegments;
}
BENCHMARK(BM_SelectOneOf200Segments)->Unit(benchmark::kMicrosecond);

void BM_PaintKeyLane1000Points(benchmark::State& state) {
    KeyLane keyLane(1000);
    QImage image(keyLane.lane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The cast selects QWidget's own render, which paints into the image at once, so this lane
        // needs neither show() nor the event loop.
        static_cast<QWidget&>(keyLane.lane).render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintKeyLane1000Points)->Unit(benchmark::kMicrosecond);

void BM_PaintKeywheel(benchmark::State& state) {
    HVXKeywheelControl wheel;
    wheel.resize(260, 260);
    wheel.show();
    wheel.setSelectedKeys({QStringLiteral("8A"), QStringLiteral("5B")});
    QImage image(wheel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        wheel.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintKeywheel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
