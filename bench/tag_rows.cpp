// Tag editor rows: a row list over 100,000 songs makes no row until an element is read; making
// a row from a loaded tag item, and posting a change to one observer, take microseconds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/HVXTagEditingFileWrapperArray.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kSongs = 100000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Opened at first use and shared by the benchmarks here. Its file lies in folder(), which is
// therefore constructed first and, as statics are destroyed in reverse order, removed only after
// this handle is released.
std::shared_ptr<HVXDatabase>& database() {
    static auto made = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder().filePath(QStringLiteral("Library.hvxdb"))));
    return made;
}

void BM_RowListOver100000Songs(benchmark::State& state) {
    // Static, because the library may call this function several times to settle the round count;
    // the 100,000 songs are then made only once, and outside the timed loop.
    static const QList<std::shared_ptr<HVXDataSong>> songs = [] {
        QList<std::shared_ptr<HVXDataSong>> made;
        for (int i = 0; i < kSongs; ++i) made.append(database()->tempSong());
        return made;
    }();
    qsizetype count = 0;
    for (auto _ : state) {
        const HVXTagEditingFileWrapperArray rows(songs);
        // Asks for the count alone. Reading an element here would make rows and defeat the
        // measurement.
        count += rows.count();
        benchmark::DoNotOptimize(count);
    }
    // Runs after the timed loop, so walking all songs costs the result nothing. A row leaves an
    // attachment on its song, so rows_made stays 0 as long as building and counting the list
    // touched no element.
    int rowsMade = 0;
    for (const auto& song : songs) {
        if (song->attachment(HVXDataSongTagEditing::kTagEditingFileKey)) ++rowsMade;
    }
    state.counters["rows_made"] = rowsMade;
}
BENCHMARK(BM_RowListOver100000Songs)->Unit(benchmark::kMicrosecond);

void BM_MakeRowFromLoadedItem(benchmark::State& state) {
    const QString file =
        HVXWriteTaggedFile(folder().filePath(QStringLiteral("row.mp3")), HVXFixtureFormat::Mp3Cbr,
                           QStringLiteral("Title"), [](HVXTag& tag) {
                               tag.setComment(QStringLiteral("Comment"));
                               tag.setInitialKey(QStringLiteral("8A"));
                               tag.setTempo(128);
                           });
    const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true);
    // The tags are read before the song gets the item, so the file reading stays out of the timed
    // loop and a round covers just the making of the row.
    item->loadTags();
    const auto song = database()->newLibrarySong();
    HVXDataSongSideCache::of(*song)->setTagItem(item);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TagEditingFile::withDataSong(song));
    }
}
BENCHMARK(BM_MakeRowFromLoadedItem)->Unit(benchmark::kMicrosecond);

void BM_PostChangeWithOneObserver(benchmark::State& state) {
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    // Held in a local for the whole run, because the posts below pass only a raw pointer to the
    // row.
    const auto row = TagEditingFile::withDataSong(database()->newLibrarySong());
    // Declared before the observer, whose callback holds a reference to it, so it's still alive
    // when the observer is destroyed.
    int delivered = 0;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        TagEditingFileChangeWasMadeNotification, nullptr,
        [&](const HVXNotification&) { ++delivered; });
    for (auto _ : state) {
        registry.postChange(ChangeRegistry::ChangeKind::made, row.get(),
                            {TagEditingPropertyID::Title}, 5);
    }
    // A plain total for the run; compare it with the iteration count to see whether each post was
    // delivered by the time the loop ended.
    state.counters["delivered"] = delivered;
}
BENCHMARK(BM_PostChangeWithOneObserver)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return HVXRunBenchmarksInApplication(argc, argv, folder().path());
}
