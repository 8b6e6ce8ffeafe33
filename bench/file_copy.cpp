// Copying songs' files into a folder: 1,000 files of 1 MB on one file system, the copier's safe
// copy (temporary name, fsync, rename without replacing) against a plain copy of the same files.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Harmovexia/tageditor/copying/SafeFileCopy.h"

namespace {

constexpr int kFileCount = 1000;
constexpr int kFileSize = 1 << 20;

// The source files, made once.
const QTemporaryDir& sources() {
    static QTemporaryDir folder;
    static const bool made = [] {
        const QByteArray data(kFileSize, 's');
        for (int index = 0; index < kFileCount; ++index) {
            QFile file(folder.filePath(QString::number(index) + QStringLiteral(".mp3")));
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(data);
        }
        return true;
    }();
    (void)made;
    return folder;
}

template <class Copy>
void copyAll(benchmark::State& state, Copy copy) {
    const QTemporaryDir& from = sources();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir to;
        state.ResumeTiming();
        for (int index = 0; index < kFileCount; ++index) {
            const QString name = QString::number(index) + QStringLiteral(".mp3");
            copy(from.filePath(name), to.filePath(name));
        }
        state.PauseTiming();
        to.remove();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFileCount) * kFileSize);
}

void BM_SafeCopy(benchmark::State& state) {
    copyAll(state, [](const QString& source, const QString& destination) {
        SafeFileCopy::copyFile(source, destination, [] { return false; });
    });
}

void BM_PlainCopy(benchmark::State& state) {
    copyAll(state, [](const QString& source, const QString& destination) {
        QFile::copy(source, destination);
    });
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafeCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
