// Band preparation and the song's tempo: the first half of EnergyFeatureExtractor::ProcessSpectrum.
#include <algorithm>
#include <array>
#include <cmath>

#include "EnergyFeatureExtractor.h"
#include "EnergySlidingPercentile.h"

namespace {

constexpr int kChunkFrames = 1396736;
constexpr int kLags = 1024;
constexpr int kSmoothingWidth = 14;
constexpr double kSmoothingFraction = 0.4;
constexpr double kSlowestPeriod = 60.0 / 71.0;
constexpr double kFastestPeriod = 60.0 / 193.0;
// The bounds and this step give 535 candidates, even in period but not in tempo: one step is about
// 0.24 bpm at 120 bpm and 0.62 at 193.
constexpr double kPeriodStep = 0.001;
constexpr int kMaskHalfWidth = 32;
constexpr int kRefinementSteps = 24;
constexpr double kNoPeakTempo = 128.0;

using Lags = std::array<double, kLags>;

// r[k] = Σ x[i] × x[i + k] for i below `length`, using only entries below `available`, each r[k]
// summed in order of i. Built per instruction set: the loop over lags runs in wider registers with
// the same arithmetic; four entries at a time while every lag is available, so that r[k] is read
// and written once for the four.
[[gnu::target_clones("avx512f", "avx2", "default")]] void Autocorrelate(const float* x, int length,
                                                                        int available, Lags& lags) {
    lags.fill(0.0);
    double* r = lags.data();
    int i = 0;
    // Entry i + 3 reads up to x[i + 3 + kLags - 1], hence the test on available. Entries past
    // length still serve as partners, so a chunk's products reach into the chunk after it.
    for (; i + 4 <= length && available - (i + 3) >= kLags; i += 4) {
        const double x0 = x[i];
        const double x1 = x[i + 1];
        const double x2 = x[i + 2];
        const double x3 = x[i + 3];
        const float* shifted = x + i;
        for (int k = 0; k < kLags; ++k) {
            r[k] = r[k] + x0 * shifted[k] + x1 * shifted[k + 1] + x2 * shifted[k + 2] +
                   x3 * shifted[k + 3];
        }
    }
    for (; i < length; ++i) {
        const double xi = x[i];
        const float* shifted = x + i;
        const int lags = std::min(kLags, available - i);
        for (int k = 0; k < lags; ++k) r[k] += xi * shifted[k];
    }
}

std::vector<double> TempoPeriods() {
    std::vector<double> periods;
    for (double p = kFastestPeriod; p < kSlowestPeriod; p += kPeriodStep) periods.push_back(p);
    return periods;
}

// Scores one candidate period for one band: reads the autocorrelation at the multiples of the
// period, and weighs the sum over all of them against the sums over every 2nd, 3rd, 4th and 8th.
double CombScore(const std::vector<float>& autocorrelation, double period, double sampleRate) {
    const double bpm = 60.0 / period;
    const double blocks = period * sampleRate / EnergyFeatureExtractor::kHopSize;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s8 = 0.0;
    // Counting j = 0, a period of 50 blocks has 21 multiples below 1024 and one of 100 blocks has
    // 11; the factor blocks below offsets this.
    for (int j = 0; j * blocks < kLags; ++j) {
        const double v = ReadAutoCorrelation(autocorrelation, j * blocks);
        s1 += v;
        if (j % 2 == 0) s2 += v;
        if (j % 3 == 0) s3 += v;
        if (j % 4 == 0) s4 += v;
        if (j % 8 == 0) s8 += v;
    }
    s1 *= blocks / 1 / 3000.0;
    s2 *= blocks / 2 / 3000.0;
    s3 *= blocks / 3 / 3000.0;
    s4 *= blocks / 4 / 3000.0;
    s8 *= blocks / 8 / 3000.0;
    // The prior favours tempos near 128: it is 1 there and 2^-0.175, about 0.89, half an octave
    // away.
    const double octaves = std::log2(bpm / 128.0);
    const double prior = std::pow(2.0, -0.7 * octaves * octaves);
    return (s1 + 1.4 * s2 + 2.5 * s4 - 1.3 * s3 - 3.5 * s8) * prior;
}

// Keeps only the excess of clear peaks over their neighbourhood.
void MaskPeaks(std::vector<float>& scores) {
    // Two passes, because every window must see the scores as they came in; writing them in the
    // first pass would feed masked values into later windows.
    const int count = static_cast<int>(scores.size());
    std::vector<double> excess(count);
    std::vector<int> flags(count);
    std::vector<float> window;
    for (int i = 0; i < count; ++i) {
        window.assign(scores.begin() + std::max(0, i - kMaskHalfWidth),
                      scores.begin() + std::min(count, i + kMaskHalfWidth + 1));
        std::sort(window.begin(), window.end());
        const int size = static_cast<int>(window.size());
        const double q40 = LookupValue(window.data(), size, 0.4);
        const double q45 = LookupValue(window.data(), size, 0.45);
        flags[i] = scores[i] >= 1.2 * q40 ? 1 : 0;
        excess[i] = std::max(0.0, scores[i] - q45);
    }
    for (int i = 0; i < count; ++i) {
        int flag = 0;
        // A flag reaches two candidates to either side, so the slopes of a clear peak survive: a
        // flag at 100 keeps the excess of 98 to 102.
        for (int j = std::max(0, i - 2); j < std::min(count, i + 3); ++j)
            flag = std::max(flag, flags[j]);
        scores[i] = static_cast<float>(excess[i] * flag);
    }
}

// The strongest local maximum (across plateaus) of candidates 2 to count - 3, or -1.
int FindPeak(const std::vector<float>& combined) {
    const int count = static_cast<int>(combined.size());
    if (count <= 4) return -1;
    int peak = -1;
    float best = 0.0f;
    for (int i = 2; i <= count - 3; ++i) {
        const float value = combined[i];
        // Equal values are passed over, so a plateau is reported by its first candidate in range:
        // 0, 1, 3, 3, 2, 0 gives 2. As best starts at 0, scores that are all 0 give -1.
        if (!(value > best)) continue;
        int right = i + 1;
        while (right < count && combined[right] == value) ++right;
        if (right < count && combined[right] > value) continue;
        int left = i - 1;
        while (left >= 0 && combined[left] == value) --left;
        if (left >= 0 && combined[left] > value) continue;
        best = value;
        peak = i;
    }
    return peak;
}

double HarmonicStrength(const std::vector<std::vector<float>>& autocorrelations, double blocks,
                        int harmonics) {
    // The read at h = 0 is the same for any blocks, so only the later multiples tell two periods
    // apart.
    double total = 0.0;
    for (const auto& a : autocorrelations) {
        double sum = 0.0;
        for (int h = 0; h < harmonics; ++h) sum += ReadAutoCorrelation(a, h * blocks);
        sum /= 3000.0;
        total += sum * sum;
    }
    return std::sqrt(total);
}

}  // namespace

// Scales the bands so that the 95th percentile of the spectral levels within the window becomes 1.
// The scale depends on m_spectralLevels alone, so levels and flux get the same one and stay
// comparable when onsets are formed from both.
double EnergyFeatureExtractor::NormalizeBands(std::vector<std::vector<float>>& bands) const {
    const int first = std::max(0, m_firstWindowBlock);
    const int end = std::min(m_endWindowBlock, static_cast<int>(m_spectralLevels.size()));
    std::vector<float> levels;
    if (end > first)
        levels.assign(m_spectralLevels.begin() + first, m_spectralLevels.begin() + end);
    std::sort(levels.begin(), levels.end());
    const double q = LookupValue(levels.data(), static_cast<int>(levels.size()), 0.95);
    // The floor avoids a division by 0 and limits the scale to 10000 in near silence.
    const double scale = 1.0 / std::max(0.0001, q);
    for (auto& band : bands) {
        for (float& value : band) value = static_cast<float>(value * scale);
    }
    return scale;
}

// Each step needs the one before: normalized levels are smoothed, smoothed levels and flux give
// the onsets, the onsets give the tempo, and the tempo sets the segments. With no blocks it
// returns at once, leaving m_tempo and m_descriptions as they were.
void EnergyFeatureExtractor::ProcessSpectrum() {
    if (m_bandLevels.empty() || m_bandLevels[0].empty()) return;
    const int n = static_cast<int>(m_bandLevels[0].size());
    NormalizeBands(m_bandLevels);
    NormalizeBands(m_bandFlux);

    std::vector<float> smoothed(n);
    std::vector<float> sorted;
    for (int b = 0; b < kBandCount; ++b) {
        if (m_bandBins[b].second <= m_bandBins[b].first) continue;
        EnergySlidingPercentile(m_bandLevels[b].data(), n, kSmoothingWidth, kSmoothingFraction,
                                smoothed.data(), sorted);
        m_bandLevels[b].assign(smoothed.begin(), smoothed.end());
    }

    std::vector<std::vector<float>> onsets(kBandCount, std::vector<float>(n, 0.0f));
    std::vector<std::vector<float>> positiveFlux(kBandCount, std::vector<float>(n, 0.0f));
    for (int b = 0; b < kBandCount; ++b) {
        const std::vector<float>& flux = m_bandFlux[b];
        // The first and last blocks lack a neighbour and stay 0. Flux 0, 4, -2 gives 0 + 2 - 0.5 =
        // 1.5 for the middle block.
        for (int t = 1; t + 1 < n; ++t) {
            const double s = 0.25 * flux[t - 1] + 0.5 * flux[t] + 0.25 * flux[t + 1];
            positiveFlux[b][t] = static_cast<float>(std::max(0.0, s));
        }
        for (int t = 0; t < n; ++t) {
            // With a flux of 1.5 and a smoothed level of 5 the onset is 1.5 - 1 = 0.5, so a loud
            // band needs a larger rise to count.
            onsets[b][t] = static_cast<float>(
                std::max(0.0, positiveFlux[b][t] - 0.2 * static_cast<double>(m_bandLevels[b][t])));
        }
    }

    m_tempo = EstimateTempo(onsets);
    DescribeSegments(m_tempo, onsets, positiveFlux);
}

double EnergyFeatureExtractor::EstimateTempo(const std::vector<std::vector<float>>& onsets) const {
    const int n = static_cast<int>(onsets[0].size());
    const int chunk = kChunkFrames / kHopSize;
    const int chunks = (n + chunk - 1) / chunk;

    // The loudest chunk of onsets decides the autocorrelation.
    std::vector<Lags> lags(kBandCount);
    std::vector<Lags> bestLags(kBandCount);
    // Below any strength, so the first chunk is taken even in silence and bestLength is at least 1
    // when it divides below.
    double bestStrength = -1.0;
    int bestLength = 0;
    for (int c = 0; c < chunks; ++c) {
        const int start = c * chunk;
        const int length = std::min(chunk, n - start);
        double strength = 0.0;
        for (int b = 0; b < kBandCount; ++b) {
            Autocorrelate(onsets[b].data() + start, length, n - start, lags[b]);
            for (double r : lags[b]) {
                // Divided by the full chunk, not by length, so a short last chunk gains nothing
                // from being short.
                const double v = std::sqrt(std::max(0.0, r)) / chunk * 50.0;
                strength += v * v;
            }
        }
        if (strength > bestStrength) {
            bestStrength = strength;
            bestLength = length;
            std::swap(lags, bestLags);
        }
    }
    std::vector<std::vector<float>> autocorrelations(kBandCount, std::vector<float>(kLags));
    for (int b = 0; b < kBandCount; ++b) {
        for (int k = 0; k < kLags; ++k) {
            // Here the chunk's own length counts: a mean product of 0.04 per block becomes 0.2 ×
            // 50 = 10.
            autocorrelations[b][k] =
                static_cast<float>(std::sqrt(std::max(0.0, bestLags[b][k]) / bestLength) * 50.0);
        }
    }

    const std::vector<double> periods = TempoPeriods();
    const int count = static_cast<int>(periods.size());
    std::vector<float> combined(count, 0.0f);
    std::vector<double> squares(count, 0.0);
    std::vector<float> scores(count);
    for (int b = 0; b < kBandCount; ++b) {
        for (int i = 0; i < count; ++i) {
            scores[i] =
                static_cast<float>(CombScore(autocorrelations[b], periods[i], m_sampleRate));
        }
        MaskPeaks(scores);
        for (int i = 0; i < count; ++i) squares[i] += static_cast<double>(scores[i]) * scores[i];
    }
    for (int i = 0; i < count; ++i) combined[i] = static_cast<float>(std::sqrt(squares[i]));

    const int peak = FindPeak(combined);
    if (peak < 0) return kNoPeakTempo;

    double position = peak;
    double step = 1.0;
    for (int iteration = 0; iteration < kRefinementSteps; ++iteration) {
        double blocks[2];
        for (int side = 0; side < 2; ++side) {
            const double d = side == 0 ? -1.0 : 1.0;
            blocks[side] =
                ((position + d * step) * kPeriodStep + kFastestPeriod) * m_sampleRate / kHopSize;
        }
        // One count for both sides, so the two strengths add up equally many reads. If the shorter
        // side is 50 blocks, it is floor(1021 / 50) - 1 = 19.
        const int harmonics =
            std::max({0, static_cast<int>(std::floor((kLags - 3) / blocks[0])) - 1,
                      static_cast<int>(std::floor((kLags - 3) / blocks[1])) - 1});
        const double lower = HarmonicStrength(autocorrelations, blocks[0], harmonics);
        const double upper = HarmonicStrength(autocorrelations, blocks[1], harmonics);
        // Halved before the move, so position shifts by 0.5, then 0.25 and so on, and stays less
        // than one candidate from the peak. A tie moves it towards the shorter period.
        step /= 2.0;
        position += lower < upper ? step : -step;
    }
    return 60.0 / (position * kPeriodStep + kFastestPeriod);
}
