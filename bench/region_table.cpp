// Spreadsheet of the tag editor over 10,000 rows x 16 columns:
// - a drag step of a 100 x 10 region repaints only the border cells of the old and the new region
//   (counters "painted cells" against "border cells" and "region cells"), and a region change
//   makes about as many heap allocations for a 1,000 x 16 region as for a 100 x 10 one (counter
//   "allocations": malloc calls, which Qt's containers use; nothing per cell of the area);
// - a full repaint of a 40 x 16 viewport with search highlights in every text cell (target:
//   under 8 ms in Release).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <cstddef>

#include "BenchApplication.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

// Qt's containers allocate with malloc, not operator new: count the calls of malloc itself, on
// this thread, through glibc's own entry points.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {
thread_local long tMallocs = 0;
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    ++tMallocs;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++tMallocs;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    ++tMallocs;
    return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
}

namespace {

constexpr int kRows = 10000;
constexpr int kColumnWidth = 80;

TagEditingFile::WrapperPointer wrapper(TagEditingPropertyID id, const TagEditingValue& value) {
    return std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr);
}

// 10,000 songs without files, their rows filled, behind the table model.
class SpreadsheetFixture {
public:
    SpreadsheetFixture() {
        HVXFonts::shared().registerFolder(
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../Harmovexia/resources/fonts")));
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Library.hvxdb"))));
        QList<std::shared_ptr<QObject>> songs;
        for (int n = 0; n < kRows; ++n) {
            auto song = m_database->newLibrarySong();
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            using ID = TagEditingPropertyID;
            row->setTitle(wrapper(ID::Title,
                                  TagEditingValue::text(QStringLiteral("Remix number %1").arg(n))));
            row->setArtist(wrapper(ID::Artist,
                                   TagEditingValue::text(QStringLiteral("Mixing %1").arg(n % 50))));
            row->setAlbum(wrapper(ID::Album, TagEditingValue::text(QStringLiteral("Mixtape"))));
            row->setGenre(wrapper(ID::Genre, TagEditingValue::text(QStringLiteral("House Mix"))));
            row->setBpm(wrapper(ID::Bpm, TagEditingValue::number(100 + n % 60)));
            songs.append(song);
        }
        m_songs.setContent(songs);
    }

    // The table shown at a size of visibleRows rows of all 16 columns.
    std::unique_ptr<RegionSelectableTableView> table(int visibleRows) {
        auto table = std::make_unique<RegionSelectableTableView>();
        table->setModel(&m_model);
        table->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
        table->resize(kColumnWidth * m_model.columnCount() + 20,
                      visibleRows * RegionSelectableTableView::kRowHeight + 40);
        table->show();
        QApplication::processEvents();
        return table;
    }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<HVXDatabase> m_database;
    TagEditingDataSongsController m_songs;
    TagEditingFilesController m_files{&m_songs};
    TagEditingTableModel m_model{&m_files};
};

SpreadsheetFixture& fixture() {
    static SpreadsheetFixture shared;
    return shared;
}

void BM_DragStep(benchmark::State& state) {
    const auto table = fixture().table(110);
    int painted = 0;
    table->setCellConfigurator([&painted](RegionSelectableTableCellView&, const QModelIndex&,
                                          const TableCoordinate&) { ++painted; });
    const TableCoordinate anchor{2, 2};
    table->setSelectedRegion(TableRegion{anchor, {11, 101}});
    QApplication::processEvents();
    painted = 0;
    long steps = 0;
    for (auto _ : state) {
        // The pointer moves one row down and back, as a drag does.
        table->setSelectedRegion(TableRegion{anchor, {11, steps % 2 ? 101 : 102}});
        QApplication::processEvents();
        ++steps;
    }
    const TableRegion region{anchor, {11, 101}};
    state.counters["painted cells"] = double(painted) / double(steps);
    state.counters["border cells"] = double(2 * region.edgeCoordinates().size() + 2);
    state.counters["region cells"] = double(region.allCoordinates().size());
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_RegionChangeAllocations(benchmark::State& state) {
    const auto table = fixture().table(20);
    const qint64 rows = state.range(0);
    const qint64 columns = state.range(1);
    long allocations = 0;
    long steps = 0;
    for (auto _ : state) {
        const long before = tMallocs;
        table->setSelectedRegion(TableRegion{{0, 0}, {columns - 1, rows - 1 + steps % 2}});
        allocations += tMallocs - before;
        ++steps;
    }
    state.counters["allocations"] = double(allocations) / double(steps);
    state.counters["area"] = double(rows * columns);
    state.counters["edge cells"] =
        double(TableRegion{{0, 0}, {columns - 1, rows - 1}}.edgeCoordinates().size());
}
BENCHMARK(BM_RegionChangeAllocations)->Args({100, 10})->Args({1000, 16});

void BM_PaintViewport(benchmark::State& state) {
    const bool highlights = state.range(0) != 0;
    const auto table = fixture().table(40);
    table->setCellConfigurator([highlights](RegionSelectableTableCellView& cell,
                                            const QModelIndex& index, const TableCoordinate&) {
        if (!highlights) return;
        const QString text = index.data().toString();
        QList<SearchMatchRange> ranges;
        for (qsizetype at = text.indexOf(QStringLiteral("mix"), 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(QStringLiteral("mix"), at + 3, Qt::CaseInsensitive))
            ranges.append({at, 3});
        cell.textField().setMatchRanges(ranges);
    });
    table->setSelectedRegion(TableRegion{{3, 4}, {5, 9}});
    QImage image(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    table->viewport()->render(&image);
    for (auto _ : state) table->viewport()->render(&image);
    state.counters["visible rows"] =
        double(table->viewport()->height()) / RegionSelectableTableView::kRowHeight;
    state.counters["columns"] = table->model()->columnCount();
    state.SetLabel("target < 8 ms");
}
// Argument: without (0) and with (1) highlights.
BENCHMARK(BM_PaintViewport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
