// Opening an MP3 and reading its standard fields costs the same for a 5 MB and a 200 MB file;
// encoding and decoding a beat-grid property grows linearly with its beats.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "tags/HVXTag.h"

namespace {
// Writes the test file once per size and hands back the same path on later calls, so when the
// library runs a benchmark again to settle its round count, the 200 MB file isn't written again.
QString mp3OfSize(QTemporaryDir& folder, qint64 megabytes) {
    const QString path = folder.filePath(QStringLiteral("%1.mp3").arg(megabytes));
    if (QFile::exists(path)) {
        return path;
    }
    // A frame is 4 + 100 = 104 bytes and a block 1,040,000. Whole blocks are written until the
    // size is reached, so 5 MB takes 5 blocks, or 5,200,000 bytes.
    QByteArray frame("\xff\xfb\x10\xc4", 4);
    frame.append(QByteArray(100, '\0'));
    const QByteArray block = frame.repeated(10000);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (qint64 written = 0; written < megabytes * 1000000; written += block.size()) {
            file.write(block);
        }
    }
    file.close();
    if (auto tag = HVXTag::tagAtPath(path)) {
        tag->setTitle(QStringLiteral("Title"));
        tag->setArtist(QStringLiteral("Artist"));
        tag->setComment(QStringLiteral("Comment"));
        tag->save(nullptr);
    }
    return path;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

void BM_TagOpen(benchmark::State& state) {
    const QString path = mp3OfSize(folder(), state.range(0));
    for (auto _ : state) {
        auto tag = HVXTag::tagAtPath(path, true);
        // Adding up the results makes every getter's value count, so the compiler can't drop a
        // read.
        benchmark::DoNotOptimize(tag->title().size() + tag->artist().size() + tag->album().size() +
                                 tag->year() + tag->tempo() + tag->initialKey().size() +
                                 tag->comment().size());
    }
}
BENCHMARK(BM_TagOpen)->Arg(5)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_BeatGridProperty(benchmark::State& state) {
    QList<double> beats;
    for (int64_t i = 0; i < state.range(0); ++i) {
        beats.append(double(i) * 0.4687);
    }
    // Built once outside the loop; a round then times tagData() and the parse of its bytes. The
    // 0.4687 s spacing agrees with the tempo: 60 / 128 = 0.46875.
    const auto grid = HVXTagBeatGrid::beatGridWithBeats(beats, 128.0f, 1);
    for (auto _ : state) {
        auto read = HVXTagCustomProperty::propertyWithTagData<HVXTagBeatGrid>(grid->tagData());
        benchmark::DoNotOptimize(read);
    }
    // Complexity(oN) needs this count to fit the times at 750, 3,000 and 12,000 beats to a
    // straight line.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BeatGridProperty)->Arg(750)->Arg(3000)->Arg(12000)->Complexity(benchmark::oN);
}  // namespace

BENCHMARK_MAIN();
