/*
 * Counts a song in a plain histogram and in several gain-plus-limiter histograms at once, then
 * estimates the gain that brings it to a target loudness. Settings are stored here as well as
 * forwarded, because the limiter histograms may be built later and must match the plain one. The
 * prediction turns the histograms' volumes into a curve of loudness over gain, refines it with
 * Interpolate and searches it through GetRmsForGain.
 */
#include "VolumeHistogramMultipleLimiters.h"

#include <cmath>

namespace {

constexpr double kTopGain = 50.0;
constexpr int kInterpolations = 4;

}  // namespace

// A midpoint is half the straight average plus a quarter of each end's tangent carried to the
// middle. Points (0, -20), (3, -17), (6, -15) give slopes 1 and 5/6 on the first stretch, hence
// -18.4375 at gain 1.5. Gains must strictly increase, since their differences are divisors.
VolumeGainCurve Interpolate(const VolumeGainCurve& curve) {
    const size_t n = curve.size();
    VolumeGainCurve result;
    // An empty curve must leave here, as 2 * n - 1 would wrap around.
    if (n == 0) return result;
    result.reserve(2 * n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto [xa, ya] = curve[i];
        const auto [xb, yb] = curve[i + 1];
        const double h = xb - xa;
        const double s = (yb - ya) / h;
        // A missing neighbour is mirrored through the end point, so the tangent there takes the
        // stretch's own slope.
        const auto [xc, yc] = i > 0 ? curve[i - 1] : std::pair{2 * xa - xb, 2 * ya - yb};
        const auto [xd, yd] = i + 2 < n ? curve[i + 2] : std::pair{2 * xb - xa, 2 * yb - ya};
        const double sL = (ya - yc) / (xa - xc);
        const double sR = (yd - yb) / (xd - xb);
        const double ma = sL + (s - sL) * (xa - xc) / (xb - xc);
        const double mb = s + (sR - s) * h / (xd - xa);
        const double ym = (ya + yb) / 2.0;
        double y = ((ym + ya + h / 2.0 * ma) / 2.0 + (ym + yb - h / 2.0 * mb) / 2.0) / 2.0;
        // On a rising stretch the clamp stops the midpoint from overshooting either end.
        y = std::max(y, ya);
        y = std::min(y, yb);
        result.push_back(curve[i]);
        result.emplace_back((xa + xb) / 2.0, y);
    }
    result.push_back(curve.back());
    return result;
}

void VolumeHistogramMultipleLimiters::SetEnableLimiters(bool enable) {
    if (enable == m_limitersEnabled) return;
    m_limitersEnabled = enable;
    if (enable) {
        SetupLimiters();
    } else {
        m_limiters.clear();
    }
}

void VolumeHistogramMultipleLimiters::SetupLimiters() {
    if (!m_limiters.empty()) return;
    double gain = 0.0;
    do {
        // The gains become 3, 6, 9, 12, 15, 18, 21, 27 and then 50, because 33 jumps to the top.
        double next = gain + (gain < 20.0 ? 3.0 : 6.0);
        if (next >= 33.0) next = kTopGain;
        VolumeHistogram& limiter = m_limiters.emplace_back();
        limiter.SetGain(next);
        limiter.EnableLimiter(true);
        // A negative time means none was set, so the histogram keeps its own default.
        if (m_limiterReleaseTime >= 0.0) limiter.SetLimiterReleaseTime(m_limiterReleaseTime);
        limiter.SetSampleRate(m_sampleRate);
        limiter.SetSettings(m_settings);
        gain = next;
    } while (gain < kTopGain);
}

void VolumeHistogramMultipleLimiters::SetLimiterReleaseTime(double releaseTime) {
    m_limiterReleaseTime = releaseTime;
    for (VolumeHistogram& limiter : m_limiters) limiter.SetLimiterReleaseTime(releaseTime);
}

void VolumeHistogramMultipleLimiters::SetSampleRate(double sampleRate) {
    m_sampleRate = sampleRate;
    m_base.SetSampleRate(sampleRate);
    for (VolumeHistogram& limiter : m_limiters) limiter.SetSampleRate(sampleRate);
}

void VolumeHistogramMultipleLimiters::SetSettings(VolumeHistogramSettings& settings) {
    m_settings = settings;
    m_base.SetSettings(settings);
    for (VolumeHistogram& limiter : m_limiters) limiter.SetSettings(settings);
}

void VolumeHistogramMultipleLimiters::Reset() {
    m_base.Reset();
    for (VolumeHistogram& limiter : m_limiters) limiter.Reset();
}

void VolumeHistogramMultipleLimiters::AddHist(float a, float b) {
    m_base.AddHist(a, b);
    for (VolumeHistogram& limiter : m_limiters) limiter.AddHist(a, b);
}

double VolumeHistogramMultipleLimiters::GetRmsForGain(VolumeGainCurve& curve, double gainDb) {
    const size_t n = curve.size();
    if (n < 2) return 0.0;
    size_t i = 0;
    // A gain exactly on an inner point uses the stretch that starts there; from the last point on,
    // the final stretch is extended.
    if (!(curve[1].first > gainDb)) {
        i = n - 2;
        for (size_t j = 1; j + 1 < n; ++j) {
            if (curve[j + 1].first > gainDb) {
                i = j;
                break;
            }
        }
    }
    const auto [x0, y0] = curve[i];
    const auto [x1, y1] = curve[i + 1];
    return y0 + (y1 - y0) * (gainDb - x0) / (x1 - x0);
}

double VolumeHistogramMultipleLimiters::GetLimiterGainPrediction(double targetDb) const {
    if (m_limiters.empty()) return 0.0;
    const double unprocessed = m_base.GetVolume(0.0);
    // Turning down needs no limiter, so the plain difference is exact: -10 dB against a target of
    // -14 gives -4.
    if (unprocessed > targetDb) return targetDb - unprocessed;

    VolumeGainCurve curve{{0.0, unprocessed}};
    for (const VolumeHistogram& limiter : m_limiters) {
        curve.emplace_back(limiter.GetGain(), limiter.GetVolume(0.0));
    }
    for (int i = 0; i < kInterpolations; ++i) curve = Interpolate(curve);

    double best = 0.0;
    double bestError = 1e9;
    // The small margin lets the summed 0.1 steps still reach the top gain despite rounding. The
    // strict comparison keeps the lowest of equally good gains, so a flat curve gives 0.
    for (double gain = 0.0; gain <= kTopGain + 0.0001; gain += 0.1) {
        const double error = std::fabs(GetRmsForGain(curve, gain) - targetDb);
        if (error < bestError) {
            bestError = error;
            best = gain;
        }
    }
    const double coarse = best;
    // The fine pass keeps the coarse error as its bar, so it can only improve the result.
    for (double gain = coarse - 0.2; gain <= coarse + 0.2; gain += 0.001) {
        const double error = std::fabs(GetRmsForGain(curve, gain) - targetDb);
        if (error < bestError) {
            bestError = error;
            best = gain;
        }
    }
    return best;
}
