/*
 * Two rings of byte columns share one newest index, which steps downwards so that higher slots are
 * older. Resize must come before Add and At, since it allocates the storage that the row pointers
 * refer to.
 */
#include "MaskColumnRing.h"

#include <algorithm>

namespace HVX::tarvon {

void MaskColumnRing::Resize(int size, int height, int margin) {
    m_size = std::max(0, size);
    m_height = std::max(0, height);
    margin = std::max(0, margin);
    const size_t columnBytes = static_cast<size_t>(m_height) + 2 * static_cast<size_t>(margin);
    for (int ring = 0; ring < 2; ++ring) {
        m_storage[ring].assign(static_cast<size_t>(m_size), std::vector<uint8_t>(columnBytes, 0));
        m_columns[ring].assign(static_cast<size_t>(m_size), Column{});
        // Points past the top margin, so negative rows down to -margin stay inside the buffer.
        for (size_t slot = 0; slot < m_columns[ring].size(); ++slot)
            m_columns[ring][slot].row0 = m_storage[ring][slot].data() + margin;
    }
    m_newest = 0;
}

void MaskColumnRing::Add(const int32_t* mask1, Range range1, const int32_t* mask2, Range range2) {
    if (m_size == 0) return;
    m_newest = (m_newest + m_size - 1) % m_size;
    const int32_t* masks[2] = {mask1, mask2};
    const Range ranges[2] = {range1, range2};
    for (int ring = 0; ring < 2; ++ring) {
        Column& column = m_columns[ring][static_cast<size_t>(m_newest)];
        // Clears just the rows the reused column held before; its other rows are already 0.
        std::fill(column.row0 + column.range.first, column.row0 + column.range.second, 0);
        Range range{std::clamp(ranges[ring].first, 0, m_height),
                    std::clamp(ranges[ring].second, 0, m_height)};
        if (!masks[ring] || range.second < range.first) range = {0, 0};
        for (int r = range.first; r < range.second; ++r)
            column.row0[r] = static_cast<uint8_t>(masks[ring][r]);
        column.range = range;
    }
}

const MaskColumnRing::Column& MaskColumnRing::At(int ring, int offset) const {
    // The second modulo brings negative offsets back into range: with size 5 and newest 0, offset
    // -1 gives slot 4.
    const int slot = ((m_newest + offset) % m_size + m_size) % m_size;
    return m_columns[ring][static_cast<size_t>(slot)];
}

}  // namespace HVX::tarvon
