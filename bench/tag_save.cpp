// Tag saves against a plain copy of the same file: a save rewrites the file once through a
// temporary copy, so it should cost little more than copying it. Sizes are set by the argument
// (MB of 16-bit stereo WAV or FLAC audio).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

QString makeFixture(const QTemporaryDir& folder, const char* name, HVXFixtureFormat format,
                    int megabytes) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Noise;
    signal.seconds = megabytes * 1024.0 * 1024.0 / (44100.0 * 4.0);
    return QString::fromStdString(
        HVXWriteAudioFixture(folder.filePath(name).toStdString(), signal, format));
}

void BM_PlainCopy(benchmark::State& state, const char* name, HVXFixtureFormat format) {
    QTemporaryDir folder;
    const QString source = makeFixture(folder, name, format, int(state.range(0)));
    const QString copy = folder.filePath(QStringLiteral("copy"));
    for (auto _ : state) {
        QFile::remove(copy);
        if (!QFile::copy(source, copy)) state.SkipWithError("copy failed");
    }
}

void BM_TagSave(benchmark::State& state, const char* name, HVXFixtureFormat format) {
    QTemporaryDir folder;
    const QString file = makeFixture(folder, name, format, int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        tag->setTitle(QStringLiteral("Round %1").arg(++round));
        if (!tag->save(nullptr)) state.SkipWithError("save failed");
    }
}

BENCHMARK_CAPTURE(BM_PlainCopy, wav, "song.wav", HVXFixtureFormat::Wav16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagSave, wav, "song.wav", HVXFixtureFormat::Wav16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, flac, "song.flac", HVXFixtureFormat::Flac16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagSave, flac, "song.flac", HVXFixtureFormat::Flac16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
