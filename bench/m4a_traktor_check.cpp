// The Traktor test of an M4A file reads the file once: the bytes it reads (the process's read
// counters) against the bytes it must look at, from offset 10000 to the end of the first "NITR"
// or "free", or to the end of a 64 MB file holding neither. Opening the tag beforehand is counted
// apart and must not grow with the file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {
constexpr qint64 kSearchStart = 10000;
constexpr qint64 kFileBytes = 64 * 1000 * 1000;
constexpr qint64 kPatternAt = 1000 * 1000;

struct ReadCounters {
    long long bytes = 0;
    long long calls = 0;
};

// Bytes read and read calls of this process so far (rchar and syscr of /proc/self/io).
ReadCounters readCounters() {
    ReadCounters counters;
    if (FILE* io = std::fopen("/proc/self/io", "r")) {
        char name[32];
        long long value = 0;
        while (std::fscanf(io, "%31s %lld", name, &value) == 2) {
            if (qstrcmp(name, "rchar:") == 0) counters.bytes = value;
            if (qstrcmp(name, "syscr:") == 0) counters.calls = value;
        }
        std::fclose(io);
    }
    return counters;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

const QByteArray& shortM4a() {
    static const QByteArray bytes = [] {
        HVXSignal signal;
        signal.seconds = 0.2;
        const QString path = folder().filePath(QStringLiteral("short.m4a"));
        HVXWriteAudioFixture(path.toStdString(), signal, HVXFixtureFormat::M4aAac);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

enum Case { kTraktorFound, kFreeFirst, kNeither };

// A 64 MB M4A: the short file padded, with "NITR" or "free" at 1 MB, or neither; and the end of
// the bytes the test must look at.
QString m4aFor(Case kind, qint64* mustScanTo) {
    const QByteArray pattern = kind == kTraktorFound ? "NITR" : kind == kFreeFirst ? "free" : "";
    const QString path = folder().filePath(QStringLiteral("case%1.m4a").arg(int(kind)));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray head = shortM4a();
        head.append(QByteArray(kPatternAt - head.size(), 'x'));
        head.append(pattern);
        file.write(head);
        const QByteArray block(1 << 20, 'x');
        for (qint64 size = head.size(); size < kFileBytes; size += block.size()) {
            file.write(block.left(qsizetype(std::min<qint64>(block.size(), kFileBytes - size))));
        }
    }
    *mustScanTo = pattern.isEmpty() ? kFileBytes : kPatternAt + pattern.size();
    return path;
}

void failLoudly(const char* why) {
    std::fprintf(stderr, "m4a_traktor_check: %s\n", why);
    std::exit(1);
}

void BM_TraktorCheck(benchmark::State& state) {
    const auto kind = Case(state.range(0));
    qint64 mustScanTo = 0;
    const QString path = m4aFor(kind, &mustScanTo);
    ReadCounters opening, checking;
    for (auto _ : state) {
        state.PauseTiming();
        const ReadCounters start = readCounters();
        const auto tag = HVXTag::tagAtPath(path, true);
        if (!tag) failLoudly("the M4A did not open");
        const ReadCounters opened = readCounters();
        state.ResumeTiming();
        const bool found = tag->hasTraktorMetadata();
        state.PauseTiming();
        const ReadCounters checked = readCounters();
        if (found != (kind == kTraktorFound)) failLoudly("the Traktor test answered wrongly");
        opening = {opened.bytes - start.bytes, opened.calls - start.calls};
        checking = {checked.bytes - opened.bytes, checked.calls - opened.calls};
        state.ResumeTiming();
    }
    const double mustScan = double(mustScanTo - kSearchStart);
    state.counters["check_read_per_scanned_byte"] = double(checking.bytes) / mustScan;
    state.counters["check_read_calls"] = double(checking.calls);
    state.counters["open_read_bytes"] = double(opening.bytes);
    state.counters["scanned_MB"] = mustScan / 1e6;
}
BENCHMARK(BM_TraktorCheck)
    ->Arg(kTraktorFound)
    ->Arg(kFreeFirst)
    ->Arg(kNeither)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
