// Stems reading: a five-track MP4 (AAC, 60 s of 44.1 kHz stereo a track) read as 44.1 kHz
// interleaved float, against the same kind of file whose last four tracks last 1 s, which costs
// about one track's decoding. Wall time (target: five tracks at most 2 × one, on five or more
// idle cores); the CPU column is the whole process's, which shows the work apart from the load.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <string>
#include <thread>
#include <vector>

#include "engine/beatgrid/HVXInterleavedSongFileData.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTrackSeconds = 60.0;

// Track 0 is the drums mix; the others are chords in different keys, of the given length.
std::string stemsFile(const QString& path, double otherSeconds) {
    std::vector<std::vector<float>> tracks;
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = kTrackSeconds;
    tracks.push_back(HVXSynthesize(drums));
    for (int i = 1; i < HVXInterleavedSongFileData::kStemTrackCount; ++i) {
        HVXSignal chord;
        chord.kind = HVXSignal::Kind::Chord;
        chord.keyRoot = 3 * i;
        chord.seconds = otherSeconds;
        tracks.push_back(HVXSynthesize(chord));
    }
    return HVXWriteMultiTrackMp4(path.toStdString(), tracks, kRate, 2, HVXTrackCodec::Aac);
}

const QTemporaryDir& folder() {
    static QTemporaryDir temporary;
    return temporary;
}

void read(benchmark::State& state, double otherSeconds, const char* name) {
    const std::string path = stemsFile(folder().filePath(QString::fromLatin1(name)), otherSeconds);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    AudioStreamBasicDescription format{};
    format.mSampleRate = kRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = 2;
    format.mBytesPerFrame = 8;
    format.mBytesPerPacket = 8;
    format.mFramesPerPacket = 1;
    for (auto _ : state) {
        HVXInterleavedSongFileData song;
        song.loadURL(url, format);
        if (song.stemData().size() != HVXInterleavedSongFileData::kStemTrackCount) {
            state.SkipWithError("the stems file was not read");
            return;
        }
        benchmark::DoNotOptimize(song.data().constData());
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
}

}  // namespace

BENCHMARK_CAPTURE(read, five_tracks, kTrackSeconds, "five.mp4")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read, one_long_track, 1.0, "one.mp4")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
