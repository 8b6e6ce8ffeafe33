// Tag saves against a plain copy of the same file: a save rewrites the file once through a
// temporary copy, so it should cost little more than copying it. Sizes are set by the argument
// (MB of audio). Every save checks that its new file holds the file's audio packet for packet;
// the check alone, on the same file and a copy of it, is measured beside the saves of MP3 and M4A
// files: a save without it costs the difference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "tags/HVXTag.h"
#include "tags/HVXTagMediaCheck.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

// Bytes of a second of each format's audio, as the fixtures encode it.
double bytesPerSecond(HVXFixtureFormat format) {
    switch (format) {
        case HVXFixtureFormat::Mp3Cbr:
            return 192'000 / 8.0;
        case HVXFixtureFormat::M4aAac:
            return 160'000 / 8.0;
        default:
            return 44'100 * 4.0;
    }
}

// A file of about megabytes of noise in format, made once per run of the program.
QString fixture(const char* name, HVXFixtureFormat format, int megabytes) {
    static QTemporaryDir folder;
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1-%2").arg(megabytes).arg(QLatin1String(name));
    if (const auto found = made.find(key); found != made.end()) return found->second;
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Noise;
    signal.seconds = megabytes * 1024.0 * 1024.0 / bytesPerSecond(format);
    const QString path = QString::fromStdString(
        HVXWriteAudioFixture(folder.filePath(key).toStdString(), signal, format));
    made.emplace(key, path);
    return path;
}

void BM_PlainCopy(benchmark::State& state, const char* name, HVXFixtureFormat format) {
    const QString source = fixture(name, format, int(state.range(0)));
    const QString copy = source + QStringLiteral(".copy");
    for (auto _ : state) {
        QFile::remove(copy);
        if (!QFile::copy(source, copy)) state.SkipWithError("copy failed");
    }
    QFile::remove(copy);
}

void BM_TagSave(benchmark::State& state, const char* name, HVXFixtureFormat format) {
    const QString file = fixture(name, format, int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        tag->setTitle(QStringLiteral("Round %1").arg(++round));
        if (!tag->save(nullptr)) state.SkipWithError("save failed");
    }
}

void BM_AudioCheck(benchmark::State& state, const char* name, HVXFixtureFormat format) {
    const QString file = fixture(name, format, int(state.range(0)));
    const QString copy = file + QStringLiteral(".copy");
    QFile::remove(copy);
    QFile::copy(file, copy);
    const int original = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const int saved = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        if (!HVXTagMediaDifference(original, saved, name).isEmpty())
            state.SkipWithError("the copy differs");
    }
    ::close(original);
    ::close(saved);
    QFile::remove(copy);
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
BENCHMARK_CAPTURE(BM_TagSave, mp3, "song.mp3", HVXFixtureFormat::Mp3Cbr)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioCheck, mp3, "song.mp3", HVXFixtureFormat::Mp3Cbr)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TagSave, m4a, "song.m4a", HVXFixtureFormat::M4aAac)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioCheck, m4a, "song.m4a", HVXFixtureFormat::M4aAac)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
