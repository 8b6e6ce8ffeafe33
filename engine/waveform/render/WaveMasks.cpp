/*
 * Turns a column's span of feature values into one coverage byte per row. Both mask functions take
 * the maximum over a left and a right half window; the larger gives the outer half-height, the
 * smaller the inner one. FillMask scales both to 1/256 pixel, mirrors them about the centre and
 * lets CalcArea write the top and bottom edges as increments into a buffer. A running sum over the
 * buffer yields the coverage: rising between outer and inner top, full in the core, falling below
 * it.
 */
#include "WaveMasks.h"

#include <algorithm>
#include <cmath>

#include "engine/waveform/render/FeaturePostProcessing.h"

namespace HVX::tarvon::wavemask {

namespace {

constexpr int64_t kFar = int64_t{1} << 30;
constexpr double kAmplitude = 69.71914893617021;
constexpr double kNone = -99999.0;

int32_t Clamp30(int64_t value) { return static_cast<int32_t>(std::clamp(value, -kFar, kFar)); }

// Maximum of values[i] for i in [from, to), indices outside the vector ignored.
double WindowMaximum(const std::vector<int16_t>& values, double from, double to) {
    const int64_t n = static_cast<int64_t>(values.size());
    const int64_t i0 = std::max<int64_t>(0, TruncClamp(from, -1, n));
    const int64_t i1 = std::min<int64_t>(n, TruncClamp(to, -1, n));
    double most = kNone;
    for (int64_t i = i0; i < i1; ++i)
        most = std::max(most, static_cast<double>(values[static_cast<size_t>(i)]));
    return most;
}

bool OutsideValues(const std::vector<int16_t>& values, double a, double b) {
    // The negated comparisons make a NaN in a or b count as outside too. With a double size, n - 3
    // goes negative for short vectors instead of wrapping.
    const double n = static_cast<double>(values.size());
    return !(a >= 2.0) || !(b < n - 3.0) || !(a < b);
}

// Steps 4 to 7 shared by both mask forms: the band between the outer (high) and inner (low)
// half-heights.
void FillMask(const WaveformRenderArgs& args, double low, double high, std::vector<uint8_t>& mask,
              double height) {
    const int n = static_cast<int>(mask.size());
    // n | 1 is odd, so the centre falls in the middle of a row: 100 rows give 101 * 128 = 12928,
    // or row 50.5.
    const int64_t centre = int64_t{n | 1} * 128;
    const int64_t k = TruncClamp(height * args.verticalScale * kAmplitude, -kFar, kFar);
    const int64_t lo = TruncClamp(low, -32768, 32767);
    const int64_t hi = TruncClamp(high, -32768, 32767);
    int64_t outerTop = centre + ((-hi * k) >> 12);
    const int64_t innerTop = centre + ((-lo * k) >> 12);
    const int64_t innerBottom = centre + ((lo * k) >> 12);
    int64_t outerBottom = centre + ((hi * k) >> 12);
    // CalcArea needs y0 <= y1, but a scaled-down negative low can exceed high and a negative
    // height swaps the edges, so the outer edges are moved at least to the inner ones.
    outerTop = std::min(outerTop, innerTop);
    outerBottom = std::max(outerBottom, innerBottom);

    // The extra entry takes CalcArea's write to p1 + 1, which is n for an edge ending in the last
    // row.
    std::vector<int32_t> buffer(static_cast<size_t>(n) + 1, 0);
    const int32_t y0 = Clamp30(outerTop), y1 = Clamp30(innerTop);
    const int32_t y2 = Clamp30(innerBottom), y3 = Clamp30(outerBottom);
    CalcArea(buffer.data(), n, y0, y1, y0 >> 8, y1 >> 8, 1);
    CalcArea(buffer.data(), n, y2, y3, y2 >> 8, y3 >> 8, -1);

    int64_t from = std::min<int64_t>(outerTop, kFar - 1) >> 8;
    if (from < 0) from = 0;
    int64_t to = (std::max<int64_t>(outerBottom, -kFar + 1) + 255) >> 8;
    if (to < 0) to = 0;
    to = std::min<int64_t>(to, n);
    from = std::min(from, to);
    std::fill(mask.begin(), mask.end(), 0);
    int64_t sum = 0;
    for (int64_t r = from; r < to; ++r) {
        sum += buffer[static_cast<size_t>(r)];
        mask[static_cast<size_t>(r)] =
            static_cast<uint8_t>(std::min<int64_t>(255, std::clamp<int64_t>(sum, 0, 256)));
    }
}

}  // namespace

void CalcArea(int32_t* buffer, int n, int32_t y0, int32_t y1, int32_t p0, int32_t p1, int sign) {
    if (p0 >= n) return;
    if (p1 < 0) {
        buffer[0] += 255 * sign;
        return;
    }
    const int64_t f0 = y0 & 255;
    const int64_t f1 = y1 & 255;
    if (p0 == p1) {
        // The edge stays within one row, which takes c; the next row takes the rest. f0 = 64 and
        // f1 = 192 give 128 and 127. Both 0 give 256 and -1, which is why FillMask caps the sum at
        // 255.
        const int64_t c = (512 - f0 - f1) / 2;
        buffer[p0] += static_cast<int32_t>(c * sign);
        buffer[p0 + 1] += static_cast<int32_t>((255 - c) * sign);
        return;
    }
    // Coverage gained per 1/256 pixel, in 16.16 form. For y0 = 0 and y1 = 512 it is 32768, and
    // rows 0 to 2 receive 63, 129 and 63, together 255.
    const int64_t g = y1 > y0 ? (int64_t{1} << 24) / (int64_t{y1} - y0) : 0;
    int64_t previous = 0;
    int64_t r = 0;
    if (p0 >= 0) {
        previous = ((((255 - f0) * (255 - f0)) >> 8) * g) >> 17;
        buffer[p0] += static_cast<int32_t>(previous * sign);
        r = int64_t{p0} + 1;
    }
    for (; r < std::min(p1, n); ++r) {
        // The total due at the centre of row r; the row gets the difference from the previous
        // total. If the edge starts above the image, previous is 0 and row 0 also takes everything
        // gained above it.
        const int64_t v = ((r * 256 - y0 + 128) * g) >> 16;
        buffer[r] += static_cast<int32_t>((v - previous) * sign);
        previous = v;
    }
    if (p1 < n) {
        const int64_t tail = (((f1 * f1) >> 8) * g) >> 17;
        buffer[p1] += static_cast<int32_t>((255 - previous - tail) * sign);
        buffer[p1 + 1] += static_cast<int32_t>(tail * sign);
    }
}

void CalculateWaveMask(const WaveformRenderArgs& args, const std::vector<int16_t>& values, double a,
                       double b, std::vector<uint8_t>& mask, int feature, double height) {
    if (OutsideValues(values, a, b)) {
        std::fill(mask.begin(), mask.end(), 0);
        return;
    }
    const double w = (b - a) / 2.0;
    // b - w and a + w are both the midpoint, so the two windows share the value there.
    const double d = WindowMaximum(values, std::floor(a - w), std::floor(b - w) + 1.0);
    const double e = WindowMaximum(values, std::floor(a + w), std::floor(b + w) + 1.0);
    double low = std::min(d, e);
    const double high = std::max(d, e);
    if (!args.monochrome) {
        if (feature == 3) low = std::trunc(low * 0.1);
        if (feature == 2) low = std::trunc(low * 0.97);
    }
    FillMask(args, low, high, mask, height);
}

void CalculateWaveMaskNormal(const WaveformRenderArgs& args, const std::vector<int16_t>& values,
                             double a, double b, std::vector<uint8_t>& mask, double height,
                             int offset) {
    if (OutsideValues(values, a, b)) {
        std::fill(mask.begin(), mask.end(), 0);
        return;
    }
    const double w = (b - a) / 2.0;
    // This window can be empty: a = 10.2 and b = 10.4 give 11 to 11. The kNone it then returns
    // loses against the interpolated ends below.
    const double d = WindowMaximum(values, std::floor(a - w + 1.0), std::floor(b - w + 1.0));
    const double e = WindowMaximum(values, std::floor(a + w + 1.0), std::floor(b + w + 1.0));
    const double d2 =
        std::trunc(std::max({LinearLookup(values, a - w), LinearLookup(values, b - w), d})) +
        offset;
    const double e2 =
        std::trunc(std::max({LinearLookup(values, a + w), LinearLookup(values, b + w), e})) +
        offset;
    FillMask(args, std::min(d2, e2), std::max(d2, e2), mask, height);
}

double LinearLookup(const std::vector<int16_t>& values, double x) {
    if (values.empty()) return 0.0;
    if (values.size() == 1 || !(x > 0.0)) return values[0];
    const double last = static_cast<double>(values.size()) - 2.0;
    // Capped so that at + 1 exists; an x past the end follows the last slope. For values 10 and
    // 20, x = 3 gives 10 + 10 * 3 = 40.
    const double i = std::min(std::floor(x), last);
    const size_t at = static_cast<size_t>(i);
    return values[at] + (values[at + 1] - values[at]) * (x - i);
}

}  // namespace HVX::tarvon::wavemask
