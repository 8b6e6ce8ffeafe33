/*
 * Works out the cells of the closed rectangle between two corners and tests whether a cell lies in
 * it, always from the smaller and larger of the corners' values, so exchanging the corners changes
 * no result.
 */
#include "TableRegion.h"

QList<TableCoordinate> TableRegion::allCoordinates() const {
    QList<TableCoordinate> coordinates;
    // Both bounds belong to the region, hence the + 1: columns 2 to 4 and rows 5 to 6 make 3 * 2 =
    // 6 cells.
    coordinates.reserve((maximumColumn() - minimumColumn() + 1) *
                        (maximumRow() - minimumRow() + 1));
    for (qint64 column = minimumColumn(); column <= maximumColumn(); ++column) {
        for (qint64 row = minimumRow(); row <= maximumRow(); ++row)
            coordinates.append({column, row});
    }
    return coordinates;
}

QList<TableCoordinate> TableRegion::edgeCoordinates() const {
    const qint64 firstColumn = minimumColumn(), lastColumn = maximumColumn();
    const qint64 top = minimumRow(), bottom = maximumRow();
    QList<TableCoordinate> coordinates;
    // An upper bound that counts the four corners twice: a 3 by 3 region reserves 12 and fills 8.
    coordinates.reserve(2 * (lastColumn - firstColumn + 1) + 2 * (bottom - top + 1));
    for (qint64 column = firstColumn; column <= lastColumn; ++column) {
        // The outer columns are listed whole. In a one-column region they are the same column,
        // which is still visited once.
        if (column == firstColumn || column == lastColumn) {
            for (qint64 row = top; row <= bottom; ++row) coordinates.append({column, row});
        } else {
            coordinates.append({column, top});
            // In a one-row region top and bottom are the same cell, which must not be listed
            // twice.
            if (bottom != top) coordinates.append({column, bottom});
        }
    }
    return coordinates;
}

bool TableRegion::contains(const TableCoordinate& coordinate) const {
    return coordinate.column >= minimumColumn() && coordinate.column <= maximumColumn() &&
           coordinate.row >= minimumRow() && coordinate.row <= maximumRow();
}
