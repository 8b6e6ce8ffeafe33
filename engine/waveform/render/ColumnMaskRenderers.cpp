/*
 * Turns ranges of waveform values into antialiased coverage masks, one column per call. Values
 * become edge positions in 1/256 row, CalcArea records each edge as coverage changes between rows,
 * and a running sum down the column yields the mask. The shape renderer gets its values from a
 * sampler that picks a detail level and caches a linear position-to-index map; the beat renderer
 * takes one ready pair per column and mirrors the upper half. Initialize restarts at column 0, and
 * RenderNextColumn then advances by one column per call.
 */
#include "ColumnMaskRenderers.h"

#include <algorithm>
#include <cmath>

#include "engine/waveform/render/FeaturePostProcessing.h"

namespace HVX::tarvon {

namespace {

constexpr int64_t kFar = int64_t{1} << 30;

// Rounds halves away from zero and clamps to 2^30 in magnitude, so later sums fit in int64_t.
int64_t RoundAway(double value) { return TruncClamp(std::round(value), -kFar, kFar); }

// 8.8 edge position of a shape value.
int32_t EdgeY(int value, int64_t k, int64_t base) {
    // k is negative because rows grow downwards. With height 100 and scale 1 it is -6400, so a
    // value of 4096 lifts the edge by 25 rows.
    return static_cast<int32_t>(std::clamp(((value * k) >> 12) + base, -kFar, kFar));
}

}  // namespace

// Adds an edge running from y0 to y1 across the column, so that the running sum gives the coverage
// below it, up to 256 per row. Requires y0 <= y1 and rows equal to y >> 8. Weight -1 takes away
// what lies below a lower edge. Writes reach index n, so the buffer needs at least n + 1 entries.
void CalcArea(int32_t* accumulator, int n, int32_t y0, int32_t y1, int32_t row0, int32_t row1,
              int weight) {
    const int64_t f0 = y0 & 255;
    const int64_t f1 = y1 & 255;
    if (row0 >= n) return;
    // The edge lies wholly above the image, so coverage is full from row 0 on.
    if (row1 < 0) {
        accumulator[0] += 256 * weight;
        return;
    }
    if (row0 == row1) {
        // Within one row the mean edge height decides: fractions 64 and 128 give c = 160 for this
        // row and the remaining 96 for the next.
        const int64_t c = (512 - (f0 + f1)) >> 1;
        accumulator[row0] += static_cast<int32_t>(c * weight);
        accumulator[row0 + 1] += static_cast<int32_t>((256 - c) * weight);
        return;
    }
    // Share of the column width the edge crosses per unit of height, in fixed point. An edge from
    // 0 to 1024 gives 16384 and row coverages of 32, 96, 160, 224, then 256.
    const int64_t g = y1 > y0 ? (int64_t{1} << 24) / (int64_t{y1} - y0) : 0;
    int64_t previous = 0;
    int r = 0;
    // The first row holds only a triangle. If the edge starts above the image this is skipped, and
    // row 0 below takes up all coverage gained so far.
    if (row0 >= 0) {
        previous = ((((256 - f0) * (256 - f0)) >> 8) * g) >> 17;
        accumulator[row0] += static_cast<int32_t>(previous * weight);
        r = row0 + 1;
    }
    for (; r < std::min(row1, n); ++r) {
        const int64_t v = (((int64_t{r} * 256 - y0) + 128) * g) >> 16;
        accumulator[r] += static_cast<int32_t>((v - previous) * weight);
        previous = v;
    }
    if (row1 >= n) return;
    // The triangle still uncovered in the last row is held back there and added one row further
    // down, bringing the total to 256.
    const int64_t last = (g * ((f1 * f1) >> 8)) >> 17;
    accumulator[row1] += static_cast<int32_t>((256 - (previous + last)) * weight);
    accumulator[row1 + 1] += static_cast<int32_t>(last * weight);
}

WaveformShapeLodSampler::WaveformShapeLodSampler(const WaveformShape& shape, double shapeStartTime,
                                                 const AudioFileBeats& beats, double beatScale,
                                                 AudioFileBeats::ExtrapolateMethod method)
    : m_shape(shape),
      m_shapeStartTime(shapeStartTime),
      m_beats(beats),
      m_beatScale(beatScale),
      m_method(method) {}

double WaveformShapeLodSampler::TimeOf(double position) const {
    return m_beats.GetTimeAtNormalizedBeatPosition(position, m_beatScale, m_method) -
           m_shapeStartTime;
}

// Chooses the detail level and replaces the beat warp by a straight line over a short window, so
// that the warp is not evaluated for each sample. The shape must have at least one level.
void WaveformShapeLodSampler::UpdateCacheInternal(double a0, double a1, double b1) {
    const double rate = m_shape.sampleRate();
    const auto& levels = m_shape.levels();
    const double d1 = (TimeOf(a1) - TimeOf(a0)) * rate;
    const double d2 = (TimeOf(b1) - TimeOf(a1)) * rate;
    const double span = std::max(0.001, std::min(d1, d2));
    // Picks the level at which the shorter of footprint and shift spans about 3 to 6 entries. A
    // span of 50 gives floor(5.64 - 1.6) = 4, where an entry stands for 16 finest ones.
    m_level = static_cast<int>(
        TruncClamp(std::floor(std::log2(span) - 1.6), 0, static_cast<int64_t>(levels.size()) - 1));
    m_windowStart = a0;
    m_windowEnd = std::max(a0 + m_windowLength, b1);
    const double perSample = rate / std::ldexp(1.0, m_level);
    const double s0 = TimeOf(m_windowStart) * perSample;
    const double s1 = TimeOf(m_windowEnd) * perSample;
    m_scale = (s1 - s0) / (m_windowEnd - m_windowStart);
    m_offset = s0 - m_windowStart * m_scale;
    const double pairs0 = static_cast<double>(levels.front().size());
    const double count = static_cast<double>(levels[static_cast<size_t>(m_level)].size());
    const double duration = pairs0 / rate;
    m_validStart = 0.0;
    m_validEnd = duration * perSample;
    // Range checks are needed only near or beyond the shape's ends. The negated comparisons make
    // NaN count as bounded.
    m_bounded = !(std::round(s0) >= 3.0) || !(std::round(s1) < count - 3.0) ||
                TimeOf(m_windowStart) < 0.0 || TimeOf(m_windowEnd) > duration;
    m_linear = d1 < m_linearThreshold;
}

bool WaveformShapeLodSampler::GetMinMaxInternal(double x0, double x1, int* minimum,
                                                int* maximum) const {
    const auto& level = m_shape.levels()[static_cast<size_t>(m_level)];
    const int64_t count = static_cast<int64_t>(level.size());
    if (count == 0) return false;
    // Entry i is centred on i + 0.5, hence the - 0.5. Mapped ends of 10.2 and 13.4 give the
    // half-open run 10 to 13, that is entries 10, 11 and 12.
    int64_t i0 = RoundAway(m_scale * x0 + m_offset - 0.5);
    int64_t i1 = RoundAway(m_scale * x1 + m_offset - 0.5);
    if (m_bounded) {
        i0 = std::max<int64_t>(i0, 0);
        i1 = std::max(i1, i0 + 1);
        const double middle = (i0 + i1) / 2.0;
        if (middle < m_validStart || middle > m_validEnd || i1 > count) return false;
    }
    if (!m_linear) {
        // Indices are held inside the level whatever the window says.
        const int64_t from = std::clamp<int64_t>(i0, 0, count - 1);
        // Keeps at least one entry in the run, however narrow the footprint.
        const int64_t to = std::clamp<int64_t>(std::max(i1, from + 1), from + 1, count);
        int low = level[static_cast<size_t>(from)].first;
        int high = level[static_cast<size_t>(from)].second;
        for (int64_t i = from + 1; i < to; ++i) {
            low = std::min<int>(low, level[static_cast<size_t>(i)].first);
            high = std::max<int>(high, level[static_cast<size_t>(i)].second);
        }
        *minimum = low;
        *maximum = high;
        return true;
    }
    // For short footprints, interpolates between the two entries around the midpoint, which avoids
    // steps between columns. For m = 7.3, j is 7 and u is 0.3.
    const double m = m_offset + (x0 + x1) / 2.0 * m_scale - 0.5;
    const int64_t j = RoundAway(m - 0.5);
    const double u = m - static_cast<double>(j);
    const auto& a = level[static_cast<size_t>(std::clamp<int64_t>(j, 0, count - 1))];
    const auto& b = level[static_cast<size_t>(std::clamp<int64_t>(j + 1, 0, count - 1))];
    *minimum = static_cast<int>(RoundAway(a.first + (b.first - a.first) * u));
    *maximum = static_cast<int>(RoundAway(a.second + (b.second - a.second) * u));
    return true;
}

// Expects a0 to be the lowest and b1 the highest position, as only these are tested against the
// window. A new window starts at a0, so rising positions reuse it. If either footprint fails, all
// outputs are 0; null outputs are skipped.
bool WaveformShapeLodSampler::GetMinMax(double a0, double a1, double b0, double b1, int* minA,
                                        int* maxA, int* minB, int* maxB) {
    if (a0 < m_windowStart || b1 > m_windowEnd) UpdateCacheInternal(a0, a1, b1);
    int values[4] = {0, 0, 0, 0};
    const bool ok = GetMinMaxInternal(a0, a1, &values[0], &values[1]) &&
                    GetMinMaxInternal(b0, b1, &values[2], &values[3]);
    int* outputs[4] = {minA, maxA, minB, maxB};
    for (int i = 0; i < 4; ++i)
        if (outputs[i]) *outputs[i] = ok ? values[i] : 0;
    return ok;
}

void WaveformShapeMaskRenderer::Initialize(const WaveformShape& shape, double shapeStartTime,
                                           const AudioFileBeats& beats, double beatScale,
                                           AudioFileBeats::ExtrapolateMethod method, double p0,
                                           double p1, double amplitudeScale, double offset,
                                           int columns, int height) {
    height = std::max(0, height);
    if (height != m_height || m_accumulator.empty()) {
        // The spare entries take CalcArea's write one past the last row.
        m_accumulator.assign(static_cast<size_t>(height) + 6, 0);
        m_range = {0, 0};
    }
    m_height = height;
    m_columns = columns;
    m_p0 = p0;
    m_p1 = p1;
    m_amplitudeScale = amplitudeScale;
    m_offset = offset;
    m_column = 0;
    m_sampler =
        std::make_unique<WaveformShapeLodSampler>(shape, shapeStartTime, beats, beatScale, method);
    // Seventeen columns per window: the warp is treated as straight over that length.
    if (columns > 0) m_sampler->SetWindowLength((p1 - p0) / columns * 17.0);
    m_sampler->SetLinearThreshold(m_linearThreshold);
}

void WaveformShapeMaskRenderer::RenderNextColumn() {
    std::fill(m_accumulator.begin(), m_accumulator.end(), 0);
    const int h = m_height;
    const int samples = std::max(1, samplesPerColumn);
    const int64_t k = -TruncClamp(h * m_amplitudeScale * 64.0, -kFar, kFar);
    const int64_t off = RoundAway(m_offset * 256.0);
    const double span = m_p1 - m_p0;
    const double columns = m_columns > 0 ? m_columns : 1;
    const double widthA = footprintWidth * span / columns;
    const double shiftB = footprintShift * span / columns;
    const double step = span * (1.0 + spread) / (samples * columns);
    // Shifts the samples back so that their joint extent is roughly centred on the column. Two
    // samples with width and shift 1 give 0.8125, so column 5 starts sampling at 4.1875.
    const double delta =
        ((samples - 1) * 1.25 / samples + footprintWidth + footprintShift) * 0.5 - 0.5;
    double x = ((m_column - delta) / columns) * span + m_p0;
    ++m_column;

    int64_t top = kFar;
    int64_t bottom = 0;
    for (int s = 0; s < samples && m_sampler && h > 0; ++s) {
        int minA, maxA, minB, maxB;
        if (!m_sampler->GetMinMax(x, x + widthA, x + shiftB, x + shiftB + widthA, &minA, &maxA,
                                  &minB, &maxB))
            continue;
        // The offset parts the edges around the centre, so silence still draws a band: height 45
        // with offset 1.5 gives 5376 and 6144, rows 21 to 24.
        const int64_t upperBase = int64_t{h} * 128 - off;
        const int64_t lowerBase = int64_t{h} * 128 + off;
        int32_t u0 = EdgeY(maxA, k, upperBase), u1 = EdgeY(maxB, k, upperBase);
        // CalcArea needs ordered ends; coverage is the same for a rising and a falling edge.
        if (u0 > u1) std::swap(u0, u1);
        CalcArea(m_accumulator.data(), h, u0, u1, u0 >> 8, u1 >> 8, 1);
        int32_t l0 = EdgeY(minA, k, lowerBase), l1 = EdgeY(minB, k, lowerBase);
        if (l0 > l1) std::swap(l0, l1);
        CalcArea(m_accumulator.data(), h, l0, l1, l0 >> 8, l1 >> 8, -1);
        if (l1 > u0) {
            top = std::min<int64_t>(top, u0);
            bottom = std::max<int64_t>(bottom, l1);
        }
        x += step;
    }
    const int start = static_cast<int>(
        std::clamp<int64_t>(std::min<int64_t>(top >> 8, (bottom + 255) >> 8), 0, h));
    const int end = static_cast<int>(std::min<int64_t>((bottom + 255) >> 8, h));
    int32_t sum = 0;
    // Entries from the range end on keep raw differences, so readers must stay within the range.
    // Full coverage of 256 is clamped to 255.
    for (int r = 0; r < std::max(start, end); ++r) {
        sum += m_accumulator[static_cast<size_t>(r)];
        m_accumulator[static_cast<size_t>(r)] = r >= start ? std::clamp(sum / samples, 0, 255) : 0;
    }
    m_range = {start, std::max(start, end)};
}

void HarmovexiaBeatMaskRenderer::Initialize(Pairs pairs, int, double heightScale, double centreLift,
                                            int columns, int height) {
    height = std::max(0, height);
    if (height != m_height || m_accumulator.empty()) {
        m_accumulator.assign(static_cast<size_t>(height) + 6, 0);
        m_range = {0, 0};
    }
    m_pairs = std::move(pairs);
    m_heightScale = heightScale;
    m_centreLift = centreLift;
    m_columns = columns;
    m_height = height;
    m_column = 0;
}

void HarmovexiaBeatMaskRenderer::RenderNextColumn() {
    std::fill(m_accumulator.begin(), m_accumulator.end(), 0);
    const int h = m_height;
    const int c = m_column++;
    const int half = (h + 1) / 2;
    int64_t firstRow = int64_t{1} << 22;
    int64_t lastRow = 0;
    // A column without a pair keeps the initial row bounds, which give the empty range {0, 0}.
    if (c >= 0 && c < static_cast<int>(m_pairs.size()) && h > 0) {
        const int64_t k = -TruncClamp(h * m_heightScale * 64.0, -kFar, kFar);
        const int64_t base = int64_t{h} * 128 - RoundAway(m_centreLift * 256.0);
        int32_t top = EdgeY(m_pairs[static_cast<size_t>(c)].first, k, base);
        int32_t bottom = EdgeY(m_pairs[static_cast<size_t>(c)].second, k, base);
        if (top > bottom) std::swap(top, bottom);
        // Only the upper edge is accumulated, and only down to the middle row; the mirroring below
        // supplies the lower half.
        CalcArea(m_accumulator.data(), half, top, bottom, top >> 8, bottom >> 8, 1);
        firstRow = std::min<int64_t>(top, kFar) >> 8;
        // Mirror image of the top edge, rounded up: height 100 with top at row 10 gives 90.
        lastRow = ((int64_t{h} * 256 + 255) - top) >> 8;
    }
    const int start = static_cast<int>(std::clamp<int64_t>(std::min(lastRow, firstRow), 0, h));
    const int end = static_cast<int>(std::clamp<int64_t>(lastRow, 0, h));
    int32_t sum = 0;
    for (int r = 0; r < end; ++r) {
        sum += m_accumulator[static_cast<size_t>(r)];
        m_accumulator[static_cast<size_t>(r)] = r >= start ? std::clamp(sum, 0, 255) : 0;
    }
    // Must follow the running sum, since it copies finished values. For an odd height the middle
    // row copies itself.
    for (int r = h / 2; r < end; ++r)
        m_accumulator[static_cast<size_t>(r)] = m_accumulator[static_cast<size_t>(h - 1 - r)];
    m_range = {start, std::max(start, end)};
}

}  // namespace HVX::tarvon
