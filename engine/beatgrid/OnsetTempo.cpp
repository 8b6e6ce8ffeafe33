/*
 * Turns the onset curve of a waveform record into one tempo by autocorrelation and comb scoring.
 * EstimateOnsetTempo runs the steps in a fixed order: double the curve's rate, reduce it to peaks,
 * smooth twice, pick one window, and build a table of kLagCount autocorrelation values. Candidate
 * periods are then scored against that table, the scores are levelled against their neighbours,
 * and the winning peak is refined by ever smaller steps. The helpers keep no state; data passes
 * between them through arguments and results.
 */
#include "OnsetTempo.h"

#include <algorithm>
#include <cmath>

#include "LagProducts.h"

namespace HVX::tarvon {

namespace {

constexpr int kLagCount = 4096;
// The number of periods the scoring loop visits: (0.76923 - 0.31088) / 0.001 = 458.35, so indices
// 0 to 458.
constexpr int kCandidateCount = 459;
constexpr double kShortestPeriod = 0.31088082901554404;  // 60 / 193
constexpr double kLongestPeriod = 0.7692307692307693;    // 60 / 78
constexpr double kPeriodStep = 0.001;
constexpr double kLn128 = 4.852030263919617;
constexpr double kLn2 = 0.6931471805599453;
// With a hop of 1024 the curve advances 512 samples per step, so a window is 1396736 / 512 = 2728
// steps, 31.7 s at 44100 Hz.
constexpr int kWindowSamples = 0x155000;

double CatmullRom(double pm1, double p0, double p1, double p2, double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    return p0 * (1.0 - 2.5 * t2 + 1.5 * t3) + p1 * (0.5 * t + 2.0 * t2 - 1.5 * t3) +
           pm1 * (-0.5 * t + t2 - 0.5 * t3) + p2 * (-0.5 * t2 + 0.5 * t3);
}

// The midpoint weights are those CatmullRom gives at t = 0.5. They add up to 1, so a constant
// curve stays constant; indices past either end repeat the edge value.
AlignedVector<double> UpsampleTwice(const std::vector<float>& onset) {
    const int64_t n = static_cast<int64_t>(onset.size());
    auto at = [&](int64_t i) {
        return static_cast<double>(onset[std::clamp<int64_t>(i, 0, n - 1)]);
    };
    AlignedVector<double> up(2 * n);
    for (int64_t i = 0; i < n; ++i) {
        up[2 * i] = at(i);
        up[2 * i + 1] = 0.5625 * (at(i) + at(i + 1)) - 0.0625 * (at(i - 1) + at(i + 2));
    }
    return up;
}

// Each rising peak of three samples is fitted with a parabola and its height shared between
// the two samples around its vertex.
AlignedVector<double> PlacePeaks(const AlignedVector<double>& up) {
    AlignedVector<double> peaks(up.size(), 0.0);
    for (size_t c = 0; c + 2 < up.size(); ++c) {
        const double a = up[c];
        const double b = up[c + 1];
        const double d = up[c + 2];
        const double den = 4.0 * b - 2.0 * a - 2.0 * d;
        // A flat top counts once, on its rising side, because b must exceed a but may equal d.
        // This also keeps x between -0.5 and 0.5. For 1, 3, 2: den = 6, x = 1/6 and v = 3.04, of
        // which 5/6 goes to the middle sample and 1/6 to the right one.
        if (!(b > a && d > 0.0 && b >= d && a > 0.0 && den > 0.0)) continue;
        const double x = (d - a) / den;
        const double v = b + (d - a) / 2.0 * x + ((a + d) / 2.0 - b) * x * x;
        if (x < 0.0) {
            peaks[c] += v * -x;
            peaks[c + 1] += v * (1.0 + x);
        } else {
            peaks[c + 1] += v * (1.0 - x);
            peaks[c + 2] += v * x;
        }
    }
    return peaks;
}

// The two vectors must be distinct, since out is cleared before in is read.
void SmoothThree(const AlignedVector<double>& in, AlignedVector<double>& out) {
    const size_t n = in.size();
    out.assign(n, 0.0);
    for (size_t k = 0; k + 2 < n; ++k) out[k + 1] = (in[k] + in[k + 1] + in[k + 2]) / 3.0;
    if (n > 0) {
        out[0] = 0.0;
        out[n - 1] = 0.0;
    }
}

// Picks the window whose squared autocorrelation values add up to the most; the earliest wins a
// tie. The divisor is the full window even for a shorter last piece, so a short tail gains nothing
// from its length.
int64_t ChooseWindow(const AlignedVector<float>& curve, int64_t window, int64_t rate) {
    const int64_t total = static_cast<int64_t>(curve.size());
    const int64_t windows = (window + total - 1) / rate;
    int64_t best = 0;
    double bestTotal = 0.0;
    for (int64_t j = 0; j < windows; ++j) {
        const int64_t start = j * window;
        const int64_t length = std::min(window, total - start);
        if (length <= 0) break;
        double sum = 0.0;
        double products[kLagBlock];
        for (int64_t lag = 0; lag < kLagCount; ++lag) {
            if (lag % kLagBlock == 0) LagProducts(curve, start, length, lag, products);
            // Clamped first, because the root of a negative product would be NaN and spoil the
            // whole sum.
            double value = std::sqrt(std::max(0.0, products[lag % kLagBlock]));
            if (window > 0) value /= static_cast<double>(window);
            value *= 50.0;
            sum += value * value;
        }
        if (j == 0 || sum > bestTotal) {
            best = start;
            bestTotal = sum;
        }
    }
    return best;
}

// Each sum is multiplied by its own spacing, so combs with fewer teeth stay comparable. The comb
// weights add up to 0.1, so a flat autocorrelation nearly cancels and only a periodic one scores
// high.
float CandidateScore(const AlignedVector<float>& ac, double period, double frameRate) {
    const double tempo = 60.0 / period;
    const double q = period * frameRate;
    double sums[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // every, 2nd, 3rd, 4th, 8th multiple
    for (int b = 0; b * q < kLagCount; ++b) {
        const double r = ReadAutoCorrelation(ac, b * q);
        sums[0] += r;
        if (b % 2 == 0) sums[1] += r;
        if (b % 3 == 0) sums[2] += r;
        if (b % 4 == 0) sums[3] += r;
        if (b % 8 == 0) sums[4] += r;
    }
    const double s1 = sums[0] * q / 3000.0;
    const double s2 = sums[1] * (q / 2.0) / 3000.0;
    const double s3 = sums[2] * (q / 3.0) / 3000.0;
    const double s4 = sums[3] * (q / 4.0) / 3000.0;
    const double s8 = sums[4] * (q / 8.0) / 3000.0;
    const double comb = s1 + 1.4 * s2 + 2.5 * s4 - 1.3 * s3 - 3.5 * s8;
    const double octaves = (std::log(tempo) - kLn128) / kLn2;
    // The weight is 1 at 128 BPM and falls with the squared distance in octaves: about 0.84 at 193
    // BPM and 0.78 at 78 BPM.
    const double weight = std::exp2(-0.7 * octaves * octaves);
    return static_cast<float>(weight * comb);
}

// Scores relative to their neighbourhood of +-32 candidates; only candidates near a score that
// stands above its neighbourhood keep a value.
AlignedVector<float> NormalizeScores(const AlignedVector<float>& score) {
    const int count = static_cast<int>(score.size());
    AlignedVector<float> flag(count);
    AlignedVector<double> adjusted(count);
    AlignedVector<float> sorted;
    for (int k = 0; k < count; ++k) {
        sorted.assign(score.begin() + std::max(0, k - 32), score.begin() + std::min(k + 33, count));
        std::sort(sorted.begin(), sorted.end());
        const double q40 = LookupValue(sorted, 0.4);
        const double q45 = LookupValue(sorted, 0.45);
        // The threshold is 0.6 of the 40 % quantile. Among equal scores of 10 it is 6, so all are
        // flagged and each keeps 10 - 5 = 5.
        flag[k] = score[k] >= q40 * 1.2 * 0.5 ? 1.0f : 0.0f;
        adjusted[k] = std::max(0.0, score[k] - 0.5 * q45);
    }
    AlignedVector<float> magnitude(count);
    for (int k = 0; k < count; ++k) {
        float nearFlag = 0.0f;
        for (int j = std::max(0, k - 2); j < std::min(k + 3, count); ++j) {
            nearFlag = std::max(nearFlag, flag[j]);
        }
        magnitude[k] = static_cast<float>(std::fabs(adjusted[k] * nearFlag));
    }
    return magnitude;
}

// The strongest local maximum (plateaus allowed) among candidates 2 to count - 3; -1 if none.
int FindPeak(const AlignedVector<float>& magnitude) {
    const int count = static_cast<int>(magnitude.size());
    int best = -1;
    float bestValue = 0.0f;
    for (int k = 2; k <= count - 3; ++k) {
        const float v = magnitude[k];
        if (!(v > bestValue)) continue;
        int right = k + 1;
        while (right < count && magnitude[right] == v) ++right;
        if (right < count && magnitude[right] > v) continue;
        int left = k - 1;
        while (left >= 0 && magnitude[left] == v) --left;
        if (left >= 0 && magnitude[left] > v) continue;
        best = k;
        bestValue = v;
    }
    return best;
}

double CombSum(const AlignedVector<float>& ac, double q, int terms) {
    double sum = 0.0;
    for (int m = 0; m < terms; ++m) sum += ReadAutoCorrelation(ac, m * q);
    return sum;
}

// Leaves room for the interpolation's extra points: q = 40 gives 102 - 1 = 101 terms, the last at
// lag 4000. A zero or NaN q gives 0.
int CombTerms(double q) {
    const double terms = std::floor((kLagCount - 3) / q) - 1.0;
    return terms > 0.0 && terms < kLagCount ? static_cast<int>(terms) : 0;
}

double PeriodAt(double x) { return x * kPeriodStep + kShortestPeriod; }

}  // namespace

double ReadAutoCorrelation(const AlignedVector<float>& ac, double lag) {
    const double size = static_cast<double>(ac.size());
    const double floorLag = std::floor(lag);
    // Lags down to -1 are accepted, where std::abs mirrors the indices: -0.5 reads entries 2, 1,
    // 0, 1, the same as 0.5 in reverse. A NaN lag fails the first test.
    if (!(floorLag >= -1.0) || ac.size() < 4 || !(floorLag + 2.0 < size)) return 0.0;
    const int i = static_cast<int>(floorLag);
    const double t = lag - floorLag;
    return CatmullRom(ac[std::abs(i - 1)], ac[std::abs(i)], ac[i + 1], ac[i + 2], t);
}

double EstimateOnsetTempo(const WaveformFeatures& data) {
    const std::vector<float>& onset = data.arrays[1].values;
    if (onset.empty()) return -1.0;
    const double rateValue = std::trunc(data.sampleRate);
    const int64_t halfHop = data.hopSize / 2;
    if (!(rateValue >= 1.0 && rateValue < 1e9) || halfHop <= 0) return 0.0;
    const int64_t rate = static_cast<int64_t>(rateValue);
    const double frameRate = static_cast<double>(rate) / static_cast<double>(halfHop);
    const int64_t window = kWindowSamples / halfHop;

    AlignedVector<double> peaks = PlacePeaks(UpsampleTwice(onset));
    AlignedVector<double> smoothed;
    SmoothThree(peaks, smoothed);
    // The second pass writes back into peaks; together the passes weight five neighbours 1, 2, 3,
    // 2, 1 over 9.
    SmoothThree(smoothed, peaks);
    AlignedVector<float> curve(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        curve[i] = std::max(0.0f, static_cast<float>(peaks[i]));

    const int64_t start = ChooseWindow(curve, window, rate);
    const int64_t length = std::min(window, static_cast<int64_t>(curve.size()) - start);
    AlignedVector<float> ac(kLagCount, 0.0f);
    if (length > 0) {
        double products[kLagBlock];
        for (int64_t lag = 0; lag < kLagCount; ++lag) {
            if (lag % kLagBlock == 0) LagProducts(curve, start, length, lag, products);
            const double sum = std::max(0.0, products[lag % kLagBlock]);
            ac[lag] = static_cast<float>(std::sqrt(sum / static_cast<double>(length)) * 50.0);
        }
    }

    AlignedVector<float> score;
    score.reserve(kCandidateCount);
    for (double period = kShortestPeriod; period < kLongestPeriod; period += kPeriodStep) {
        score.push_back(CandidateScore(ac, period, frameRate));
    }
    // FindPeak searches indices 2 to count - 3, a range that is empty below five scores.
    if (score.size() < 5) return 0.0;
    const int peak = FindPeak(NormalizeScores(score));
    if (peak < 0) return 0.0;

    double x = peak;
    double delta = 1.0;
    // Each step compares combs at x - delta and x + delta, then moves half of delta towards the
    // stronger one. The moves 1/2, 1/4, 1/8 and so on stay below one candidate step in total. Both
    // combs use the same number of terms, since otherwise the longer sum would have an advantage.
    for (int step = 0; step < 24; ++step) {
        const double qLow = PeriodAt(x - delta) * frameRate;
        const double qHigh = PeriodAt(x + delta) * frameRate;
        const int terms = std::max({0, CombTerms(qLow), CombTerms(qHigh)});
        const double sumLow = CombSum(ac, qLow, terms);
        const double sumHigh = CombSum(ac, qHigh, terms);
        delta /= 2.0;
        x += std::fabs(sumLow) < std::fabs(sumHigh) ? delta : -delta;
    }
    return 60.0 / PeriodAt(x);
}

double EstimateOnsetTempo(const WaveformData& data) {
    return EstimateOnsetTempo(ReadWaveformFeatures(data));
}

}  // namespace HVX::tarvon
