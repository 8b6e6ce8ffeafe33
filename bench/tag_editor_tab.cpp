// The tag editor tab over 10,000 rows of 7 text values: one keystroke in the search field
// (re-filtering every row, deciding the overlays and repainting the table) and one in the replace
// field (re-highlighting: the table reloads and repaints the matches of the rows shown), in
// milliseconds per keystroke (the time of one iteration), the screen and table laid out at 1,100 x
// 800.
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "BenchApplication.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kRows = 10000;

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

    // Types key into field, or erases the last character when key is empty, and repaints.
    void keystroke(QLineEdit& field, const QString& key) {
        if (key.isEmpty())
            QTest::keyClick(&field, Qt::Key_Backspace);
        else
            QTest::keyClicks(&field, key);
        screen->view()->repaint();
    }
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

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
