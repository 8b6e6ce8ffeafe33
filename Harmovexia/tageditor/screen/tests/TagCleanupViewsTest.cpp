/*
 * Checks painted geometry and colour on the tag cleanup screen: where the path column's header
 * icon lands as sections move or hide, how the backdrop's gradient runs, and how far the
 * operations view's fill reaches.
 */
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "Harmovexia/tageditor/screen/TagCleanupBackdrops.h"
#include "Harmovexia/tageditor/screen/TagEditingTableHeaderView.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"

namespace {

// Takes the largest difference over red, green and blue, so a tolerance of 1 binds each channel;
// (10, 20, 30) against (11, 20, 27) gives 3.
int channelDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace

TEST(TagEditingTableHeaderViewTest, TheFileIconSitsCentredInThePathHeader) {
    ASSERT_FALSE(TagEditingTableHeaderView::fileImage().isNull());
    QStandardItemModel model(1, 3);
    const QStringList identifiers{"Title", "path", "Artist"};
    for (int column = 0; column < 3; ++column)
        model.setHeaderData(column, Qt::Horizontal, identifiers[column],
                            TagEditingTableModel::ColumnIdentifierRole);
    QTableView table;
    auto* header = new TagEditingTableHeaderView(&table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    table.resize(500, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QSize image = TagEditingTableHeaderView::fileImage().size();
    for (int move = 0; move < 2; ++move) {
        SCOPED_TRACE(move);
        const int left = header->sectionViewportPosition(1);
        const QRect rect = header->fileImageRect();
        EXPECT_EQ(rect.size(), image);
        // Integer halves round down, so the two centres may differ by a pixel.
        EXPECT_LE(std::abs(rect.center().x() - (left + header->sectionSize(1) / 2)), 1);
        EXPECT_LE(std::abs(rect.center().y() - header->height() / 2), 1);
        // moveSection takes visual positions: the first call swaps path with Artist, so the second
        // pass looks for the icon one place further right, and the second call restores the order.
        header->moveSection(1, 2);
    }
    header->hideSection(1);
    EXPECT_TRUE(header->fileImageRect().isNull()) << "a hidden column shows no icon";
}

TEST(TagCleanupBackdropsTest, TheGradientRunsFromItsFirstColourAtTheTopToItsSecond) {
    TaggingBackgroundView background;
    background.resize(400, 120);
    const QImage image = background.grab().toImage();
    // Both edges and the middle are sampled, as the slight lean must not shift the first or last
    // row by more than one step per channel.
    for (const int x : {0, 200, 399}) {
        SCOPED_TRACE(x);
        EXPECT_LE(channelDistance(image.pixelColor(x, 0), TaggingBackgroundView::startColor()), 1);
        EXPECT_LE(channelDistance(image.pixelColor(x, 119), TaggingBackgroundView::endColor()), 1);
    }
    const QLinearGradient gradient = TaggingBackgroundView::gradient(QRectF(0, 0, 400, 120));
    EXPECT_LT(gradient.start().y(), gradient.finalStop().y()) << "runs downward on screen";
    EXPECT_GT(gradient.start().x(), gradient.finalStop().x())
        << "leans half a degree, mirrored once from y-up";

    EXPECT_EQ(TagOperationsView::fillRect(QRectF(0, 0, 100, 40)), QRectF(0, 0, 108, 48));
}
