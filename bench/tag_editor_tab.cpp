// The tag editor tab over 10,000 rows of 7 text values: one keystroke in the search field
// (re-filtering every row, deciding the overlays and repainting the table) and one in the replace
// field (re-highlighting: the table reloads and repaints the matches of the rows shown), in
// milliseconds per keystroke (the time of one iteration), the screen and table laid out at 1,100 x
// 800. And opening the tab over 10,000 songs of tagged files, whose rows are not made yet: the
// rows made ("rows_made") and the files opened ("tag_opens": a row's tag and its artwork each
// open its file once) after the loads have settled, beside the rows the table shows
// ("rows_shown"); the time is that of the opening up to its first paint.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "BenchApplication.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kRows = 10000;

// Whether a widget has painted since the last reset.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

struct Tab {
    QTemporaryDir folder;
    std::shared_ptr<HVXDatabase> database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library.hvxdb"))));
    std::unique_ptr<TagCleanupViewController> screen = std::make_unique<TagCleanupViewController>();

    Tab() {
        QList<std::shared_ptr<QObject>> songs;
        for (int index = 0; index < kRows; ++index) {
            auto song = database->newLibrarySong();
            auto& row = *HVXDataSongTagEditing::tagEditingFile(*song);
            for (const TagEditingPropertyID id :
                 TagCleanupViewController::cleanupOptionProperties()) {
                const auto value = TagEditingValue::text(
                    QStringLiteral("Track %1 (Extended Mix) %2").arg(index).arg(id.rawValue()));
                row.setWrapper(id, std::make_shared<TagEditingRevertableWrapper>(
                                       value, value, false, id, nullptr));
            }
            songs.append(song);
        }
        screen->songsController().setContent(songs);
        screen->view()->resize(1100, 800);
        screen->view()->show();
        if (!QTest::qWaitForWindowExposed(screen->view())) qWarning("the tab was not shown");
    }

    // Types key into field, or erases the last character when key is empty; then runs the event
    // loop, as it runs after a keystroke, until the table has painted what changed.
    void keystroke(QLineEdit& field, const QString& key) {
        tablePaints.painted = false;
        if (key.isEmpty())
            QTest::keyClick(&field, Qt::Key_Backspace);
        else
            QTest::keyClicks(&field, key);
        QElapsedTimer waiting;
        waiting.start();
        while (!tablePaints.painted && waiting.elapsed() < 1000) QCoreApplication::processEvents();
        if (!tablePaints.painted) qWarning("the table did not paint");
    }

    PaintWatch tablePaints{*screen->tableViewController().tableView()->viewport()};
};

void runKeystrokes(benchmark::State& state, QLineEdit& field, Tab& tab) {
    int iteration = 0;
    for (auto _ : state)
        tab.keystroke(field, iteration++ % 2 == 0 ? QStringLiteral("9") : QString());
}

void BM_SearchKeystroke(benchmark::State& state) {
    Tab tab;
    QLineEdit& search = *tab.screen->searchField();
    QTest::keyClicks(&search, QStringLiteral("Extended 1"));
    runKeystrokes(state, search, tab);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceFieldKeystroke(benchmark::State& state) {
    Tab tab;
    QLineEdit& find =
        *tab.screen->view()->findChild<QLineEdit*>(QStringLiteral("replaceSearchField"));
    QTest::keyClicks(&find, QStringLiteral("Mix"));
    runKeystrokes(state, find, tab);
}
BENCHMARK(BM_ReplaceFieldKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Songs over copies of one tagged file, in a store of their own.
struct TaggedLibrary {
    QTemporaryDir folder;
    std::shared_ptr<HVXDatabase> database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library.hvxdb"))));
    QList<std::shared_ptr<QObject>> songs;

    TaggedLibrary() {
        const QString original =
            HVXWriteTaggedFile(folder.filePath(QStringLiteral("original.mp3")),
                               HVXFixtureFormat::Mp3Cbr, QStringLiteral("Title"));
        for (int index = 0; index < kRows; ++index) {
            const QString copy = folder.filePath(QStringLiteral("%1.mp3").arg(index));
            QFile::copy(original, copy);
            auto song = database->newLibrarySong();
            song->setPath(copy);
            songs.append(song);
        }
    }

    qint64 rowsMade() const {
        return std::count_if(songs.begin(), songs.end(), [](const std::shared_ptr<QObject>& song) {
            return static_cast<HVXDataSong&>(*song).attachment(
                       HVXDataSongTagEditing::kTagEditingFileKey) != nullptr;
        });
    }
};

void BM_OpenTab(benchmark::State& state) {
    HVXCountingTagOpener opener;
    TaggedLibrary library;
    std::unique_ptr<TagCleanupViewController> screen;
    for (auto _ : state) {
        screen = std::make_unique<TagCleanupViewController>();
        screen->songsController().setContent(library.songs);
        screen->view()->resize(1100, 800);
        screen->view()->show();
        if (!QTest::qWaitForWindowExposed(screen->view())) qWarning("the tab was not shown");
    }
    // Loads run on the tag item queue and arrive on the main thread.
    QTest::qWait(2000);
    const TagTableRowRange shown = screen->tableViewController().visibleRows();
    state.counters["rows_shown"] = double(shown.last - shown.first + 1);
    state.counters["rows_made"] = double(library.rowsMade());
    state.counters["tag_opens"] = opener.opens();
}
BENCHMARK(BM_OpenTab)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
