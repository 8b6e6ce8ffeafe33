// Main-thread cost of one playhead tick of the song editor (the 1/60 s poll: playhead and play
// button, then the repaint it causes) on a 1020 s song at the deepest zoom (95 pt/s, 96,900 pt of
// lanes); budget 1 ms. The label gives the widest area repainted per tick in the cue-point lane,
// which should be the playhead's strip, not the lane.
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "Harmovexia/editor/HVXAudioPlayer.h"
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorViewController.h"
#include "PaintRecorder.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr double kSongDuration = 1020.0;
constexpr double kFileSeconds = 20.0;
constexpr double kTick = 1.0 / 60.0;

void BM_PlayheadTick(benchmark::State& state) {
    QTemporaryDir folder;
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Drums;
    signal.seconds = kFileSeconds;
    const std::string file = HVXWriteAudioFixture(
        folder.filePath(QStringLiteral("song.wav")).toStdString(), signal, HVXFixtureFormat::Wav16);
    const auto database = HVXDatabase::sharedDatabase();
    auto song = database->newLibrarySong();
    song->setFileURL(QUrl::fromLocalFile(QString::fromStdString(file)));

    auto player = std::make_shared<HVXAudioPlayer>();
    player->setOutputFactory([] { return std::make_unique<NullAudioOutput>(); });
    HVXDataSongEditorViewController editor(player);
    editor.view()->resize(1100, 300);
    editor.view()->show();
    editor.setDataSong(song);
    HVXDataSongEditorView& lanes = *editor.dataSongEditorView();
    lanes.setSongDuration(kSongDuration);
    editor.scrollView()->zoomToMaximum();
    editor.scrollView()->setCenterTime(kFileSeconds / 2);
    QCoreApplication::processEvents();
    HVXPaintRecorder painted(lanes.segmentsEditorView());

    double time = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        time = time + kTick < kFileSeconds - 1.0 ? time + kTick : 0.0;
        player->setPlaybackTime(time);
        state.ResumeTiming();
        editor.pollPlaybackTime();
        QCoreApplication::processEvents();
    }
    state.SetLabel(std::to_string(lanes.width()) + " pt of lanes, widest repaint " +
                   std::to_string(painted.widest) + " pt");
}
BENCHMARK(BM_PlayheadTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
