// Themed table: one full repaint of a 1,200 x 800 viewport (22 rows x 12 columns, a selection
// in the theme image, stripes on; target: under 8 ms in Release), and the highlight image's
// edge pixel read once per image, not at each draw (counter "edge pixel reads": 0).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/tables/HVXHighlightEdgeColor.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"

namespace {

// With the default section size of 100 set below, 12 columns fill the 1,200 points of viewport
// width exactly.
constexpr int kColumns = 12;
constexpr int kRows = 400;

// A theme folder whose two highlight images are plain fills.
std::shared_ptr<HVXTheme> highlightTheme(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("bench.hvxtheme"));
    QDir().mkpath(path + QStringLiteral("/images"));
    // One image serves both files: it is saved, refilled with the second colour and saved again
    // under the other name.
    QImage image(64, 35, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 200));
    image.save(path + QStringLiteral("/images/focus.png"));
    image.fill(QColor(150, 150, 150));
    image.save(path + QStringLiteral("/images/nofocus.png"));
    QFile plist(path + QStringLiteral("/theme.plist"));
    plist.open(QIODevice::WriteOnly);
    // The plist gives bare file names, while the images themselves lie in the theme's images
    // folder.
    plist.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>tableHighLightBackgroundImage</key><string>focus.png</string>"
        "<key>tableHighLightNoFocusBackgroundImage</key><string>nofocus.png</string>"
        "</dict></plist>");
    // Closing flushes the buffered text, so the plist is complete on disk before the theme is
    // loaded from the path.
    plist.close();
    return HVXTheme::themeAtPath(path);
}

void BM_FullRepaint(benchmark::State& state) {
    HVXFonts::shared().registerFolder(
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../Harmovexia/resources/fonts")));
    // The directory is deleted with its contents when this object goes out of scope. It is
    // declared before the table, so it outlives the table.
    QTemporaryDir folder;
    HVXThemeManager::sharedManager().setCurrentTheme(highlightTheme(folder));
    QStandardItemModel model(kRows, kColumns);
    // The model takes ownership of each item. It is declared before the table too, so the table is
    // destroyed first and never points to a dead model.
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            model.setItem(
                row, column,
                new QStandardItem(QStringLiteral("Cell %1 of row %2").arg(column).arg(row)));
    HVXThemeTableView table;
    table.setModel(&model);
    table.setAlternatingRowColors(true);
    table.horizontalHeader()->setDefaultSectionSize(100);
    // Rows 3 to 8 are selected across all columns: 6 rows of 12 cells, 72 in all. They lie near
    // the top, so they are in view without scrolling.
    table.selectionModel()->select(QItemSelection(model.index(3, 0), model.index(8, kColumns - 1)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The scroller's width is added on top of the 1,200, so that the scroller does not take its
    // space from the columns.
    table.resize(1200 + HVXHarmovexiaScroller::kWidth, 800 + 36);
    table.show();
    // The size is read after resize() and show(), when the viewport has its final geometry.
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // This untimed render does the work of a first paint, including any first read of the
    // highlight image, before the counter's baseline is taken.
    table.viewport()->render(&image);
    // The counter runs for the whole program, so only the difference from this value belongs to
    // the timed loop.
    const int readsBefore = HVXHighlightEdgeColor::pixelReads();
    // render() paints straight into the image within the call, so no event loop or screen update
    // enters the time.
    for (auto _ : state) table.viewport()->render(&image);
    state.counters["viewport width"] = table.viewport()->width();
    // The division is done in double to keep a partly visible last row: a height of 800 with rows
    // of 32 would give 25, with rows of 36 about 22.2.
    state.counters["visible rows"] = double(table.viewport()->height()) / table.rowHeight();
    state.counters["edge pixel reads"] = HVXHighlightEdgeColor::pixelReads() - readsBefore;
    state.SetLabel("target < 8 ms");
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
