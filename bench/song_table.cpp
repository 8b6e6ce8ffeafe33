// Song table: one full repaint of a screen of 40 rows x 12 columns of songs with key badges and
// rating dots, three rows selected (target: under 2 ms in Release), and one path tool-tip text
// (target: under 20 us, counter "bookmark resolutions": 0).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/tests/support/SongTestTable.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

constexpr int kRows = 400;
constexpr int kScreenRows = 40;

// Fills the rows with values that repeat at different periods, so neighbouring rows differ. Row
// 65, for example, gets Artist 14, Album 0, key 0, tempo 95 and rating 5. The songs all carry the
// same bookmark data.
QList<SongTableObject> songs(HVXDatabase& database, const QByteArray& bookmark) {
    const char* const keys[] = {"8A", "3B", "0", "12A", "5B", "1A", "11B"};
    QList<SongTableObject> objects;
    for (int row = 0; row < kRows; ++row) {
        const auto song = database.tempSong();
        song->setName(QStringLiteral("Song number %1").arg(row));
        song->setArtist(QStringLiteral("Artist %1").arg(row % 17));
        song->setAlbum(QStringLiteral("Album %1").arg(row % 5));
        song->setKey(QString::fromLatin1(keys[row % 7]));
        song->setTempo(float(90 + row % 60));
        song->setRating(qint16(row % 6));
        song->setBookmarkDataValue(bookmark);
        objects.append({song, {}});
    }
    return objects;
}

// Writes and closes the file first, so that it exists with its content when the bookmark is made.
// The file lives as long as the caller's folder, which therefore has to outlive the use of the
// bookmark.
QByteArray bookmarkOfNewFile(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("song.mp3"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("audio");
    file.close();
    return HVXFileBookmark::bookmarkData(path);
}

void BM_PaintScreen(benchmark::State& state) {
    // The path is relative to the benchmark's executable, not to the working directory.
    // Registering comes before the table is made, so its first layout and paint can already use
    // these fonts.
    HVXFonts::shared().registerFolder(
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../Harmovexia/resources/fonts")));
    QTemporaryDir folder;
    const auto database = HVXDatabase::withFileName(QStringLiteral("bench.sqlite"));
    SongTestTable table;
    table.songModel().setObjects(songs(*database, bookmarkOfNewFile(folder)));
    table.horizontalHeader()->setDefaultSectionSize(100);
    // The range names just column 0 of rows 3 to 5; the Rows flag widens it to the whole rows.
    table.selectionModel()->select(
        QItemSelection(table.model()->index(3, 0), table.model()->index(5, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Twelve columns of 100 points, set as the default section size above, and 40 row heights,
    // with 20 and 40 points to spare for what surrounds the cells.
    table.resize(12 * 100 + 20, kScreenRows * table.rowHeight() + 40);
    table.show();
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // An untimed paint first, so that work done once at the first paint stays out of the measured
    // ones.
    table.viewport()->render(&image);
    for (auto _ : state) table.viewport()->render(&image);
    // Taken from the viewport as laid out, not from kScreenRows, so the report shows how many rows
    // were really painted.
    state.counters["visible rows"] = double(table.viewport()->height()) / table.rowHeight();
    state.counters["columns"] = table.model()->columnCount();
    state.SetLabel("target < 2 ms");
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond);

void BM_PathToolTip(benchmark::State& state) {
    QTemporaryDir folder;
    const auto database = HVXDatabase::withFileName(QStringLiteral("bench.sqlite"));
    const QList<SongTableObject> objects = songs(*database, bookmarkOfNewFile(folder));
    // Read after the songs and the bookmark are made, so the difference below covers the tool-tip
    // loop alone. It is a total over the run, not an average per call.
    const quint64 before = HVXFileBookmark::resolutionCount();
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SongPathTableCellView::toolTip(objects[row]));
        // Walks through the 400 songs and starts again at 0 after row 399, so the loop does not
        // ask for the same song's text over and over.
        row = (row + 1) % kRows;
    }
    state.counters["bookmark resolutions"] = double(HVXFileBookmark::resolutionCount() - before);
    state.SetLabel("target < 20 us");
}
BENCHMARK(BM_PathToolTip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
