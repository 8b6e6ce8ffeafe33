#pragma once
/*
 * MaskColumnRing: the most recent mask columns of a column styler, two masks per column (ring 0
 * the first masks, ring 1 the second). Each column is stored as bytes with `margin` zeroed rows
 * above and below, so that vertical neighbourhoods up to the margin read zeros outside the
 * written range. Adding a column reuses the oldest one.
 */
#include <cstdint>
#include <utility>
#include <vector>

namespace HVX::tarvon {

class MaskColumnRing {
public:
    using Range = std::pair<int, int>;

    struct Column {
        uint8_t* row0 = nullptr;  // row 0; rows -margin .. height + margin - 1 are readable
        Range range{0, 0};        // rows written by the last Add, the others are 0
    };

    // `size` columns of `height` rows (both at least 0), all zero; the newest column is slot 0.
    void Resize(int size, int height, int margin);
    // Masks hold one value (low byte used) per row; a mask may be null when its range is empty.
    // Ranges are cut to the height; an inverted range gives an empty column.
    void Add(const int32_t* mask1, Range range1, const int32_t* mask2, Range range2);
    // The column `offset` steps older than the newest (any integer, taken modulo the size, which
    // must be above 0).
    const Column& At(int ring, int offset) const;

    int size() const { return m_size; }

private:
    int m_size = 0;
    int m_height = 0;
    std::vector<std::vector<uint8_t>> m_storage[2];
    std::vector<Column> m_columns[2];
    int m_newest = 0;
};

}  // namespace HVX::tarvon
