#pragma once
// The library at scale's search, included by library_scale.cpp after its helpers:
//   the first search after a start over real tagged files, in a run of the program of its own
//   whose home holds them (1 % retagged since the store copied their tags): the longest main-loop
//   turn until every snapshot is in (50 ms main thread) and the main thread's whole time, then a
//   first letter typed after the tags are in, with the turns it leaves (50 ms main thread);
//   the window left alone with the search field focused, 3,200 px wide (0.5 % of the main thread).
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "bench/PaintRecorder.h"

namespace {

// Set in the run whose home holds the tagged files.
const char* const kTaggedFilesRunVariable = "HVX_BENCH_TAGGED_FILES_RUN";
constexpr int kRetaggedEvery = 100;

// Writes each song's file as real tagged audio into home's music folder, where songPath puts it in
// a run with that home: each format's file tagged once, then copied.
// Files of an earlier run stay as that run's start left them (some missing).
bool writeTaggedFiles(const QString& home) {
    const QDir templates(home);
    if (!QDir().mkpath(home)) return false;
    QFile written(templates.filePath(QStringLiteral("tagged-files-written")));
    if (written.exists()) return true;
    const QString music = templates.filePath(QStringLiteral("Music"));
    QHash<QString, QString> tagged;
    for (const HVXTaggedFormat& format : HVXTaggedFormats()) {
        const QString extension = QLatin1String(format.extension);
        const QString file = HVXWriteTaggedFile(
            templates.filePath(QStringLiteral("tagged.") + extension), format.format,
            QStringLiteral("Tagged"), [](HVXTag& tag) { tag.setGrouping(QStringLiteral("Peak")); });
        if (file.isEmpty()) return false;
        tagged.insert(extension, file);
    }
    for (int i = 0; i < kSongs; ++i) {
        const QString path = music + songPath(i).mid(musicFolder().size());
        if (i % 1000 == 0) QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFile::exists(path) && !QFile::copy(tagged.value(QFileInfo(path).suffix()), path))
            return false;
    }
    return written.open(QIODevice::WriteOnly);
}

// Whether every snapshot the search asked for is in and the list has placed what they changed.
bool tagsIn(Program& running) {
    HVXSongsArrayController& songs = running.songs();
    return !HVXSongRowSnapshotsLoading() && !songs.placesChangedSongsLater() &&
           songs.searchFieldsPrepared();
}

// Files retagged by another program since the store copied their tags: their loads read them.
void retagSomeFiles() {
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    for (int i = 0; i < kSongs; i += kRetaggedEvery) {
        QFile file(songPath(i));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(later, QFileDevice::FileModificationTime);
    }
}

// In the tagged files' run: "d" typed as the first search, until every snapshot is in; then
// cleared, and "h" typed, until the list has settled.
void measureFirstSearch(benchmark::State& state, Program& running) {
    serveIdlyUntil([&] { return running.songs().searchFieldsPrepared(); });
    retagSomeFiles();
    QLineEdit& field = running.pane().searchField();
    double longestTurnMs = 0;
    Timing search;
    Timing letter;
    for (auto _ : state) {
        std::optional<double> longest;
        search = timed([&] {
            const double cpu = mainThreadCpuMs();
            QTest::keyClick(&field, 'd');
            longestTurnMs = mainThreadCpuMs() - cpu;
            longest = longestTurnUntil([&] { return tagsIn(running); });
        });
        if (!longest) {
            state.SkipWithError("the snapshots never all arrived");
            return;
        }
        longestTurnMs = std::max(longestTurnMs, *longest);
        field.clear();
        servePostedEvents();
        letter = timed([&] {
            QTest::keyClick(&field, 'h');
            servePostedEvents();
            serveIdlyUntil([&] { return tagsIn(running); });
        });
        field.clear();
        state.SetIterationTime(search.wallMs / 1e3);
    }
    state.counters["first_search_longest_turn_ms"] = longestTurnMs;
    state.counters["first_search_main_thread_ms"] = search.mainThreadMs;
    state.counters["tags_in_after_ms"] = search.wallMs;
    state.counters["first_letter_after_tags_main_thread_ms"] = letter.mainThreadMs;
}

// The counters of the first run named name in a benchmark output file; empty when none.
QJsonObject benchmarkRun(const QString& results, const QString& name) {
    QFile written(results);
    if (!written.open(QIODevice::ReadOnly)) return {};
    const QJsonArray runs =
        QJsonDocument::fromJson(written.readAll())[QLatin1String("benchmarks")].toArray();
    for (const QJsonValue& run : runs) {
        if (run[QLatin1String("name")].toString().startsWith(name)) return run.toObject();
    }
    return {};
}

// The start and the first search over real tagged files in a run of its own: the search must be
// the first of its start, and its home holds the files. The home is kept with HVX_BENCH_HOME.
void BM_FirstSearchOverTaggedFiles(benchmark::State& state) {
    if (qEnvironmentVariableIsSet(kTaggedFilesRunVariable)) {
        if (Program* running = startedProgram(state)) measureFirstSearch(state, *running);
        return;
    }
    QTemporaryDir temporaryHome;
    const QString home = qEnvironmentVariableIsSet("HVX_BENCH_HOME")
                             ? QDir::home().filePath(QStringLiteral("tagged-files-run"))
                             : temporaryHome.path();
    if (!writeTaggedFiles(home)) {
        state.SkipWithError("the tagged files could not be written");
        return;
    }
    const QString results = QDir(home).filePath(QStringLiteral("first-search.json"));
    for (auto _ : state) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kTaggedFilesRunVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("HVX_BENCH_HOME"), home);
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--benchmark_filter=^(BM_StartToLibraryShown|"
                                  "BM_FirstSearchOverTaggedFiles)/"),
                   QStringLiteral("--benchmark_out=") + results,
                   QStringLiteral("--benchmark_out_format=json")});
        if (!run.waitForFinished(int(kGiveUpMs) * 5)) {
            state.SkipWithError("the run over the tagged files did not end");
            return;
        }
        state.SetIterationTime(1e-3);
    }
    const QJsonObject measured =
        benchmarkRun(results, QStringLiteral("BM_FirstSearchOverTaggedFiles"));
    if (!measured.contains(QLatin1String("first_search_longest_turn_ms"))) {
        state.SkipWithError("the run over the tagged files measured nothing");
        return;
    }
    for (const char* counter : {"first_search_longest_turn_ms", "first_search_main_thread_ms",
                                "tags_in_after_ms", "first_letter_after_tags_main_thread_ms"})
        state.counters[counter] = measured[QLatin1String(counter)].toDouble();
    state.SetLabel(
        "first search: target <= 50 ms main thread a turn; first letter after the tags are in: "
        "target <= 50 ms main thread");
}
BENCHMARK(BM_FirstSearchOverTaggedFiles)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window left alone, 3,200 px wide, with the search field focused and its cursor blinking:
// the share of the main thread it keeps busy, and the widest repaint of the field.
void BM_IdleWithSearchFieldFocused(benchmark::State& state) {
    Program* running = startedProgram(state);
    if (!running) return;
    QWidget& window = *running->pane().window();
    const QSize size = window.size();
    window.resize(3200, size.height());
    window.activateWindow();
    QLineEdit& field = running->pane().searchField();
    field.setFocus(Qt::OtherFocusReason);
    servePostedEvents();
    if (!field.hasFocus()) {
        state.SkipWithError("the search field took no focus");
        return;
    }
    HVXPaintRecorder paints(field);
    IdleShare idle;
    for (auto _ : state) {
        idle = idleShare();
        state.SetIterationTime(idle.wallMs / 1e3);
    }
    field.clearFocus();
    window.resize(size);
    servePostedEvents();
    state.counters["busy_percent"] = idle.busyPercent;
    state.counters["field_paints"] = paints.paints;
    state.counters["widest_field_paint_px"] = paints.widest;
    state.SetLabel(QStringLiteral("target <= 0.5 %; timers: %1").arg(idle.timers).toStdString());
}
BENCHMARK(BM_IdleWithSearchFieldFocused)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
