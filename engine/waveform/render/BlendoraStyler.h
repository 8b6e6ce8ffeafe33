#pragma once
/*
 * BlendoraStyler: the column styler of render style 3. Per column it draws, on a transparent
 * background, the melody mask in a top-to-bottom gradient with a bevel highlight taken from its
 * neighbouring columns, darkened where the next columns' second mask casts its shadow, and the
 * second mask in light grey, lighter where it overlaps the melody.
 *
 * A fixed ring of 16 mask columns; RenderColumn draws the column added three AddColumn calls
 * earlier. One styler per render, used on one thread.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/MaskColumnRing.h"

namespace HVX::tarvon {

class BlendoraStyler {
public:
    using Range = std::pair<int, int>;

    static constexpr int kRingSize = 16;

    void SetSize(int columns, int height);
    // Masks hold one value (low byte used) per row; a mask may be null when its range is empty.
    void AddColumn(const int32_t* mask1, Range range1, const int32_t* mask2, Range range2);
    void RenderColumn(ARGB* out, int strideBytes);
    // Copies the request's flags; the colours are rebuilt when either changes.
    void SetFlags(bool fullBrightness, bool lighten);
    void UpdateColors();
    void UpdateGradientLookup();

    const std::vector<ARGB>& gradientLookup() const { return m_lookup; }

    bool drawBackground = true;
    ARGB topColor, bottomColor, beatsColor, overlapColor;
    double gradientScale = 1.0;

private:
    int m_columns = -1;
    int m_height = -1;
    MaskColumnRing m_ring;
    std::vector<ARGB> m_lookup;
    bool m_fullBrightness = true;
    bool m_lighten = false;
    bool m_colorsDirty = true;
};

}  // namespace HVX::tarvon
