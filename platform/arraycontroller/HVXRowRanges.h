#pragma once
/*
 * A set of a table's rows kept as sorted, merged ranges: whether it holds a row is a binary
 * search, its count and first row are kept, and combining two sets or following rows that are
 * inserted, removed or moved walks the ranges, never the rows, so that a selection cut into many
 * pieces costs as little to ask as one whole piece. Any thread; not shared.
 */
#include <QList>
#include <QtGlobal>
#include <vector>

class HVXRowRanges {
public:
    // The rows from first to last, both included.
    struct Range {
        int first;
        int last;

        bool operator==(const Range&) const = default;
    };

    HVXRowRanges() = default;
    // The ranges in any order, overlapping or not.
    static HVXRowRanges fromRanges(std::vector<Range> ranges);
    // The rows in any order, with repeats.
    static HVXRowRanges fromRows(const QList<int>& rows);

    bool isEmpty() const { return m_ranges.empty(); }
    qsizetype count() const { return m_count; }
    bool contains(int row) const;
    // The lowest row, -1 when empty.
    int first() const { return m_ranges.empty() ? -1 : m_ranges.front().first; }
    const std::vector<Range>& ranges() const { return m_ranges; }
    // Every row, ascending.
    QList<int> rows() const;

    HVXRowRanges united(const HVXRowRanges& other) const;
    HVXRowRanges subtracted(const HVXRowRanges& other) const;
    // The rows in one set and not in the other.
    HVXRowRanges toggled(const HVXRowRanges& other) const;

    // Rows inserted before row at: the rows from at on move down by count; the new rows are not
    // held.
    void insertRows(int at, int count);
    // The rows from first to last taken out; the rows below move up.
    void removeRows(int first, int last);
    // The rows from first to last moved before row before (numbered as before the move).
    void moveRows(int first, int last, int before);

    bool operator==(const HVXRowRanges&) const = default;

private:
    explicit HVXRowRanges(std::vector<Range> sorted);
    // Sorted ranges with the rows in them counted, neighbours and overlaps merged.
    void normalize();
    enum class Combination { Union, Difference, SymmetricDifference };
    HVXRowRanges combined(const HVXRowRanges& other, Combination combination) const;

    std::vector<Range> m_ranges;
    qsizetype m_count = 0;
};
