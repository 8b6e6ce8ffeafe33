// Tag clean-up over 10,000 rows of 7 text values: find and replace, trimming and letter case in
// values per second, with the longest main-thread turn of each run; and re-filtering the rows
// after a search keystroke, per row.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "BenchApplication.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupCaseChanging.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kRows = 10000;
// The item counts multiply by the size of this list, so they follow when a property is added or
// removed. With seven, one run covers 10,000 x 7 = 70,000 values.
const TagCleanupProperties kTextProperties = {TagEditingPropertyID::Title,
                                              TagEditingPropertyID::Artist,
                                              TagEditingPropertyID::Album,
                                              TagEditingPropertyID::Genre,
                                              TagEditingPropertyID::PrimaryComment,
                                              TagEditingPropertyID::Grouping,
                                              TagEditingPropertyID::Key};

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// %1 in the pattern becomes the index and %2 the property's raw value, so the texts differ between
// rows and between columns. Each call puts in new wrappers, which replace what earlier runs left
// in the row.
void fill(TagEditingFile& row, int index, const QString& pattern) {
    for (TagEditingPropertyID id : kTextProperties) {
        const auto value = TagEditingValue::text(pattern.arg(index).arg(id.rawValue()));
        row.setWrapper(
            id, std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr));
    }
}

TagCleanupFiles rows(const QString& pattern) {
    TagCleanupFiles made;
    for (int i = 0; i < kRows; ++i) {
        // The rows have no song behind them, so the clean-up runs are measured on the rows alone,
        // without a store.
        made.push_back(TagEditingFile::withDataSong(nullptr));
        fill(*made.back(), i, pattern);
    }
    return made;
}

// Runs the processor to its completion, turn by turn; the longest turn in milliseconds.
double runTimingTurns(const std::shared_ptr<TagCleanupProcessor>& processor, qint64* changes) {
    bool done = false;
    // The callback writes to locals of this function, so the function must not return before it
    // has been called. Should it be called within run itself, the loop is skipped and the longest
    // turn is 0.
    processor->run([&](qint64 count) {
        *changes = count;
        done = true;
    });
    qint64 longest = 0;
    QElapsedTimer turn;
    while (!done) {
        turn.start();
        // AllEvents does not wait when nothing is pending, so the loop spins until the callback
        // comes. The empty turns are short and do not affect the maximum.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, turn.nsecsElapsed());
    }
    return double(longest) / 1e6;
}

// make gets the iteration number, from 0 upwards, and returns the processor for that run. The
// processors change the rows in place, so each run starts from what the last one left; make has to
// see to it that there is still something to change.
template <class MakeProcessor>
void runValues(benchmark::State& state, const TagCleanupFiles& files, MakeProcessor make) {
    double longestTurn = 0;
    qint64 changes = 0;
    int iteration = 0;
    for (auto _ : state) {
        longestTurn = std::max(longestTurn, runTimingTurns(make(iteration++), &changes));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kTextProperties.size());
    state.counters["values_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRows * double(kTextProperties.size()),
                           benchmark::Counter::kIsRate);
    state.counters["longest_turn_ms"] = longestTurn;
    // The count of the last run, not a sum over the runs.
    state.counters["changes"] = double(changes);
    benchmark::DoNotOptimize(files);
}

void BM_ReplaceAll(benchmark::State& state) {
    const TagCleanupFiles files = rows(QStringLiteral("Track %1 Mix %2"));
    runValues(state, files, [&files](int iteration) {
        // Even runs turn "Mix" into "Edit" and odd runs turn it back. With one fixed direction,
        // every run after the first would find nothing to replace.
        const bool forth = iteration % 2 == 0;
        return std::make_shared<FindReplaceProcessor>(
            forth ? "Mix" : "Edit", forth ? "Edit" : "Mix", files, kTextProperties);
    });
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrimAll(benchmark::State& state) {
    const TagCleanupFiles files = rows(QStringLiteral("  Track %1 %2 \t"));
    runValues(state, files, [&files, &state](int iteration) {
        // Trimming cannot be undone by another run, so the rows get their spaces back while the
        // clock is stopped. Adding the iteration gives each row a new text: row 0 holds "Track 0"
        // in the first run and "Track 1" in the second.
        state.PauseTiming();
        for (int i = 0; i < kRows; ++i) fill(*files[i], i + iteration, "  Track %1 %2 \t");
        state.ResumeTiming();
        return std::make_shared<SpaceStrippingProcessor>(files, kTextProperties);
    });
}
BENCHMARK(BM_TrimAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeCase(benchmark::State& state) {
    const TagCleanupFiles files = rows(QStringLiteral("track %1 deep %2"));
    runValues(state, files, [&files](int iteration) {
        // The two styles take turns because a second run in the same style would find the values
        // already changed. The texts start in lower case, so the first run capitalizes.
        return std::make_shared<CaseChangingProcessor>(
            iteration % 2 == 0 ? CaseStyle::capitalized : CaseStyle::lowercase, files,
            kTextProperties);
    });
}
BENCHMARK(BM_ChangeCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefilterAfterKeystroke(benchmark::State& state) {
    const auto database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder().filePath(QStringLiteral("Library.hvxdb"))));
    QList<std::shared_ptr<QObject>> songs;
    for (int i = 0; i < kRows; ++i) {
        auto song = database->newLibrarySong();
        fill(*HVXDataSongTagEditing::tagEditingFile(*song), i, "Blue %1 Moon Café %2");
        songs.append(song);
    }
    // Declared before the files controller, which keeps a pointer to it, so that it is destroyed
    // after it.
    TagEditingDataSongsController songsController(songs);
    TagEditingFilesController files(&songsController);
    int iteration = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // The text changes by its last letter each time, as if an "n" were typed and erased, so no
        // update repeats the search before it.
        files.updateSearchPredicate(iteration++ % 2 == 0 ? "cafe moo" : "cafe moon");
        benchmark::DoNotOptimize(files.rowCount());
    }
    // Nanoseconds to microseconds, then shared among all rows of all iterations: 100 iterations of
    // 20 ms are 2,000,000 us over 1,000,000 rows, or 2 us a row.
    state.counters["us_per_row"] =
        double(timer.nsecsElapsed()) / 1e3 / (double(state.iterations()) * kRows);
}
BENCHMARK(BM_RefilterAfterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
