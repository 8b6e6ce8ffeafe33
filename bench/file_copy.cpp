// Copying songs' files into a folder: 1,000 files of 1 MB on one file system, the copier's safe
// copy (temporary name, fsync, rename without replacing) against a plain copy of the same files;
// then the whole copier over 100 and 1,000 of them, and over 1,000 and 10,000 library songs
// (files found from bookmarks), with the main loop's longest stall, the main thread's processor
// time per file and the growth of the process's peak memory, which must not grow with the file
// count.
//
// The machine is shared, so each copy is followed by an idle main loop for as long, and each
// stall is also given less the time the main thread waited for a processor within it (the
// copier's own). As in the program, a window has been shown before the copier's first one.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>

#include "BenchApplication.h"
#include "HVXMainLoopStalls.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/tageditor/copying/SafeFileCopy.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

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

// The worst of each figure over the runs.
void keepWorst(HVXMainLoopStall& worst, const HVXMainLoopStall& stall) {
    if (stall.longestMs > worst.longestMs) {
        worst.longestMs = stall.longestMs;
        worst.waitForProcessorMs = stall.waitForProcessorMs;
    }
    worst.longestOwnMs = std::max(worst.longestOwnMs, stall.longestOwnMs);
}

// Processor time of the calling thread in ms.
double threadProcessorMs() {
    timespec time;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// The main loop with work, then idle for as long.
struct PairedRun {
    HVXMainLoopStall working;
    HVXMainLoopStall idle;
    double workingProcessorMs = 0;
    double idleProcessorMs = 0;
};

PairedRun runThenIdle(const std::function<void()>& start, const std::function<bool()>& done) {
    PairedRun run;
    QElapsedTimer wall;
    wall.start();
    double processor = threadProcessorMs();
    run.working = HVXMainLoopStalls(start, done);
    run.workingProcessorMs = threadProcessorMs() - processor;
    const qint64 duration = wall.elapsed();
    processor = threadProcessorMs();
    run.idle = HVXMainLoopStalls([&] { wall.start(); }, [&] { return wall.elapsed() >= duration; });
    run.idleProcessorMs = threadProcessorMs() - processor;
    return run;
}

// Copies are asked for from the library's window, shown before: its controls, its text and the
// song table's tabular-digits font are ready when the copier shows its own window.
void showALibraryLikeWindowOnce() {
    static const bool shown = [] {
        HVXThemeWindow window;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* count = new QLabel(QStringLiteral("1,234 songs"));
        count->setFont(HVXFonts::shared().tabularDigitsFont(count->font()));
        layout->addWidget(count);
        layout->addWidget(new QPushButton(QStringLiteral("Export")));
        window.setCentralWidget(content);
        window.show();
        QCoreApplication::processEvents();
        window.close();
        return true;
    }();
    (void)shown;
}

// The whole copier over count files, each request made by request into a new folder.
void measureCopier(benchmark::State& state, int count,
                   const std::function<void(FileCopyingManager&, const QUrl&)>& request) {
    showALibraryLikeWindowOnce();
    FileCopyingManager copier;
    HVXMainLoopStall copying;
    HVXMainLoopStall idle;
    double extraProcessorMs = 0;
    qint64 peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir to;
        resetPeakMemory();
        const qint64 before = statusKilobytes("VmRSS");
        state.ResumeTiming();
        const PairedRun run = runThenIdle(
            [&] { request(copier, QUrl::fromLocalFile(to.path())); },
            [&] { return copier.operationQueue().operationCount() == 0 && !copier.isCopying(); });
        state.PauseTiming();
        keepWorst(copying, run.working);
        keepWorst(idle, run.idle);
        extraProcessorMs += run.workingProcessorMs - run.idleProcessorMs;
        peakGrowth = std::max(peakGrowth, statusKilobytes("VmHWM") - before);
        to.remove();
        state.ResumeTiming();
    }
    state.counters["longest_main_loop_stall_ms"] = copying.longestMs;
    state.counters["its_wait_for_processor_ms"] = copying.waitForProcessorMs;
    state.counters["longest_own_stall_ms"] = copying.longestOwnMs;
    state.counters["idle_longest_stall_ms"] = idle.longestMs;
    state.counters["idle_longest_own_stall_ms"] = idle.longestOwnMs;
    state.counters["main_thread_us_per_file"] =
        extraProcessorMs * 1e3 / (double(state.iterations()) * count);
    state.counters["peak_memory_growth_kB"] = double(peakGrowth);
    state.SetBytesProcessed(state.iterations() * qint64(std::min(count, kFileCount)) * kFileSize);
}

QUrl sourceFile(int index) {
    return QUrl::fromLocalFile(
        sources().filePath(QString::number(index % kFileCount) + QStringLiteral(".mp3")));
}

void BM_CopierWithTheMainLoop(benchmark::State& state) {
    const int count = int(state.range(0));
    QList<QUrl> files;
    for (int index = 0; index < count; ++index) files.append(sourceFile(index));
    measureCopier(state, count, [&](FileCopyingManager& copier, const QUrl& folder) {
        copier.copyFiles(files, folder);
    });
}

// Library songs, as the browser asks: their files are found from their bookmarks. Beyond the
// 1,000 files, songs refer to them again (counted, not copied twice).
void BM_CopierOfLibrarySongs(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir folder;
    HVXDatabase database(QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library.hvxdb"))));
    QList<std::shared_ptr<HVXDataSong>> songs;
    QList<HVXDataSong*> request;
    for (int index = 0; index < count; ++index) {
        songs.append(database.newLibrarySong());
        songs.last()->setFileURL(sourceFile(index));
        request.append(songs.last().get());
    }
    measureCopier(state, count, [&](FileCopyingManager& copier, const QUrl& to) {
        copier.copySongs(request, to);
    });
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafeCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopierWithTheMainLoop)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_CopierOfLibrarySongs)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
