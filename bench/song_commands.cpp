// The song table's commands and the information panel: validating the menu for 10,000 selected
// songs (target under 50 ms; the existence tests stop at the first song that passes), and opening
// the panel in a library of 10,000 songs on a song whose tags are read from its file (target
// under 100 ms).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/library/views/HVXSongEditor.h"
#include "Harmovexia/library/views/HVXSongInfoPanel.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/TagItemManager.h"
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

// Each opening is on a song of its own over a file not read before, in a panel not shown before:
// the window is made and the tags come from the file.
void BM_OpenPanelReadingTags(benchmark::State& state) {
    Library& lib = library();
    TagItemManager tagItems(lib.database);
    int opened = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = folder().filePath(QStringLiteral("Tagged %1.mp3").arg(opened++));
        QFile::copy(lib.taggedFile, copy);
        auto song = lib.database->newLibrarySong();
        song->setPath(copy);
        song->setKey(QStringLiteral("8A"));
        song->setTempo(128);
        HVXSongsArrayController list(HVXUserDefaults::standardUserDefaults());
        list.setContent({song});
        list.setSelectionIndexes({0});
        HVXSongEditor editor(list, tagItems);
        state.ResumeTiming();
        QTimer::singleShot(0, [&] { editor.stopEditing(); });
        editor.startEditing();
        state.PauseTiming();
        if (editor.panel().artistField->text() != QLatin1String("Artist"))
            state.SkipWithError("the tags were not read");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPanelReadingTags)->Iterations(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
