/*
 * Draws one image column at a time from mask columns held in a ring. SetSize allocates the ring
 * and the blur sums; each AddColumn then stores a pair of masks, and RenderColumn draws the pair
 * added columnDelay calls earlier: background, first mask, second mask and, for a partly
 * transparent band, a veil of background on top. Subclasses supply the ring size, the gradient
 * weight and the pixel colours. The blur sums are scratch shared by successive columns and must be
 * zero between them. The background and melody lookups are filled on demand and keep their colours
 * until marked stale.
 */
#include "ColumnStylers.h"

#include <algorithm>
#include <cmath>

#include "engine/beatgrid/Hanning.h"

namespace HVX::tarvon {

namespace {

ARGBf ToFloat(ARGB c) { return ARGBf{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

ARGBf Mix(const ARGBf& x, const ARGBf& y, double t) {
    auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return ARGBf{mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b), mix(x.a, y.a)};
}

// Premultiplied colour over dst with coverage q (0 .. 65535).
void Composite(ARGB& dst, ARGB colour, int64_t q) {
    // Rounded, so an opaque colour at q = 65535 gives (255 * 65535 + 32768) >> 16 = 255 and
    // nothing of dst remains. No channel of a premultiplied colour exceeds its alpha, which keeps
    // the sums below within a byte.
    const int64_t a = (colour.a * q + 32768) >> 16;
    auto channel = [&](uint8_t d, uint8_t c) {
        return static_cast<uint8_t>(((d * (255 - a)) >> 8) + ((c * q + 32768) >> 16));
    };
    dst.b = channel(dst.b, colour.b);
    dst.g = channel(dst.g, colour.g);
    dst.r = channel(dst.r, colour.r);
    dst.a = static_cast<uint8_t>(((dst.a * (255 - a)) >> 8) + a);
}

}  // namespace

// An unchanged size returns early, so a new blurX or blurY alone does not resize the ring. OnSized
// runs last because an override reads height().
void ColumnStylerBase::SetSize(int columns, int height) {
    height = std::max(0, height);
    if (columns == m_columns && height == m_height) return;
    m_columns = columns;
    m_height = height;
    const int ringSize = RingSizeFor();
    m_ring.Resize(ringSize, height, ringSize / 2);
    m_accumulator.assign(static_cast<size_t>(height + ringSize), 0);
    m_backgroundDirty = true;
    m_melodyRows = {0, 0};
    OnSized();
}

void ColumnStylerBase::AddColumn(const int32_t* mask1, Range range1, const int32_t* mask2,
                                 Range range2) {
    m_ring.Add(mask1, range1, mask2, range2);
}

void ColumnStylerBase::UpdateBackgroundLookup() {
    const int h = m_height;
    m_backgroundLookup.resize(static_cast<size_t>(h));
    const ARGBf backTop = ToFloat(backgroundTopColor), backBottom = ToFloat(backgroundBottomColor);
    for (int i = 0; i < h; ++i) {
        // Samples row centres: 4 rows give t = 0.125, 0.375, 0.625 and 0.875.
        const double t = std::clamp((i + 0.5) / h, 0.0, 1.0);
        m_backgroundLookup[static_cast<size_t>(i)] = ARGB(Mix(backTop, backBottom, t));
    }
}

ColumnStylerBase::GradientStops ColumnStylerBase::Stops() const {
    return {ToFloat(bottomColor), ToFloat(midColor), ToFloat(topColor), ToFloat(centerLineColor)};
}

ARGBf ColumnStylerBase::GradientStops::At(double weight) const {
    // Two ramps in sequence: a runs over the lower half of the weight and b over the upper. Weight
    // 0.25 gives a = 0.5, b = 0, halfway from bottom to mid; 0.75 gives a = 1, b = 0.5, halfway
    // from mid to top. Weights outside 0 to 1 take the end colours.
    const double a = std::clamp(2.0 * weight, 0.0, 1.0);
    const double b = std::clamp(2.0 * weight - 1.0, 0.0, 1.0);
    auto blend = [&](float lo, float mi, float hi) {
        return static_cast<float>(lo + a * (mi - lo) + b * (hi - mi));
    };
    return ARGBf{blend(bottom.r, mid.r, top.r), blend(bottom.g, mid.g, top.g),
                 blend(bottom.b, mid.b, top.b), blend(bottom.a, mid.a, top.a)};
}

ARGB ColumnStylerBase::MelodyLookupColour(int row, ARGBf colour, const ARGBf& centre) const {
    if (row == m_height / 2) {
        // The centre line is premultiplied, so it is added over the gradient colour after that is
        // scaled by what the line's alpha leaves.
        const float keep = 1.0f - centre.a;
        colour = ARGBf{colour.r * keep + centre.r, colour.g * keep + centre.g,
                       colour.b * keep + centre.b, colour.a * keep + centre.a};
    }
    return ARGB(colour);
}

void ColumnStylerBase::CoverMelodyRows(Range rows) {
    if (rows.second <= rows.first) return;
    m_melodyLookup.resize(static_cast<size_t>(m_height));
    // A gradient of one colour blends to that colour on every row whose weight is a number, and
    // the weights are numbers on every row or on none: one row's weight decides for all.
    const GradientStops stops = Stops();
    const bool oneColour = topColor == midColor && midColor == bottomColor;
    ARGBf flat;
    ARGB flatPixel;
    if (oneColour) {
        flat = stops.At(GradientWeight(rows.first));
        flatPixel = ARGB(flat);
    }
    auto fill = [&](int r) {
        ARGB& entry = m_melodyLookup[static_cast<size_t>(r)];
        if (!oneColour) {
            entry = MelodyLookupColour(r, stops.At(GradientWeight(r)), stops.centre);
        } else {
            entry = r == m_height / 2 ? MelodyLookupColour(r, flat, stops.centre) : flatPixel;
        }
    };
    Range& known = m_melodyRows;
    // An empty run is moved to the new rows first, otherwise the loops would also fill everything
    // between row 0 and them. With rows 10 to 20 known and 30 to 40 asked for, the gap is filled
    // too and the run becomes 10 to 40.
    if (known.second <= known.first) known = {rows.first, rows.first};
    // Grows the known rows to a single run that includes these.
    for (int r = std::min(rows.first, known.first); r < known.first; ++r) fill(r);
    for (int r = known.second; r < rows.second; ++r) fill(r);
    known = {std::min(known.first, rows.first), std::max(known.second, rows.second)};
}

// Adds a box or triangle weighted sum of the neighbouring columns to m_accumulator for the rows in
// range, and leaves in m_blurWeight the weight that a fully covered neighbourhood would reach,
// divided by 255. Negative dx means columns newer than the one drawn, which is why drawing lags
// behind adding.
void ColumnStylerBase::Blur(int offset, Range range) {
    const int half = m_ring.size() / 2;
    const int hx = std::min(blurX / 2, half);
    // Reads stay within the ring column's zeroed margins.
    const int m = std::clamp(blurY / 2, 0, half - 1);
    for (int dx = -hx; dx <= hx; ++dx) {
        const uint8_t* rows = m_ring.At(0, offset + dx).row0;
        const int64_t weight = triangleWeights() ? hx + 1 - std::abs(dx) : 1;
        int64_t sum = 0;
        // Running sum over rows r - m to r + m: each step adds the row entering and drops the row
        // leaving, so the cost does not grow with blurY.
        for (int r = range.first - m; r <= range.first + m; ++r) sum += rows[r];
        for (int r = range.first; r < range.second; ++r) {
            m_accumulator[static_cast<size_t>(r)] += weight * sum;
            sum += rows[r + m + 1] - rows[r - m];
        }
    }
    // The triangle's column weights add up to a square: hx = 2 gives 1 + 2 + 3 + 2 + 1 = 9. For
    // the box, blurX | 1 is the odd column count, so blurX = 4 gives hx = 2 and 5 columns.
    const int64_t rowsWeight = 2 * m + 1;
    m_blurWeight = triangleWeights() ? int64_t{hx + 1} * (hx + 1) * rowsWeight
                                     : int64_t{blurX | 1} * rowsWeight;
}

void ColumnStylerBase::RenderColumn(ARGB* out, int strideBytes) {
    if (!out || m_ring.size() == 0) return;
    if (m_backgroundDirty) {
        m_backgroundDirty = false;
        UpdateBackgroundLookup();
    }
    const int step = strideBytes / 4;
    auto pixel = [&](int r) -> ARGB& { return out[static_cast<intptr_t>(r) * step]; };

    const double s = tintAmount / 255.0;
    const int tintAlpha = static_cast<int>(tintColor.a * s);
    auto background = [&](int r) {
        ARGB colour = m_backgroundLookup[static_cast<size_t>(r)];
        // Returning early matters for exactness: with a keep of 255 the shift by 8 would still
        // turn 200 into 199.
        if (tintAmount == 0) return colour;
        const int keep = 255 - tintAlpha;
        colour.b =
            static_cast<uint8_t>(((colour.b * keep) >> 8) + static_cast<int>(tintColor.b * s));
        colour.g =
            static_cast<uint8_t>(((colour.g * keep) >> 8) + static_cast<int>(tintColor.g * s));
        colour.r =
            static_cast<uint8_t>(((colour.r * keep) >> 8) + static_cast<int>(tintColor.r * s));
        colour.a = static_cast<uint8_t>(((colour.a * keep) >> 8) + tintAlpha);
        return colour;
    };
    if (drawBackground)
        for (int r = 0; r < m_height; ++r) pixel(r) = background(r);

    int64_t over, under;
    // The factor 257 maps a mask value of 255 to 65535. With a background, the masks are drawn at
    // full strength and faded by laying the background over them; without one, their own coverage
    // is scaled by the opacity.
    if (drawBackground) {
        over = 257;
        under = std::llround((1.0 - opacity) * 257.0);
    } else {
        over = std::llround(opacity * 257.0);
        under = 0;
    }
    // An opacity near 0 rounds under to 256 or 257, and the column keeps just the background drawn
    // above.
    if (!(under <= 255) || under < 0) return;
    over = std::clamp<int64_t>(over, 0, 257);

    const MaskColumnRing::Column& first = m_ring.At(0, columnDelay);
    const MaskColumnRing::Column& second = m_ring.At(1, columnDelay);
    if (over > 0 && first.range.second > first.range.first) {
        if (glowEnabled()) Blur(columnDelay, first.range);
        CoverMelodyRows(first.range);
        for (int r = first.range.first; r < first.range.second; ++r) {
            const int64_t q = first.row0[r] * over;
            const ARGB colour = MelodyColour(m_melodyLookup[static_cast<size_t>(r)],
                                             m_accumulator[static_cast<size_t>(r)]);
            // Cleared as soon as it is read, since Blur adds to these entries for the next column.
            // Blur touched the same range, so nothing is left behind.
            m_accumulator[static_cast<size_t>(r)] = 0;
            // 65280 is 255 * 256, so at full strength just mask value 255 (65535) takes the direct
            // write; 254 gives 65278 and is blended.
            if (q < 65280) {
                Composite(pixel(r), colour, q);
            } else {
                pixel(r) = colour;
            }
        }
    }
    if (over > 0) {
        for (int r = second.range.first; r < second.range.second; ++r)
            Composite(pixel(r), SecondColour(r), second.row0[r] * over);
    }
    if (under > 0) {
        // Spans both ranges and any gap between them; rows outside already show plain background.
        // Two empty ranges leave from above to, and nothing is drawn.
        int from = m_height, to = 0;
        for (const MaskColumnRing::Column* column : {&first, &second}) {
            if (column->range.second <= column->range.first) continue;
            from = std::min(from, column->range.first);
            to = std::max(to, column->range.second);
        }
        for (int r = from; r < to; ++r) Composite(pixel(r), background(r), under * 256);
    }
}

int HarmovexiaStyler::RingSizeFor() const {
    // The result is the smallest power of two, at least 8, above the larger blur plus one. A blur
    // of 6 fits in 8 and one of 7 needs 16, which keeps the blur radius below half the ring so
    // that Blur does not have to cut it.
    const int need = std::max(blurX, blurY) + 1;
    int size = 8;
    while (size <= need) size *= 2;
    return size;
}

double HarmovexiaStyler::GradientWeight(int row) const {
    const double x = 2.0 * (row + 0.5) / height();
    const double y = x <= 1.0 ? x : 2.0 - x;
    // v is 0 at the centre line and grows to 1 towards both edges, faster for a small
    // gradientScale.
    const double v = std::clamp((1.0 - y) / std::max(gradientScale, 1e-9), 0.0, 1.0);
    const double k = gradientKnee;
    // Quadratic up to the knee, then a straight line with the slope 2k reached there, so the two
    // parts join smoothly. With k = 0.2, curve(1) = 0.36 and curve(0.5) = 0.16, a ratio of 0.44.
    auto curve = [k](double t) { return t < k ? t * t : (t - k) * 2.0 * k + k * k; };
    // A knee of 0 flattens the curve to nothing; the weight then follows v itself.
    const double ratio = curve(1.0) > 0.0 ? curve(v) / curve(1.0) : v;
    return ratio + gradientOffset;
}

// The less covered the neighbourhood, the further the colour moves to topColor; g = 256 is all the
// way. At glowScale 1, half the coverage missing gives g of about 160, and from about 80 percent
// missing it is clamped. Alpha stays that of the lookup.
ARGB HarmovexiaStyler::MelodyColour(ARGB lookup, int64_t blurSum) const {
    const int64_t weight = std::max<int64_t>(1, blurWeight());
    const int64_t factor =
        (static_cast<int64_t>(std::trunc(glowScale * 256.0)) * 1769472 / 86) / weight;
    const int64_t g = std::clamp<int64_t>(((weight * 255 - blurSum) * factor) >> 22, 0, 256);
    auto toward = [g](uint8_t c, uint8_t target) {
        return static_cast<uint8_t>(c + (((target - c) * g) >> 8));
    };
    ARGB colour = lookup;
    colour.b = toward(lookup.b, topColor.b);
    colour.g = toward(lookup.g, topColor.g);
    colour.r = toward(lookup.r, topColor.r);
    return colour;
}

// Runs on each size change; later edits to beatsColor or beatsEdgeFactor need another call. Before
// SetSize the height is -1, hence the clamp.
void HarmovexiaStyler::UpdateBeatsGradientLookup() {
    const int h = std::max(0, height());
    m_beatsLookup.resize(static_cast<size_t>(h));
    const ARGBf base = ToFloat(beatsColor);
    for (int i = 0; i < h; ++i) {
        // d is 0 at the centre line and reaches 1 a quarter of the height away, staying there out
        // to the edges.
        const double d = std::min(1.0, 4.0 * std::fabs((i + 0.5) / h - 0.5));
        const double hann = Hanning(d / 2.0);
        const double f = (1.0 - hann) + beatsEdgeFactor * hann;
        m_beatsLookup[static_cast<size_t>(i)] =
            ARGB(ARGBf{static_cast<float>(base.r * f), static_cast<float>(base.g * f),
                       static_cast<float>(base.b * f), static_cast<float>(base.a * f)});
    }
}

template <bool Glow>
double TarvonStyler<Glow>::GradientWeight(int row) const {
    const double s = std::max(gradientScale, 1e-9);
    const int h = this->height();
    // The weight is 0.5 at mid height; a scale of 0.5 lets it run from 0 to 1 between a quarter
    // and three quarters of the height.
    if (!symmetricGradient) return std::clamp(((row + 0.5) / h - 0.5) / s + 0.5, 0.0, 1.0);
    const double x = 2.0 * (row + 0.5) / h;
    const double y = x <= 1.0 ? x : 2.0 - x;
    // Here the centre line has weight 1, the reverse of HarmovexiaStyler.
    return std::clamp((y - 1.0) / s + 1.0, 0.0, 1.0);
}

template <bool Glow>
ARGB TarvonStyler<Glow>::MelodyColour(ARGB lookup, int64_t blurSum) const {
    if constexpr (!Glow) {
        return lookup;
    } else {
        // Brightens by adding the same g to each colour channel where coverage is missing nearby.
        // A wholly empty neighbourhood would give 107, so the cap of 79 is reached at roughly
        // three quarters missing.
        const int64_t weight = std::max<int64_t>(1, this->blurWeight());
        const int64_t g =
            std::clamp<int64_t>(((weight * 255 - blurSum) * (1769472 / weight)) >> 22, 0, 79);
        ARGB colour = lookup;
        colour.b = static_cast<uint8_t>(std::min<int64_t>(255, lookup.b + g));
        colour.g = static_cast<uint8_t>(std::min<int64_t>(255, lookup.g + g));
        colour.r = static_cast<uint8_t>(std::min<int64_t>(255, lookup.r + g));
        return colour;
    }
}

// The header declares both instantiations extern, so the members defined here must be instantiated
// here for other files to link.
template class TarvonStyler<true>;
template class TarvonStyler<false>;

}  // namespace HVX::tarvon
