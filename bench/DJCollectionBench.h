#pragma once
/*
 * Shared by the DJ collection benchmarks: a large generated collection file, peak resident
 * memory, and the load benchmark that reports that memory against the file size.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

// Writes head, then entry(i) for i from 0 to count - 1, then tail.
template <typename Entry>
void writeGeneratedCollection(const QString& path, const char* head, int count, Entry entry,
                              const char* tail) {
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(head);
    for (int i = 0; i < count; ++i) out.write(entry(i));
    out.write(tail);
}

inline double peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

// Loads the file into a new Database each iteration. Peak memory is read first, before other
// runs have raised it.
template <typename Database, typename IsLoaded>
void runCollectionLoad(benchmark::State& state, const QString& path, IsLoaded isLoaded) {
    const QUrl url = QUrl::fromLocalFile(path);
    const double before = peakResidentBytes();
    for (auto _ : state) {
        Database database(url);
        benchmark::DoNotOptimize(isLoaded(database));
    }
    const double fileSize = double(QFileInfo(path).size());
    state.counters["file_MB"] = fileSize / 1e6;
    state.counters["peak_growth_per_file_size"] = (peakResidentBytes() - before) / fileSize;
}
