/*
 * Does set arithmetic on table rows held as ranges. Each operation builds a new list of ranges and
 * ends in normalize(), which leaves them ascending, with at least one free row between neighbours,
 * and recounts the rows. That form is unique for a set, so comparing two objects member by member
 * compares their rows, and contains() can search by halves. normalize() does not sort: code that
 * may disturb the order has to go through fromRanges().
 */
#include "HVXRowRanges.h"

#include <algorithm>
#include <iterator>
#include <limits>

HVXRowRanges::HVXRowRanges(std::vector<Range> sorted) : m_ranges(std::move(sorted)) { normalize(); }

HVXRowRanges HVXRowRanges::fromRanges(std::vector<Range> ranges) {
    // A reversed range such as 5 to 3 holds no row, yet would take 1 off the count.
    std::erase_if(ranges, [](const Range& range) { return range.last < range.first; });
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& left, const Range& right) { return left.first < right.first; });
    return HVXRowRanges(std::move(ranges));
}

HVXRowRanges HVXRowRanges::fromRows(const QList<int>& rows) {
    QList<int> sorted = rows;
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    std::vector<Range> ranges;
    for (int row : sorted) {
        // Repeats and direct successors extend the last range: 4, 5, 5, 7 gives 4-5 and 7-7.
        if (!ranges.empty() && row <= ranges.back().last + 1) {
            ranges.back().last = std::max(ranges.back().last, row);
        } else {
            ranges.push_back({row, row});
        }
    }
    return HVXRowRanges(std::move(ranges));
}

void HVXRowRanges::normalize() {
    std::vector<Range> merged;
    merged.reserve(m_ranges.size());
    for (const Range& range : m_ranges) {
        // Widened because last + 1 would overflow an int at its maximum. The + 1 joins neighbours
        // too, so 1-3 and 4-6 become 1-6; the max below keeps 1-9 whole when 2-4 follows it.
        if (!merged.empty() && qint64(range.first) <= qint64(merged.back().last) + 1) {
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    m_ranges = std::move(merged);
    m_count = 0;
    for (const Range& range : m_ranges) m_count += qsizetype(range.last) - range.first + 1;
}

bool HVXRowRanges::contains(int row) const {
    // Finds the first range starting beyond row, so only the one before it can hold row. With 2-4
    // and 8-9, row 5 lands on 8-9 and fails against the 4 of the range before; row 1 has no range
    // before it.
    const auto after =
        std::upper_bound(m_ranges.begin(), m_ranges.end(), row,
                         [](int wanted, const Range& range) { return wanted < range.first; });
    return after != m_ranges.begin() && row <= std::prev(after)->last;
}

QList<int> HVXRowRanges::rows() const {
    QList<int> rows;
    rows.reserve(m_count);
    for (const Range& range : m_ranges) {
        for (int row = range.first; row <= range.last; ++row) rows.append(row);
    }
    return rows;
}

HVXRowRanges HVXRowRanges::united(const HVXRowRanges& other) const {
    return combined(other, Combination::Union);
}

HVXRowRanges HVXRowRanges::subtracted(const HVXRowRanges& other) const {
    return combined(other, Combination::Difference);
}

HVXRowRanges HVXRowRanges::toggled(const HVXRowRanges& other) const {
    return combined(other, Combination::SymmetricDifference);
}

HVXRowRanges HVXRowRanges::combined(const HVXRowRanges& other, Combination combination) const {
    // A walk over both sets' edges (a range's first row, and the row after its last) in order:
    // between two edges every row is in the same sets.
    const auto edgeOf = [](const std::vector<Range>& ranges, size_t at) {
        // Even positions are first rows, odd ones the row after a last row, so each edge passed
        // flips whether the walk is inside that set.
        const Range& range = ranges[at / 2];
        return at % 2 == 0 ? qint64(range.first) : qint64(range.last) + 1;
    };
    const size_t edges = m_ranges.size() * 2;
    const size_t otherEdges = other.m_ranges.size() * 2;
    std::vector<Range> result;
    bool inThis = false;
    bool inOther = false;
    bool inResult = false;
    qint64 start = 0;
    for (size_t at = 0, otherAt = 0; at < edges || otherAt < otherEdges;) {
        // A set with no edges left offers the largest value, so the other set's edge wins.
        const qint64 edge =
            std::min(at < edges ? edgeOf(m_ranges, at) : std::numeric_limits<qint64>::max(),
                     otherAt < otherEdges ? edgeOf(other.m_ranges, otherAt)
                                          : std::numeric_limits<qint64>::max());
        // Edges of both sets at the same row are taken in one turn. For the union of 1-3 and 4-6,
        // row 4 ends one and starts the other, so the result stays open and comes out as 1-6.
        if (at < edges && edgeOf(m_ranges, at) == edge) {
            inThis = !inThis;
            ++at;
        }
        if (otherAt < otherEdges && edgeOf(other.m_ranges, otherAt) == edge) {
            inOther = !inOther;
            ++otherAt;
        }
        bool in = false;
        switch (combination) {
            case Combination::Union:
                in = inThis || inOther;
                break;
            case Combination::Difference:
                in = inThis && !inOther;
                break;
            case Combination::SymmetricDifference:
                in = inThis != inOther;
                break;
        }
        // A range opens or closes only where the result changes. Toggling 1-5 with 4-8 meets edges
        // 1, 4, 6 and 9 and gives 1-3 and 6-8. After the last edge both sets are left, which
        // closes a range still open.
        if (in == inResult) continue;
        if (in) {
            start = edge;
        } else {
            result.push_back({int(start), int(edge - 1)});
        }
        inResult = in;
    }
    return HVXRowRanges(std::move(result));
}

void HVXRowRanges::insertRows(int at, int count) {
    if (count <= 0) return;
    std::vector<Range> moved;
    moved.reserve(m_ranges.size() + 1);
    for (const Range& range : m_ranges) {
        if (range.last < at) {
            moved.push_back(range);
        } else if (range.first >= at) {
            moved.push_back({range.first + count, range.last + count});
        } else {
            // The range straddles at and splits around the new rows: 2-6 with two rows inserted at
            // 4 becomes 2-3 and 6-8.
            moved.push_back({range.first, at - 1});
            moved.push_back({at + count, range.last + count});
        }
    }
    m_ranges = std::move(moved);
    normalize();
}

void HVXRowRanges::removeRows(int first, int last) {
    if (last < first) return;
    const int count = last - first + 1;
    std::vector<Range> kept;
    kept.reserve(m_ranges.size());
    for (const Range& range : m_ranges) {
        if (range.last < first) {
            kept.push_back(range);
        } else if (range.first > last) {
            kept.push_back({range.first - count, range.last - count});
        } else {
            // What is left on either side of the gap closes up: taking 3-5 out of 1-9 gives 1-2
            // and 3-6, which normalize() joins to 1-6.
            if (range.first < first) kept.push_back({range.first, first - 1});
            if (range.last > last) kept.push_back({first, range.last - count});
        }
    }
    m_ranges = std::move(kept);
    normalize();
}

void HVXRowRanges::moveRows(int first, int last, int before) {
    // A block put before one of its own rows, or before the row right after it, stays where it is.
    if (last < first || (before >= first && before <= last + 1)) return;
    const int count = last - first + 1;
    // Where a row goes: the moved rows by one offset, the rows they pass over by another.
    const auto offsetOf = [&](int row) {
        if (row >= first && row <= last) return before > last ? before - last - 1 : before - first;
        if (before > last && row > last && row < before) return -count;
        if (before < first && row >= before && row < first) return count;
        return 0;
    };
    // The offset can change only at these rows, so a piece cut at them moves as a whole and its
    // first row's offset serves for all of it.
    const int cuts[] = {first, last + 1, before};
    std::vector<Range> moved;
    moved.reserve(m_ranges.size() + 3);
    for (const Range& range : m_ranges) {
        int from = range.first;
        while (from <= range.last) {
            int to = range.last;
            for (int cut : cuts) {
                // A cut at the piece's own start is passed over, since it would leave an empty
                // piece. Moving 2-3 before 6 cuts 1-4 into 1-1, 2-3 and 4-4, which go to 1-1, 4-5
                // and 2-2; out of order now, they are sorted by fromRanges() into 1-2 and 4-5.
                if (cut > from && cut <= to) to = cut - 1;
            }
            const int offset = offsetOf(from);
            moved.push_back({from + offset, to + offset});
            from = to + 1;
        }
    }
    *this = fromRanges(std::move(moved));
}
