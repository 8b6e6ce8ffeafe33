// Copying songs' files into a folder: 1,000 files of 1 MB on one file system, the copier's safe
// copy (temporary name, fsync, rename without replacing) against a plain copy of the same files;
// then the whole copier over 100 and 1,000 of them, with the main loop's longest stall and the
// growth of the process's peak memory, which must not grow with the file count; beside them the
// stall of an idle main loop on the same machine.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "BenchApplication.h"
#include "HVXMainLoopStalls.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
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

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
qint64 statusKilobytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts a new peak of the resident memory at the current size.
void resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) clearRefs.write("5");
}

void BM_CopierWithTheMainLoop(benchmark::State& state) {
    const int count = int(state.range(0));
    const QTemporaryDir& from = sources();
    QList<QUrl> files;
    for (int index = 0; index < count; ++index)
        files.append(QUrl::fromLocalFile(from.filePath(QString::number(index) + ".mp3")));
    FileCopyingManager copier;
    double longestStall = 0;
    qint64 peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir to;
        resetPeakMemory();
        const qint64 before = statusKilobytes("VmRSS");
        state.ResumeTiming();
        longestStall = std::max(
            longestStall, HVXLongestMainLoopStall(
                              [&] { copier.copyFiles(files, QUrl::fromLocalFile(to.path())); },
                              [&] { return copier.operationQueue().operationCount() == 0; }));
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, statusKilobytes("VmHWM") - before);
        to.remove();
        state.ResumeTiming();
    }
    state.counters["longest_main_loop_stall_ms"] = longestStall;
    state.counters["peak_memory_growth_kB"] = double(peakGrowth);
    state.SetBytesProcessed(state.iterations() * qint64(count) * kFileSize);
}

// The same measure with nothing running for a second: the machine's own lateness of the tick.
void BM_IdleMainLoop(benchmark::State& state) {
    double longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer idle;
        longestStall = std::max(
            longestStall,
            HVXLongestMainLoopStall([&] { idle.start(); }, [&] { return idle.elapsed() >= 1000; }));
    }
    state.counters["longest_main_loop_stall_ms"] = longestStall;
}

}  // namespace

BENCHMARK(BM_IdleMainLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafeCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopierWithTheMainLoop)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
