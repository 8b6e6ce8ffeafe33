/*
 * Composites pairs of coverage masks into premultiplied pixels, one column at a time, in integer
 * arithmetic. AddColumn feeds the ring, and RenderColumn reads five neighbouring slots of it to
 * draw the melody first and the second mask over it. Size and flag changes only mark the colours
 * dirty; the next RenderColumn rebuilds them together with the gradient table. SetSize must come
 * before the first AddColumn, since it gives the ring its height.
 */
#include "BlendoraStyler.h"

#include <algorithm>
#include <cmath>

namespace HVX::tarvon {

namespace {

// Rows below 0 and from the height on read as zeros this far out.
constexpr int kRowMargin = 8;

// Bounds from above only, so callers must pass values that are not negative.
uint8_t Cap(int64_t value) { return static_cast<uint8_t>(std::min<int64_t>(255, value)); }

// Scales a colour by k, adds d and makes it opaque; the ARGBf conversion clamps and rounds. For
// 197 with k = 0.81 and d = 0 the result is 160.
ARGB Adjusted(ARGB colour, double k, double d) {
    auto channel = [&](uint8_t c) { return static_cast<float>(c / 255.0 * k + d); };
    ARGB result(ARGBf{channel(colour.r), channel(colour.g), channel(colour.b), 1.0f});
    result.a = 255;
    return result;
}

bool Empty(BlendoraStyler::Range range) { return range.second <= range.first; }

bool Inside(int r, BlendoraStyler::Range range) { return r >= range.first && r < range.second; }

}  // namespace

// The colours are marked dirty before the early return, so they are rebuilt even when the size is
// unchanged. The gradient table has one entry per row and must follow the height.
void BlendoraStyler::SetSize(int columns, int height) {
    height = std::max(0, height);
    m_colorsDirty = true;
    if (columns == m_columns && height == m_height) return;
    m_columns = columns;
    m_height = height;
    m_ring.Resize(kRingSize, height, kRowMargin);
}

void BlendoraStyler::AddColumn(const int32_t* mask1, Range range1, const int32_t* mask2,
                               Range range2) {
    m_ring.Add(mask1, range1, mask2, range2);
}

void BlendoraStyler::SetFlags(bool fullBrightness, bool lighten) {
    if (fullBrightness != m_fullBrightness || lighten != m_lighten) m_colorsDirty = true;
    m_fullBrightness = fullBrightness;
    m_lighten = lighten;
}

// A rebuild overwrites the public colours and gradientScale, so values set from outside last only
// until the next size or flag change.
void BlendoraStyler::UpdateColors() {
    if (!m_colorsDirty) return;
    m_colorsDirty = false;
    gradientScale = 1.0;
    const ARGB top(ARGBf{0.8349019289016724f, 0.4537254869937897f, 0.13254901766777039f, 1.0f});
    const ARGB base = 0xffa75f17;
    // The darker end is the base colour less a fixed amount per channel: red 167, green 95, blue
    // 23 become 121, 74, 12.
    const ARGB bottom(ARGBf{base.r / 255.0f - 0.17999998f, base.g / 255.0f - 0.08117647f,
                            base.b / 255.0f - 0.042352945f, 1.0f});
    const double k = m_fullBrightness ? 1.0 : 0.81;
    const double d = m_lighten ? 0.1 : 0.0;
    topColor = Adjusted(top, k, d);
    bottomColor = Adjusted(bottom, k, d);
    beatsColor = Adjusted(0xffc5c5c5, k, d);
    overlapColor = Adjusted(0xffe9e4e0, k, d);
    UpdateGradientLookup();
}

void BlendoraStyler::UpdateGradientLookup() {
    const int h = std::max(0, m_height);
    m_lookup.resize(static_cast<size_t>(h));
    const double scale = std::max(gradientScale, 1e-9);
    for (int r = 0; r < h; ++r) {
        // The scale stretches the gradient about the middle row. At 1 the weight is simply r / h;
        // at 0.5 the blend is confined to the middle half, from r / h = 0.25 to 0.75. The floor on
        // the scale prevents a division by zero.
        const double w = std::clamp((static_cast<double>(r) / h - 0.5) / scale + 0.5, 0.0, 1.0);
        auto mix = [w](uint8_t top, uint8_t bottom) {
            return static_cast<float>((top * (1.0 - w) + bottom * w) / 255.0);
        };
        m_lookup[static_cast<size_t>(r)] =
            ARGB(ARGBf{mix(topColor.r, bottomColor.r), mix(topColor.g, bottomColor.g),
                       mix(topColor.b, bottomColor.b), mix(topColor.a, bottomColor.a)});
    }
}

void BlendoraStyler::RenderColumn(ARGB* out, int strideBytes) {
    if (!out || m_ring.size() == 0) return;
    UpdateColors();
    const int step = strideBytes / 4;
    auto pixel = [&](int r) -> ARGB& { return out[static_cast<intptr_t>(r) * step]; };
    if (drawBackground)
        for (int r = 0; r < m_height; ++r) pixel(r) = ARGB();

    // Slot 0 is the newest column (i + 3); the column drawn is slot 3, its neighbours 2 and 4.
    const uint8_t* next = m_ring.At(0, 2).row0;
    const uint8_t* melody = m_ring.At(0, 3).row0;
    const uint8_t* previous = m_ring.At(0, 4).row0;
    const uint8_t* second = m_ring.At(1, 3).row0;
    const Range r1 = m_ring.At(0, 3).range;
    const Range r2 = m_ring.At(1, 3).range;
    // Hull of the second mask's ranges over the four columns that can cast a shadow here.
    Range u{0, 0};
    for (int offset = 0; offset <= 3; ++offset) {
        const Range range = m_ring.At(1, offset).range;
        if (Empty(range)) continue;
        u = Empty(u) ? range
                     : Range{std::min(u.first, range.first), std::max(u.second, range.second)};
    }
    // The shadow sum looks up to three rows upwards, so it can reach below the hull; the + 4
    // covers that reach.
    Range shadow{0, 0};
    if (!Empty(u) && !Empty(r1))
        shadow = {std::max(u.first, r1.first), std::min(u.second + 4, r1.second)};
    Range overlap{0, 0};
    if (!Empty(r1) && !Empty(r2))
        overlap = {std::max(r1.first, r2.first), std::min(r1.second, r2.second)};

    for (int r = r1.first; r < r1.second; ++r) {
        const int64_t m = melody[r];
        const uint8_t* a = previous;
        const uint8_t* b = melody;
        const uint8_t* c = next;
        // Weighted difference between the lower, earlier side and the upper, later side. Only
        // positive slopes count, so the bevel lightens and never darkens. On a flat top edge (0
        // above, 255 at and below r) the slope is 255 * 84 = 21420 and g is 20. Rows -1 and
        // m_height are read here, which the ring's zero margin allows.
        const int64_t slope = (a[r + 1] - c[r - 1]) * 70 + (b[r + 1] - b[r - 1]) * 28 +
                              (a[r - 1] - c[r + 1]) * 14 + (a[r] - c[r]) * 56;
        const int64_t g = (std::max<int64_t>(0, slope) * m) >> 18;
        const ARGB lookup = m_lookup[static_cast<size_t>(r)];
        // Times 257 maps 255 to 65535, so full coverage returns a channel unchanged after the
        // rounding shift by 16.
        const int64_t q = m * 257;
        const bool shaded = Inside(r, shadow);
        int64_t f = 256;
        if (shaded) {
            // Nothing drawn here would survive the second pass: under full coverage `keep` is 1 at
            // most, and an 8-bit value times 1, shifted right by 8, is 0.
            if (second[r] == 255) continue;
            int64_t s = 0;
            for (int offset = 0; offset <= 3; ++offset) {
                const uint8_t* rows = m_ring.At(1, offset).row0;
                for (int k = r - 3; k <= r; ++k) s += rows[k];
            }
            // The sum spans 4 by 4 mask values. At its maximum, 4080, f falls to 256 - 39 = 217,
            // and a fully covered channel of 213 becomes 180.
            f = 256 - ((s * 40) >> 12);
        }
        auto channel = [&](uint8_t l) {
            const int64_t weighted = shaded ? l * m * f : l * q;
            return Cap(((weighted + 32768) >> 16) + g);
        };
        const int64_t alpha = (lookup.a * q + 32768) >> 16;
        ARGB& d = pixel(r);
        d.b = Cap(((d.b * (255 - alpha)) >> 8) + channel(lookup.b));
        d.g = Cap(((d.g * (255 - alpha)) >> 8) + channel(lookup.g));
        d.r = Cap(((d.r * (255 - alpha)) >> 8) + channel(lookup.r));
        d.a = Cap(((d.a * (255 - alpha)) >> 8) + alpha);
    }

    for (int r = r2.first; r < r2.second; ++r) {
        const int64_t q = int64_t{second[r]} * 257;
        ARGB colour;
        if (Inside(r, overlap)) {
            const int64_t m = melody[r];
            // Splits the second mask's coverage by the melody's: w2 weights the overlap colour, w1
            // the plain one. With q = 65535 and m = 255 they are 65279 and 0.
            const int64_t w1 = ((255 - m) * q + 128) >> 8;
            const int64_t w2 = (q * m + 128) >> 8;
            auto mix = [&](uint8_t o, uint8_t b) { return Cap((o * w2 + b * w1 + 32768) >> 16); };
            colour.b = mix(overlapColor.b, beatsColor.b);
            colour.g = mix(overlapColor.g, beatsColor.g);
            colour.r = mix(overlapColor.r, beatsColor.r);
            colour.a = mix(overlapColor.a, beatsColor.a);
        } else {
            auto scale = [&](uint8_t b) { return Cap((b * q + 32768) >> 16); };
            colour.b = scale(beatsColor.b);
            colour.g = scale(beatsColor.g);
            colour.r = scale(beatsColor.r);
            colour.a = scale(beatsColor.a);
        }
        const int64_t keep = 255 - colour.a;
        ARGB& d = pixel(r);
        d.b = Cap(((d.b * keep) >> 8) + colour.b);
        d.g = Cap(((d.g * keep) >> 8) + colour.g);
        d.r = Cap(((d.r * keep) >> 8) + colour.r);
        d.a = Cap(((d.a * keep) >> 8) + colour.a);
    }
}

}  // namespace HVX::tarvon
