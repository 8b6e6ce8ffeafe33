#pragma once
/*
 * TableCoordinate and TableRegion: cells and rectangles of the tag editor's spreadsheet, plain
 * values copied freely. A coordinate is (column in display order, row); a region is the closed
 * rectangle between its anchor corner (where the selection began) and its opposite corner (the
 * one that follows the pointer), in any relation to each other. Regions are equal corner by
 * corner, so the same rectangle with its corners exchanged is another region. Corners may be
 * negative (Select All on an empty table); users skip cells outside their table.
 */
#include <QList>
#include <QtGlobal>

struct TableCoordinate {
    qint64 column = 0;
    qint64 row = 0;

    bool operator==(const TableCoordinate&) const = default;
};

struct TableRegion {
    TableCoordinate anchorCorner;
    TableCoordinate oppositeCorner;

    static TableRegion singleCell(const TableCoordinate& cell) { return {cell, cell}; }

    bool operator==(const TableRegion&) const = default;

    qint64 minimumColumn() const { return qMin(anchorCorner.column, oppositeCorner.column); }
    qint64 maximumColumn() const { return qMax(anchorCorner.column, oppositeCorner.column); }
    qint64 minimumRow() const { return qMin(anchorCorner.row, oppositeCorner.row); }
    qint64 maximumRow() const { return qMax(anchorCorner.row, oppositeCorner.row); }
    bool isSingleCell() const { return anchorCorner == oppositeCorner; }
    bool isSingleColumn() const { return anchorCorner.column == oppositeCorner.column; }

    // Every cell, column by column, each column's rows top to bottom.
    QList<TableCoordinate> allCoordinates() const;
    // The border cells of allCoordinates, in the same order; made without walking the interior.
    QList<TableCoordinate> edgeCoordinates() const;
    bool contains(const TableCoordinate& coordinate) const;
};
