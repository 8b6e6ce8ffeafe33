// The song table's commands and the information panel: validating the menu for 10,000 selected
// songs (the existence tests stop at the first song that passes), and opening the panel on a
// song whose tags are read from its file, not from a cache.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "Harmovexia/library/HVXSongEditor.h"
#include "Harmovexia/library/HVXSongTableCommands.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/TagItemManager.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "bench/BenchApplication.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kSongs = 10000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The selection as the table reports it: every song clicked.
class SelectedSongsTable : public HVXSongTableCommandsTable {
public:
    QList<HVXSongTableItem> clickedItems() const override { return items; }
    QList<HVXSongTableItem> targetItems() const override { return items; }
    bool hasClickedRow() const override { return true; }
    bool isTableEnabled() const override { return true; }
    void selectAndShowRow(int) override {}
    QWidget* tableWindow() const override { return nullptr; }
    QList<HVXSongTableItem> items;
};

struct Library {
    std::shared_ptr<HVXDatabase> database;
    QList<HVXSongTableItem> songs;
    QString taggedFile;
};

// 10,000 songs over small files, and one song over a tagged MP3.
Library& library() {
    static Library made = [] {
        Library library;
        library.database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(folder().filePath(QStringLiteral("Library.hvxdb"))));
        for (int i = 0; i < kSongs; ++i) {
            QFile file(folder().filePath(QStringLiteral("%1 - 8A - 128.mp3").arg(i)));
            file.open(QIODevice::WriteOnly);
            auto song = library.database->newLibrarySong();
            song->setPath(file.fileName());
            library.songs.append(song);
        }
        library.taggedFile = HVXWriteTaggedFile(folder().filePath(QStringLiteral("Tagged.mp3")),
                                                HVXFixtureFormat::Mp3Cbr, QStringLiteral("Song"));
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.setBool(HVXWritesID3TagKey, true);
        defaults.setBool(HVXExportCuePointsToSeratoKey, true);
        return library;
    }();
    return made;
}

void BM_ValidateMenuFor10000Songs(benchmark::State& state) {
    Library& lib = library();
    HVXScriptedAsker asker;
    HVXSongsArrayController list(HVXUserDefaults::standardUserDefaults());
    TagItemManager tagItems(lib.database);
    HVXSongEditor editor(list, tagItems);
    SelectedSongsTable table;
    table.items = lib.songs;
    HVXSongTableCommands commands(table, list, editor, asker);
    for (auto _ : state) commands.validate();
    state.counters["songs"] = kSongs;
}
BENCHMARK(BM_ValidateMenuFor10000Songs)->Unit(benchmark::kMillisecond);

void BM_OpenPanelReadingTags(benchmark::State& state) {
    Library& lib = library();
    auto song = lib.database->newLibrarySong();
    song->setPath(lib.taggedFile);
    song->setKey(QStringLiteral("8A"));
    song->setTempo(128);
    HVXSongsArrayController list(HVXUserDefaults::standardUserDefaults());
    list.setContent({song});
    list.setSelectionIndexes({0});
    for (auto _ : state) {
        state.PauseTiming();
        // A manager of its own: the tags come from the file every time.
        TagItemManager tagItems(lib.database);
        HVXSongEditor editor(list, tagItems);
        state.ResumeTiming();
        QTimer::singleShot(0, [&] { editor.stopEditing(); });
        editor.startEditing();
    }
}
BENCHMARK(BM_OpenPanelReadingTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
