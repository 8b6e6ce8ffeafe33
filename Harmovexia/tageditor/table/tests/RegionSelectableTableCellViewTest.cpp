/*
 * Checks how a region-selectable cell paints its edges, fill handle and background, and how it
 * behaves inside a table. The first tests render a lone cell to an image and probe or count its
 * pixels, so their coordinates hang on the cell size and edge width. The later ones fill a table
 * with songs through the shared fixture, ask the path cell for its texts, and drive clicks and a
 * fill drag while saving screenshots in both looks.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/tageditor/table/RegionSelectablePathTableCellView.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableItemDelegate.h"
#include "Harmovexia/tageditor/table/TableNumberFormatters.h"
#include "Harmovexia/theme/HVXColors.h"
#include "TagTableTestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// The pixel positions below are worked out from this size, so changing it means recomputing them.
const QSize kCellSize(130, 37);

// The margin of 60 per channel lets smoothed edges count, while the alpha test rules out pixels
// that are nearly transparent.
bool isLightBlue(const QImage& image, int x, int y) {
    const QColor color = image.pixelColor(x, y);
    const QColor blue = HVXColors::lightBlueColor();
    return color.alpha() > 60 && std::abs(color.red() - blue.red()) < 60 &&
           std::abs(color.green() - blue.green()) < 60 && std::abs(color.blue() - blue.blue()) < 60;
}

// QRect's bottom and right are the last row and column inside it, hence the inclusive loops. The
// area must lie within the image.
int lightBluePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += isLightBlue(image, x, y);
    return count;
}

class RegionSelectableTableCellViewTest : public TagTableTest {
protected:
    // The background is left out so that the light blue counted comes from edges and handle. The
    // cell is kept between calls, so the edges, handle and width are set anew here.
    QImage render(const QList<Edge>& edges, FillHandleType handle, double width = 1.0) {
        m_cell.setSelectedEdges(edges);
        m_cell.setFillHandleType(handle);
        m_cell.setSelectedEdgeWidth(width);
        m_cell.setShouldDrawBackground(false);
        return HVX8RenderCell(m_cell, kCellSize, {});
    }

    RegionSelectableTableCellView m_cell;
};

TEST_F(RegionSelectableTableCellViewTest, DashesOnlyTheSelectedEdges) {
    const QImage image = render({Edge::top, Edge::left}, FillHandleType::none);
    const QRect top(0, 0, kCellSize.width(), 1);
    const QRect left(0, 0, 1, kCellSize.height());
    // Dashed: 6 on, 4 off.
    EXPECT_GT(lightBluePixels(image, top), 0.5 * kCellSize.width());
    // In 130 pixels the pattern fits 13 times, giving 13 x 6 = 78 painted pixels or 0.6 of the
    // width, between the bounds of 65 and 91. A solid line would give 130.
    EXPECT_LT(lightBluePixels(image, top), 0.7 * kCellSize.width());
    // Over 37 pixels it gives three full rounds and one more dash, 24 pixels, well above the bound
    // of 14.8.
    EXPECT_GT(lightBluePixels(image, left), 0.4 * kCellSize.height());
    EXPECT_TRUE(isLightBlue(image, 0, 0));
    // The first dash covers pixels 0 to 5 and the gap 6 to 9, so pixel 7 is free.
    EXPECT_FALSE(isLightBlue(image, 7, 0));
    // This area reaches the last column and row, (129, 36), so it also shows that the unselected
    // right and bottom edges stay unpainted.
    EXPECT_EQ(lightBluePixels(image, QRect(2, 2, kCellSize.width() - 2, kCellSize.height() - 2)),
              0);
}

TEST_F(RegionSelectableTableCellViewTest, HandleCellIsFramedWithTheGlyphOrTheFallbackSquare) {
    m_cell.setSelectedEdgeWidth(1.0);
    m_cell.setFillHandleType(FillHandleType::bottom);
    // The 16 x 16 square sits inside the edge at the lower right: x is 130 - 16 - 1 = 113 and y is
    // 37 - 16 - 1 = 20. A top handle keeps x and starts at y 1.
    EXPECT_EQ(m_cell.fillHandleRect(QRectF(QPointF(), kCellSize)), QRectF(113, 20, 16, 16));
    m_cell.setFillHandleType(FillHandleType::top);
    EXPECT_EQ(m_cell.fillHandleRect(QRectF(QPointF(), kCellSize)), QRectF(113, 1, 16, 16));
    m_cell.setSelectedEdgeWidth(2.0);
    m_cell.setFillHandleType(FillHandleType::bottom);
    // The offset of the cell and the wider edge both count: 10 + 130 - 16 - 2 = 122 and 100 + 37 -
    // 16 - 2 = 119.
    EXPECT_EQ(m_cell.fillHandleRect(QRectF(10, 100, 130, 37)), QRectF(122, 119, 16, 16));

    const QList<Edge> all = {Edge::top, Edge::bottom, Edge::left, Edge::right};
    const QImage glyph = render(all, FillHandleType::bottom);
    // A solid frame: the whole middle of the top and left sides.
    EXPECT_EQ(lightBluePixels(glyph, QRect(10, 0, 100, 1)), 100);
    // Dashes would paint about 60 of the 100 pixels above, so full counts tell the frame from a
    // dashed one. Both stretches keep clear of the corners.
    EXPECT_EQ(lightBluePixels(glyph, QRect(0, 10, 1, 17)), 17);
    // A low bound, since the number of pixels depends on the shape of the font's glyph; it shows
    // that something is drawn within the square.
    EXPECT_GT(lightBluePixels(glyph, QRect(114, 21, 14, 14)), 8);

    const QString material =
        HVXFonts::shared().family(RegionSelectableTableCellView::kFillHandleFontName);
    // An empty family makes the cell draw its fallback. The fonts object is shared, so the family
    // is put back right after the rendering, before the checks.
    HVXFonts::shared().setFamily(RegionSelectableTableCellView::kFillHandleFontName, QString());
    const QImage fallback = render(all, FillHandleType::bottom);
    HVXFonts::shared().setFamily(RegionSelectableTableCellView::kFillHandleFontName, material);
    // A 10 x 10 frame inside the square at (113, 20).
    EXPECT_EQ(lightBluePixels(fallback, QRect(116, 23, 10, 1)), 10);
    EXPECT_EQ(lightBluePixels(fallback, QRect(116, 23, 1, 10)), 10);
    // The frame runs from (116, 23) to (125, 32), and this area lies within it, so the square is
    // an outline and not filled.
    EXPECT_EQ(lightBluePixels(fallback, QRect(118, 25, 6, 6)), 0);
    // Row 34 is still inside the handle's square but below the frame's last row, 32.
    EXPECT_EQ(lightBluePixels(fallback, QRect(113, 34, 12, 1)), 0);

    // The next cell painted with the same painter carries nothing over.
    m_cell.prepareForReuse();
    EXPECT_TRUE(m_cell.selectedEdges().isEmpty());
    EXPECT_EQ(m_cell.fillHandleType(), FillHandleType::none);
}

TEST_F(RegionSelectableTableCellViewTest, UnsavedTintIsPaintedOverTheThemeBackground) {
    QColor tint = HVXColors::lightBlueColor();
    tint.setAlphaF(0.1);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        const QColor theme = dark ? HVXColors::dark2Color() : QColor(Qt::white);
        // Painting with alpha 0.1 over an opaque color keeps 0.9 of that color: a channel of 1.0
        // under a tint of 0.5 becomes 0.95.
        const QColor tinted = QColor::fromRgbF(theme.redF() * 0.9 + tint.redF() * 0.1,
                                               theme.greenF() * 0.9 + tint.greenF() * 0.1,
                                               theme.blueF() * 0.9 + tint.blueF() * 0.1);
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(edited ? "edited" : "saved");
            // An invalid color stands for no tint. It is set on each pass, so the tint of the
            // light look does not reach the first pass of the dark one.
            m_cell.setBackgroundColor(edited ? tint : QColor());
            const QImage image = HVX8RenderCell(m_cell, kCellSize, {});
            EXPECT_TRUE(HVX8ColorNear(image.pixelColor(60, 18), edited ? tinted : theme));
            // The row's top and bottom point stay free.
            EXPECT_EQ(qAlpha(image.pixel(60, 0)), 0);
            EXPECT_EQ(qAlpha(image.pixel(60, kCellSize.height() - 1)), 0);
        }
    }
}

TEST_F(RegionSelectableTableCellViewTest, PathCellTellsWhereTheFileIs) {
    const QString existing = m_folder.filePath(QStringLiteral("Here.mp3"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(existing).open(QIODevice::WriteOnly);
    const QString moved = m_folder.filePath(QStringLiteral("Gone.mp3"));
    QFile(moved).open(QIODevice::WriteOnly);
    QList<std::shared_ptr<QObject>> songs;
    for (const QString& path : {existing, moved, QString()}) {
        auto song = m_database->newLibrarySong();
        if (!path.isEmpty()) song->setPath(path);
        songs.append(song);
    }
    // Removed after setPath, so the song was given its path while the file still existed.
    QFile::remove(moved);
    m_songs.setContent(songs);
    showTable();
    auto pathCell = std::make_unique<RegionSelectablePathTableCellView>();
    // The reference is taken before the pointer is moved into the delegate, which owns the cell
    // from then on.
    RegionSelectablePathTableCellView& cell = *pathCell;
    m_table->regionDelegate().setColumnCell(0, std::move(pathCell));
    // A file moved away leaves a bookmark that resolves to nothing, so no URL at all.
    const QString expected[] = {"CLICK TO REVEAL:\n" + existing, "File not found",
                                "File not found"};
    QStringList revealed;
    // The revealer is set for the class, not for this cell, and captures a local list by
    // reference; it has to be reset before the test ends.
    SongPathTableCellView::setRevealer([&revealed](const QString& path) {
        revealed.append(path);
        return true;
    });
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        cell.takeValues(m_model.index(row, 0));
        EXPECT_EQ(cell.description(), expected[row]);
        EXPECT_EQ(m_model.index(row, 0).data(Qt::ToolTipRole), expected[row]);
        cell.revealFile();
    }
    SongPathTableCellView::setRevealer(nullptr);
    // All three rows were asked to reveal their file, but the revealer was reached for the
    // existing one alone.
    EXPECT_EQ(revealed, QStringList{existing});
    // Outside the path column the tooltip is the bare path, and a song without a path has none.
    EXPECT_EQ(m_model.index(0, kTitle).data(Qt::ToolTipRole), existing);
    EXPECT_EQ(m_model.index(2, kTitle).data(Qt::ToolTipRole), QVariant());
}

// What a controller does at paint time: the unsaved tint and the matches of "mix" and "12".
void configureLikeTheController(RegionSelectableTableCellView& cell, const QModelIndex& index) {
    const auto file = cell.file();
    const auto id = TagEditingPropertyID::fromRawValue(
        index.model()
            ->headerData(index.column(), Qt::Horizontal, TagEditingTableModel::ColumnIdentifierRole)
            .toString());
    // A column whose identifier is no known property is left as it is, as is a cell without a
    // file.
    if (!file || !id) return;
    const auto wrapper = file->wrapper(*id);
    if (wrapper && wrapper->hasChanged()) {
        QColor tint = HVXColors::lightBlueColor();
        tint.setAlphaF(0.1);
        cell.setBackgroundColor(tint);
    }
    const QString text = index.data().toString();
    // The ranges are offsets into the index's display text, so they fit the cell when it shows
    // that same text.
    QList<SearchMatchRange> ranges;
    const QRegularExpression search(
        *id == PropertyID::Bpm ? QStringLiteral("12") : QStringLiteral("mix"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto match = search.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        ranges.append({found.capturedStart(), found.capturedLength()});
    }
    cell.textField().setMatchRanges(ranges);
    // The cast gives null for a cell with another formatter or none, which then needs no ranges.
    if (auto* numbers = dynamic_cast<AttributableNumberFormatter*>(cell.textField().formatter()))
        numbers->setMatchRanges(ranges);
    cell.textField().setMatchRanges(ranges);
}

TEST_F(RegionSelectableTableCellViewTest, Screenshots) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        showSongs(20);
        // Rows 1 and 4 supply titles with "mix" to highlight, twice in row 1, while the artist of
        // row 9 is changed through its wrapper to show an edit.
        row(1)->setTitle(
            unchangedWrapper(PropertyID::Title, TagEditingValue::text("Remix (Extended Mix)")));
        row(4)->setTitle(
            unchangedWrapper(PropertyID::Title, TagEditingValue::text("Mixed Signals")));
        row(9)->artist()->setValue(TagEditingValue::text("Edited Artist"));
        showTable({1240, 600});
        m_table->regionDelegate().setColumnCell(
            0, std::make_unique<RegionSelectablePathTableCellView>());
        const auto numberCell = [](std::shared_ptr<NumberFormatter> formatter) {
            auto cell = std::make_unique<RegionSelectableTableCellView>();
            cell->textField().setFormatter(std::move(formatter));
            return cell;
        };
        const int bpm = m_model.columnOfIdentifier(QStringLiteral("Bpm"));
        const int energy = m_model.columnOfIdentifier(QStringLiteral("Energy"));
        m_table->regionDelegate().setColumnCell(
            bpm, numberCell(std::make_shared<AttributableNumberFormatter>()));
        m_table->regionDelegate().setColumnCell(
            energy, numberCell(std::make_shared<ZeroFilteringNumberFormatter>()));
        QHeaderView& header = *m_table->horizontalHeader();
        // The current position is looked up just before each move, because moving the first column
        // can shift the second.
        header.moveSection(header.visualIndex(bpm), 5);
        header.moveSection(header.visualIndex(energy), 6);
        m_table->setCellConfigurator(
            [](RegionSelectableTableCellView& cell, const QModelIndex& index,
               const TableCoordinate&) { configureLikeTheController(cell, index); });
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

        click(kTitle, 2);
        click(kTitle + 2, 5, Qt::ShiftModifier);
        HVXSaveScreenshot(*m_table, QStringLiteral("table-region-") + look);

        click(5, 7);
        const QModelIndex start = m_table->indexOfCoordinate({5, 7});
        auto& cell = dynamic_cast<RegionSelectableTableCellView&>(
            m_table->regionDelegate().cellForIndex(start));
        // The handle's place depends on the handle type and edge width the cell holds at the
        // moment, so the cell takes this index's values before it is asked.
        cell.takeValues(start);
        const QPoint handle = cell.fillHandleRect(m_table->visualRect(start)).center().toPoint();
        HVXSaveScreenshot(*m_table, QStringLiteral("table-single-cell-") + look);
        QTest::mousePress(viewport(), Qt::LeftButton, {}, handle);
        const QPoint to = centerOf(5, 10);
        // The event names no button of its own but reports the left one as held, which is what
        // makes it a drag.
        QMouseEvent move(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        // Saved before the release, so the picture shows the drag under way.
        HVXSaveScreenshot(*m_table, QStringLiteral("table-fill-drag-") + look);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        // Dragging from row 7 to row 10 leaves the four cells of column 5 selected, with the
        // handle at the bottom of the last.
        EXPECT_EQ(*m_table->selectedRegion(), (TableRegion{{5, 7}, {5, 10}}));
        EXPECT_EQ(m_table->fillHandleType({5, 10}), FillHandleType::bottom);
    }
}

}  // namespace
