// Tag saves against a plain copy of the same file: a save rewrites the file once through a
// temporary copy, so it should cost little more than copying it. Sizes are set by the argument
// (MB of audio). Every save checks that its new file holds the file's audio packet for packet;
// the check alone, on the same file and a copy of it, is measured beside the saves of MP3 and M4A
// files: a save without it costs the difference.
//
// A tempo save of an MP3 holding a large cover keeps the cover's frame as it is: its processor
// time is reported beside that of one copy of the same file, measured in the same rounds
// ("save_per_copy"), which a save of a file whose cover it does not change should stay near.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <map>

#include "bench/CpuClock.h"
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

// The 10 MB MP3 with a cover of megabytes of noise after a JPEG file's first bytes, written by
// TagLib; made once per run of the program.
QString coveredMP3(int megabytes) {
    static std::map<int, QString> made;
    if (const auto found = made.find(megabytes); found != made.end()) return found->second;
    const QString path = fixture("song.mp3", HVXFixtureFormat::Mp3Cbr, 10) +
                         QStringLiteral(".cover%1.mp3").arg(megabytes);
    QFile::remove(path);
    QFile::copy(fixture("song.mp3", HVXFixtureFormat::Mp3Cbr, 10), path);
    QByteArray picture(megabytes << 20, Qt::Uninitialized);
    QRandomGenerator generator(megabytes);
    generator.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    picture.replace(0, 4, "\xff\xd8\xff\xe0");
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    auto* cover = new TagLib::ID3v2::AttachedPictureFrame();
    cover->setMimeType("image/jpeg");
    cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    cover->setPicture(TagLib::ByteVector(picture.constData(), uint(picture.size())));
    file.ID3v2Tag(true)->setTitle("Covered");
    file.ID3v2Tag(true)->addFrame(cover);
    file.save(TagLib::MPEG::File::ID3v2);
    made.emplace(megabytes, path);
    return path;
}

// Rounds of a copy of the covered MP3 and a tempo save of it, each timed on the process's clock.
void BM_CoverSave(benchmark::State& state) {
    const QString file = coveredMP3(int(state.range(0)));
    const QString copy = file + QStringLiteral(".copy");
    double copySeconds = 0;
    double saveSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        QFile::remove(copy);
        const double copyStart = processCpuSeconds();
        if (!QFile::copy(file, copy)) state.SkipWithError("copy failed");
        const double saveStart = processCpuSeconds();
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        tag->setTempo(100 + ++round % 50);
        if (!tag->save(nullptr)) state.SkipWithError("save failed");
        tag.reset();
        saveSeconds += processCpuSeconds() - saveStart;
        copySeconds += saveStart - copyStart;
    }
    QFile::remove(copy);
    state.counters["copy_ms"] = benchmark::Counter(copySeconds * 1e3 / round);
    state.counters["save_ms"] = benchmark::Counter(saveSeconds * 1e3 / round);
    state.counters["save_per_copy"] = benchmark::Counter(saveSeconds / copySeconds);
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
BENCHMARK(BM_CoverSave)->Arg(5)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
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
