// The tag table's controller over 10,000 rows:
// - scrolling page by page through every row starts at most one artwork load per row shown
//   (counters "loads per row shown") and sets no strip after a load was cancelled ("strips after
//   cancel", must be 0);
// - a change notice reloads one row ("rows reloaded per notice");
// - a full repaint of a 40-row viewport with search highlights and unsaved tints (target: under
//   8 ms in Release);
// - pasting into 1,000 x 2 cells (target: under 50 ms).
#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <set>

#include "BenchApplication.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kRows = 10000;
constexpr int kVisibleRows = 40;
using ID = TagEditingPropertyID;

// Passes one value twice, so a fresh cell has no difference between the two; the fixture calls
// setValue() afterwards on the titles that should count as edited.
TagEditingFile::WrapperPointer wrapper(ID id, const TagEditingValue& value) {
    return std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr);
}

// A fixed search for "mix". The fixture puts those letters, in varying case, into the title,
// artist and album of every row, so painting meets matching text in all three columns.
class SearchMix : public TagTableSearch {
public:
    std::optional<QString> searchString() const override { return QStringLiteral("mix"); }
    QList<ID> propertiesToReplace() const override { return {ID::Title, ID::Artist, ID::Album}; }
};

// 10,000 songs without files, their rows filled and with artwork, behind the controller.
class TagTableFixture {
public:
    TagTableFixture() {
        HVXFonts::shared().registerFolder(
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../Harmovexia/resources/fonts")));
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Library.hvxdb"))));
        QImage artwork(600, 600, QImage::Format_RGB32);
        artwork.fill(Qt::darkCyan);
        QList<std::shared_ptr<QObject>> songs;
        // Row 7 gets "Remix number 7", "Mixing 7" and 107 BPM; row 123 gets "Mixing 23" and 103
        // BPM, and its title becomes "Edited Mix" because 123 divides by 3.
        for (int n = 0; n < kRows; ++n) {
            auto song = m_database->newLibrarySong();
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            row->setTitle(wrapper(ID::Title,
                                  TagEditingValue::text(QStringLiteral("Remix number %1").arg(n))));
            row->setArtist(wrapper(ID::Artist,
                                   TagEditingValue::text(QStringLiteral("Mixing %1").arg(n % 50))));
            row->setAlbum(wrapper(ID::Album, TagEditingValue::text(QStringLiteral("Mixtape"))));
            row->setBpm(wrapper(ID::Bpm, TagEditingValue::number(100 + n % 60)));
            row->setArtwork(wrapper(ID::Artwork, TagEditingValue::image(artwork)));
            if (n % 3 == 0) row->title()->setValue(TagEditingValue::text("Edited Mix"));
            songs.append(song);
        }
        m_songs.setContent(songs);
        m_controller.setFilesController(&m_files);
        m_controller.setTagCleanupViewController(&m_search);
        QWidget* view = m_controller.view();
        // Room for 40 rows plus 60 pixels for what isn't rows. BM_PaintViewport reports how many
        // row heights the viewport really got.
        view->resize(1600, kVisibleRows * RegionSelectableTableView::kRowHeight + 60);
        view->show();
        QApplication::processEvents();
    }

    TagEditingTableViewController& controller() { return m_controller; }
    RegionSelectableTableView& table() { return *m_controller.tableView(); }
    std::shared_ptr<TagEditingFile> row(int n) { return m_controller.tableModel()->fileAt(n); }
    // Keeps the main loop turning while it waits, and returns only when both the controller's
    // record of loads and the queue are empty. It must be called on the main thread.
    void waitForLoads() {
        while (!m_controller.imageLoadOperations().isEmpty() ||
               m_controller.imageLoadingQueue().operationCount() > 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    // Order matters: m_files takes the address of m_songs when it's constructed, and the
    // controller, which is given pointers to m_files and m_search, comes last.
    QTemporaryDir m_folder;
    std::shared_ptr<HVXDatabase> m_database;
    TagEditingDataSongsController m_songs;
    TagEditingFilesController m_files{&m_songs};
    SearchMix m_search;
    TagEditingTableViewController m_controller;
};

// Made once and never destroyed: its widgets cannot outlive the application, which goes first.
TagTableFixture& fixture() {
    static TagTableFixture* shared = new TagTableFixture;
    return *shared;
}

// Compares the controller's visible rows and pending loads before and after each scroll step,
// counting newly shown rows, newly started loads and rows whose load was cancelled.
void BM_ScrollThroughRows(benchmark::State& state) {
    TagTableFixture& tags = fixture();
    QScrollBar& scroller = *tags.table().verticalScrollBar();
    double loadsStarted = 0;
    double rowsShown = 0;
    double stripsAfterCancel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scroller.setValue(0);
        // Waiting comes before the clearing below; a load still running could otherwise put a
        // strip back on a row already cleared.
        tags.waitForLoads();
        for (int n = 0; n < kRows; ++n) tags.row(n)->setCroppedAlbumArtwork(QImage());
        state.ResumeTiming();
        std::set<const TagEditingFile*> cancelled;
        // A copy, not a reference: the controller changes its own record while scrolling, and the
        // comparison needs the earlier state.
        auto pending = tags.controller().imageLoadOperations();
        for (int value = 0; value <= scroller.maximum(); value += kVisibleRows / 2) {
            const TagTableRowRange before = tags.controller().visibleRows();
            scroller.setValue(value);
            const TagTableRowRange after = tags.controller().visibleRows();
            // Counts only rows that weren't in view before the step. If rows 0 to 39 gave way to
            // 20 to 59, that would add 20.
            for (qint64 n = after.first; n <= after.last; ++n)
                if (!before.contains(n)) ++rowsShown;
            const auto& now = tags.controller().imageLoadOperations();
            for (auto entry = now.cbegin(); entry != now.cend(); ++entry)
                if (!pending.contains(entry.key())) ++loadsStarted;
            // A load cancelled before its strip was set must never set it.
            for (auto entry = pending.cbegin(); entry != pending.cend(); ++entry) {
                const TagEditingFile* file = tags.row(int(entry.key())).get();
                // A finished load may leave the record too, so its absence isn't enough: the
                // operation must also be cancelled and the row still without a strip.
                if (!now.contains(entry.key()) && entry.value()->isCancelled() &&
                    file->croppedAlbumArtwork().isNull())
                    cancelled.insert(file);
            }
            // Lets finished loads deliver their strips between steps, as they would while a user
            // scrolls.
            QApplication::processEvents();
            pending = now;
        }
        state.PauseTiming();
        tags.waitForLoads();
        // Checked once all loads have ended, so a late strip is caught. The pass only scrolls
        // down, so rows left behind don't come back into view and a strip found here points to the
        // cancelled load.
        for (const TagEditingFile* file : cancelled)
            if (!file->croppedAlbumArtwork().isNull()) ++stripsAfterCancel;
        state.ResumeTiming();
    }
    // The lower bound of 1 avoids dividing by zero if no new row came into view.
    state.counters["loads per row shown"] = loadsStarted / std::max(rowsShown, 1.0);
    state.counters["strips after cancel"] = stripsAfterCancel;
}
// Fixed at two passes, since one already walks the whole table.
BENCHMARK(BM_ScrollThroughRows)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NoticeReloadsOneRow(benchmark::State& state) {
    TagTableFixture& tags = fixture();
    tags.table().verticalScrollBar()->setValue(4000);
    QApplication::processEvents();
    const TagTableRowRange visible = tags.controller().visibleRows();
    // Ten rows below the first visible one, well inside the viewport, so the notice concerns a row
    // on screen.
    const std::shared_ptr<TagEditingFile> file = tags.row(int(visible.first + 10));
    double reloadedRows = 0;
    const QMetaObject::Connection counting =
        QObject::connect(tags.controller().tableModel(), &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& top, const QModelIndex& bottom) {
                             // Both ends of the range are included: a change from row 4010 to 4010
                             // counts as 1.
                             reloadedRows += bottom.row() - top.row() + 1;
                         });
    long notices = 0;
    for (auto _ : state) {
        ChangeRegistry::sharedRegistry().postChange(ChangeRegistry::ChangeKind::made, file.get(),
                                                    {ID::Title});
        // Part of the timed round, so that work the notice leaves to the event loop is measured
        // and counted with it.
        QApplication::processEvents();
        ++notices;
    }
    // The callback refers to this function's locals while the model lives on in the shared
    // fixture, so the connection must end before returning.
    QObject::disconnect(counting);
    state.counters["rows reloaded per notice"] = reloadedRows / double(notices);
}
BENCHMARK(BM_NoticeReloadsOneRow)->Unit(benchmark::kMicrosecond);

void BM_PaintViewport(benchmark::State& state) {
    TagTableFixture& tags = fixture();
    tags.table().verticalScrollBar()->setValue(2000);
    // Corners are column then row, both included: columns 3 to 5 and rows 2003 to 2010 make 24
    // selected cells, placed near the scroll position so that the selection is painted as well.
    tags.table().setSelectedRegion(TableRegion{{3, 2003}, {5, 2010}});
    QApplication::processEvents();
    QWidget& viewport = *tags.table().viewport();
    // Made once at the viewport's size, which keeps its allocation out of the timing.
    QImage image(viewport.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) viewport.render(&image);
    state.counters["visible rows"] =
        double(viewport.height()) / RegionSelectableTableView::kRowHeight;
    state.SetLabel("target < 8 ms");
}
BENCHMARK(BM_PaintViewport)->Unit(benchmark::kMillisecond);

void BM_Paste1000x2(benchmark::State& state) {
    TagTableFixture& tags = fixture();
    // Regions address columns by their place on screen, so the model's column is translated
    // through the header; the second column pasted into is whichever stands to the right of
    // Artist.
    const qint64 artist = tags.table().horizontalHeader()->visualIndex(
        tags.controller().tableModel()->columnOfIdentifier(QStringLiteral("Artist")));
    // Rows 0 to 999 inclusive in two columns give the 2,000 cells reported below; change that
    // counter along with this region.
    tags.table().setSelectedRegion(TableRegion{{artist, 0}, {artist + 1, 999}});
    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted Mix"));
    for (auto _ : state) tags.controller().paste();
    state.counters["cells"] = 2000;
    state.SetLabel("target < 50 ms");
}
// Registered last because pasting changes the shared fixture's rows; in the default order, the
// other benchmarks have already run.
BENCHMARK(BM_Paste1000x2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
