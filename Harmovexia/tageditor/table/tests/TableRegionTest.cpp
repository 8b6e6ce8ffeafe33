/*
 * Checks the plain geometry of a table region, which is given by an anchor and an opposite corner,
 * both inclusive and in any relative position. Listing and containment work on the bounds spanned
 * by the two corners, while equality compares the corners as stored. The expected lists are
 * written out in order, so the order of the results is tested along with their content.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/table/TableRegion.h"

namespace {

// Keeps the pairs in the order given, which matters because the lists are compared element by
// element.
QList<TableCoordinate> cells(std::initializer_list<std::pair<qint64, qint64>> pairs) {
    QList<TableCoordinate> list;
    for (const auto& [column, row] : pairs) list.append({column, row});
    return list;
}

TEST(TableRegionTest, ListsCellsColumnByColumnAndItsBorder) {
    struct Case {
        const char* name;
        TableRegion region;
        QList<TableCoordinate> all;
        QList<TableCoordinate> edges;
    };
    // In the first case {1, 4} is the one cell missing from the border list, being the only inner
    // cell of the 3 by 3 block. In a single row, column or cell the opposite borders coincide, and
    // the cells must still be listed once.
    const QList<Case> cases = {
        {"anchor below right of opposite",
         {{2, 5}, {0, 3}},
         cells({{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}}),
         cells({{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 5}, {2, 3}, {2, 4}, {2, 5}})},
        {"single cell", TableRegion::singleCell({4, 7}), cells({{4, 7}}), cells({{4, 7}})},
        {"one column",
         {{1, 2}, {1, 4}},
         cells({{1, 2}, {1, 3}, {1, 4}}),
         cells({{1, 2}, {1, 3}, {1, 4}})},
        {"one row",
         {{3, 0}, {0, 0}},
         cells({{0, 0}, {1, 0}, {2, 0}, {3, 0}}),
         cells({{0, 0}, {1, 0}, {2, 0}, {3, 0}})},
        {"negative row of an empty table",
         {{0, 0}, {1, -1}},
         cells({{0, -1}, {0, 0}, {1, -1}, {1, 0}}),
         cells({{0, -1}, {0, 0}, {1, -1}, {1, 0}})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.region.allCoordinates(), row.all);
        EXPECT_EQ(row.region.edgeCoordinates(), row.edges);
        for (const TableCoordinate& cell : row.all) EXPECT_TRUE(row.region.contains(cell));
    }
}

TEST(TableRegionTest, ContainsItsCornersAndNothingBeyondItsBounds) {
    // The corners span columns 0 to 2 and rows 3 to 5, so the four cells that are not contained
    // each miss one bound by exactly one.
    const TableRegion region{{2, 5}, {0, 3}};
    struct Case {
        TableCoordinate cell;
        bool contained;
    };
    const QList<Case> cases = {{{2, 5}, true},  {{0, 3}, true},  {{-1, 4}, false},
                               {{3, 4}, false}, {{1, 2}, false}, {{1, 6}, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.cell.column << ", " << row.cell.row);
        EXPECT_EQ(region.contains(row.cell), row.contained);
    }
}

TEST(TableRegionTest, SwappedCornersMakeAnotherRegion) {
    const TableRegion forward{{0, 0}, {1, 1}};
    const TableRegion backward{{1, 1}, {0, 0}};
    // The anchor matters to whoever extends the region, so swapped corners are unequal although
    // they cover the same cells in the same order.
    EXPECT_NE(forward, backward);
    EXPECT_EQ(forward.allCoordinates(), backward.allCoordinates());
    EXPECT_EQ(forward, (TableRegion{{0, 0}, {1, 1}}));
}

TEST(TableRegionTest, EdgeListGrowsWithThePerimeterNotTheArea) {
    const TableRegion region{{0, 0}, {9, 9999}};
    // The first and last columns give 10000 cells each and the 8 columns between them a top and a
    // bottom cell each: 20016 cells, against 100000 in the whole region.
    EXPECT_EQ(region.edgeCoordinates().size(), 2 * 10000 + 2 * 8);
}

}  // namespace
