/*
 * Small numeric helpers that turn raw feature values into smooth curves for drawing. FilterTaps
 * builds a kernel that ApplyTaps lays over a vector; SmoothValues uses one kernel for a whole
 * vector, while FilterValue builds one per call so that SmoothMelody can change the width from
 * index to index. RoundMelody takes the upper envelope of flattened caps and runs both before and
 * after that adaptive filter. The functions keep no state between calls and return new vectors.
 */
#include "FeaturePostProcessing.h"

#include <algorithm>
#include <cmath>

#include "engine/beatgrid/Hanning.h"

namespace HVX::tarvon {

namespace {

constexpr double kPi = 3.141592653589793;

// The symmetric windowed-sinc taps of FilterValue for one width: weights[R + k] for k = -R .. R.
std::vector<double> FilterTaps(double width) {
    // Widths below 2, and NaN, become 2, which gives a radius of 1 and three taps; a width of 32
    // gives 63 taps. The radius stays below c, so the window argument of each tap lies strictly
    // between 0 and 1.
    const double c = std::max(2.0, width);
    const int radius = static_cast<int>(std::ceil(c)) - 1;
    std::vector<double> weights(static_cast<size_t>(2 * radius + 1));
    for (int k = -radius; k <= radius; ++k) {
        const double a = 2.0 * kPi * k / c;
        // The centre tap would be 0 / 0, so tiny angles take the power series of sin(a) / a.
        const double sinc = std::fabs(a) <= 0.00001 ? 1.0 - a * a / 6.0 + std::pow(a, 4) / 120.0 -
                                                          std::pow(a, 6) / 5040.0
                                                    : std::sin(a) / a;
        weights[static_cast<size_t>(k + radius)] = sinc * Hanning(k / c * 0.5 + 0.5);
    }
    return weights;
}

double ApplyTaps(const std::vector<double>& x, int index, const std::vector<double>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    const int n = static_cast<int>(x.size());
    double weightSum = 0.0;
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        const double weight = weights[static_cast<size_t>(k + radius)];
        // Taps beyond either end still count in the divisor, so with a wide kernel a constant
        // input comes out near half its level at index 0.
        weightSum += weight;
        const int at = index + k;
        if (at >= 0 && at < n) sum += weight * x[static_cast<size_t>(at)];
    }
    return sum / weightSum;
}

}  // namespace

int64_t TruncClamp(double value, int64_t lowest, int64_t highest) {
    // The tests come before the cast because converting NaN or an out-of-range double to an
    // integer is undefined.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(lowest)) return lowest;
    if (value >= static_cast<double>(highest)) return highest;
    return static_cast<int64_t>(value);
}

double FilterValue(const std::vector<double>& x, int index, double width) {
    return ApplyTaps(x, index, FilterTaps(width));
}

std::vector<double> SmoothValues(const std::vector<double>& x, double width) {
    const std::vector<double> weights = FilterTaps(width);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = ApplyTaps(x, static_cast<int>(i), weights);
    return y;
}

// Each output is the highest cap that covers it. With radius 64 the reach is 26, so a value of 100
// gives 100 at its own position, 93 at 13 positions away and 0 beyond. Negative input counts as 0.
std::vector<double> RoundMelody(const std::vector<double>& x, int radius) {
    const int n = static_cast<int>(x.size());
    std::vector<double> y(x.size(), 0.0);
    const double reach = radius * 26.0 / 64.0;
    for (int j = 0; j < n; ++j) {
        for (int k = std::max(0, j - radius); k <= std::min(n - 1, j + radius); ++k) {
            // A radius of 0 has no cap at all: every value becomes 0.
            const double u = reach > 0.0 ? (k - j) / reach : NAN;
            const double g = 1.0 - 4.0 * u * u;
            const double v = std::max(
                0.0, (g >= 0.0 ? 0.93 + 0.07 * std::sqrt(g) : 0.0) * x[static_cast<size_t>(j)]);
            y[static_cast<size_t>(k)] = std::max(y[static_cast<size_t>(k)], v);
        }
    }
    return y;
}

std::vector<double> SmoothMelody(const std::vector<double>& x, double strength) {
    const std::vector<double> a =
        RoundMelody(x, static_cast<int>(TruncClamp(64.0 * strength, 0, 1 << 16)));
    const std::vector<double> b = SmoothValues(a, 32.0);
    const int n = static_cast<int>(x.size());
    auto busyness = [&](int j) {
        // Keeps j - 16 and j + 16 inside b, and rates the strips at both ends, and indices outside
        // them, as fully busy.
        if (j < 32 || j + 32 >= n) return 1.0;
        const double f = b[static_cast<size_t>(j)];
        const double g = b[static_cast<size_t>(j - 16)];
        const double h = b[static_cast<size_t>(j + 16)];
        const double mean = (f + g + h) / 3.0;
        if (mean <= 0.0) return 0.5;
        // Second difference relative to the mean: f = 300 with g = h = 240 gives 1.9 * 120 / 260,
        // about 0.88.
        return std::clamp(1.9 * std::fabs(2.0 * f - g - h) / mean, 0.0, 1.0);
    };
    std::vector<double> d(x.size());
    for (int i = 0; i < n; ++i) {
        // The busiest of nine probes within 16 of i decides, so the narrower filter already
        // applies on the way into a busy spot.
        double most = busyness(i - 16);
        for (int j = i - 12; j <= i + 16; j += 4) most = std::max(most, busyness(j));
        d[static_cast<size_t>(i)] = most;
    }
    const std::vector<double> c = SmoothValues(d, 32.0);
    std::vector<double> r(x.size());
    for (int i = 0; i < n; ++i) {
        // Busyness 1 gives width 32, 0.5 gives 80 and 0 gives 128. The filter reads a, not b; b
        // only steers the width.
        const double width = 128.0 - 96.0 * std::clamp(c[static_cast<size_t>(i)], 0.0, 1.0);
        r[static_cast<size_t>(i)] = FilterValue(a, i, width);
    }
    return RoundMelody(r, static_cast<int>(TruncClamp(32.0 * strength, 0, 1 << 16)));
}

std::vector<double> SmoothCueCurve(const std::vector<double>& x) {
    const std::vector<double> s = SmoothValues(x, 12.0);
    const int n = static_cast<int>(x.size());
    std::vector<double> m(x.size());
    for (int i = 0; i < n; ++i) {
        double least = s[static_cast<size_t>(i)];
        for (int k = std::max(0, i - 3); k <= std::min(n - 1, i + 3); ++k)
            least = std::min(least, s[static_cast<size_t>(k)]);
        // The argument is 0 at i = 32 and reaches 0.5, the middle of the window, at i = 64. The
        // fade-out mirrors this between n - 128 and n - 80.
        const double fadeIn = Hanning(std::min(1.0, (i - 32.0) / 32.0) / 2.0);
        const double fadeOut = Hanning(std::min(1.0, (n - i - 80.0) / 48.0) / 2.0);
        m[static_cast<size_t>(i)] = least * fadeIn * fadeOut;
    }
    return m;
}

std::vector<int16_t> Upsample(const std::vector<int16_t>& x, int factor) {
    if (factor <= 1) return x;
    const int n = static_cast<int>(x.size());
    std::vector<int16_t> y(static_cast<size_t>(factor) * x.size());
    auto at = [&](int i) {
        return static_cast<double>(x[static_cast<size_t>(std::clamp(i, 0, n - 1))]);
    };
    for (int i = 0; i < n; ++i) {
        const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        y[static_cast<size_t>(factor * i)] = x[static_cast<size_t>(i)];
        for (int k = 1; k < factor; ++k) {
            const double t = static_cast<double>(k) / factor;
            const double t2 = t * t, t3 = t2 * t;
            const double v = 0.5 * ((-t + 2.0 * t2 - t3) * p0 + (2.0 - 5.0 * t2 + 3.0 * t3) * p1 +
                                    (t + 4.0 * t2 - 3.0 * t3) * p2 + (-t2 + t3) * p3);
            // The cubic can overshoot: with factor 2 the neighbours 0, 100, 100, 0 give 112, and
            // 100, 0, 0, 100 give -12.5, which is cut to 0.
            y[static_cast<size_t>(factor * i + k)] = static_cast<int16_t>(TruncClamp(v, 0, 32767));
        }
    }
    return y;
}

}  // namespace HVX::tarvon
