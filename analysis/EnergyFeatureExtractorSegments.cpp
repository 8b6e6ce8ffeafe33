// Segments of 32 beats and their beat-synchronous band pictures: the second half of
// EnergyFeatureExtractor::ProcessSpectrum.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "EnergyFeatureExtractor.h"
#include "InstructionSet.h"

namespace {

constexpr int kBeatsPerSegment = 32;
// A power of two, so -0.5 + m × step is exact in double: m = 0 gives -0.5, m = 128 gives 0 and m =
// 256 gives 0.5.
constexpr double kPhaseStep = 1.0 / 256.0;

std::vector<std::vector<double>> ZeroGrid() {
    return std::vector<std::vector<double>>(
        EnergyFeatureExtractor::kBandCount,
        std::vector<double>(EnergyFeatureExtractor::kGridPoints));
}

// ReadAutoCorrelation's cubic at the whole positions of a window of a series, its four
// coefficients formed as it forms them, so that reading it gives the same numbers.
class CatmullRomTable {
public:
    // Every whole position from floor(lowest) to floor(highest) that lies in the series.
    void Fill(const std::vector<float>& series, double lowest, double highest) {
        const int size = static_cast<int>(series.size());
        // One table serves band after band, so the old window goes first. With the limit at -1 no
        // position is both at least -1 and below it, and a short series reads 0 with no
        // coefficient looked up.
        m_coefficients.clear();
        m_limit = -1.0;
        if (size < 4) return;  // every position reads 0
        // The cubic at whole position i needs entries i - 1 to i + 2. With 10 entries the limit is
        // 8: position 7.9 still uses i = 7 and entries 6 to 9.
        m_limit = size - 2.0;
        // Clamped in double first, so that huge or NaN bounds never become an index.
        const auto wholeWithin = [](double bound, double low, double high) {
            const double whole = std::floor(bound);
            return static_cast<int>(whole >= low ? (whole <= high ? whole : high) : low);
        };
        // The two ranges differ so that a window beside the series gives an empty loop: wholly
        // below it, first is -1 and last -2; wholly past it, first is size - 2 and last size - 3.
        m_first = wholeWithin(lowest, -1.0, size - 2.0);
        const int last = wholeWithin(highest, -2.0, size - 3.0);
        for (int i = m_first; i <= last; ++i) {
            // The absolute value mirrors the series about entry 0: for i = -1 the four values are
            // entries 2, 1, 0 and 1.
            const double p0 = series[std::abs(i - 1)];
            const double p1 = series[std::abs(i)];
            const double p2 = series[i + 1];
            const double p3 = series[i + 2];
            // The cubic's factor 0.5 is left to the scorers. With t the fraction past i, half the
            // sum is p1 at t = 0 and p2 at t = 1, so neighbouring pieces meet.
            m_coefficients.push_back({2.0 * p1, p2 - p0, 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3,
                                      3.0 * p1 - p0 - 3.0 * p2 + p3});
        }
    }

    // Positions at or past this read 0, as do those below -1.
    double limit() const { return m_limit; }
    // The coefficients at whole position i of the window.
    const std::array<double, 4>& at(int i) const { return m_coefficients[i - m_first]; }
    // The window's first whole position, and its coefficients from there on, four by four (null
    // for none).
    int first() const { return m_first; }
    // The gathers index this as plain doubles, row r starting at element 4 × r. The pointer holds
    // only until the next Fill, which may reallocate.
    const double* data() const {
        return m_coefficients.empty() ? nullptr : m_coefficients.front().data();
    }

private:
    double m_limit = -1.0;
    int m_first = 0;
    std::vector<std::array<double, 4>> m_coefficients;
};

constexpr int kPhases = 257;  // -0.5 to 0.5 in steps of kPhaseStep
// Phases scored, the widest lanes' padding included.
constexpr int kScoredPhases = (kPhases + 7) / 8 * 8;

// Phase m of a search around centre.
double PhaseAt(double centre, int m) { return centre + (-0.5 + m * kPhaseStep); }

// Phases scored side by side, a register's width at a time, each with its own sum in order.
typedef double Lanes2 __attribute__((vector_size(16)));

// The scores of phases m = 0 .. kScoredPhases - 1 into `scores`: Σ over the grid of the onsets
// read at (phase + k) × quarter + start, weighted.
template <class V>
[[gnu::always_inline]] inline void ScorePhases(const CatmullRomTable& table, double centre,
                                               double quarter, double start,
                                               const std::vector<double>& weights, double* scores) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    const double limit = table.limit();
    for (int first = 0; first < kScoredPhases; first += kLanes) {
        V phase;
        for (int l = 0; l < kLanes; ++l) phase[l] = PhaseAt(centre, first + l);
        V score = {};
        for (int k = 0; k < EnergyFeatureExtractor::kGridPoints; ++k) {
            // phase and k count quarter beats; quarter turns them into blocks. With phase 0.25, k
            // = 3, quarter 10 and start 100 the position is 132.5.
            const V position = (phase + k) * quarter + start;
            V t, a, b, c, d;
            for (int l = 0; l < kLanes; ++l) {
                // Outside the series the value read is 0.
                constexpr std::array<double, 4> kOutside{};
                // False for NaN too, so such a lane takes the zero coefficients instead of an
                // index made from NaN.
                const bool inside = position[l] >= -1.0 && position[l] < limit;
                const double whole = inside ? std::floor(position[l]) : 0.0;
                const std::array<double, 4>& coefficients =
                    inside ? table.at(static_cast<int>(whole)) : kOutside;
                t[l] = inside ? position[l] - whole : 0.0;
                a[l] = coefficients[0];
                b[l] = coefficients[1];
                c[l] = coefficients[2];
                d[l] = coefficients[3];
            }
            // Evaluated left to right, an order the AVX forms spell out call by call. Regrouping
            // one of them could change the last bits of a score and with them the winner of a near
            // tie.
            const V value = 0.5 * (a + b * t + c * t * t + d * t * t * t);
            score += value * weights[k];
        }
        for (int l = 0; l < kLanes; ++l) scores[first + l] = score[l];
    }
}

using PhaseScorer = void (*)(const CatmullRomTable&, double, double, double,
                             const std::vector<double>&, double*);

// ScorePhases in AVX-512 registers, the table read by gathers; the same arithmetic.
[[gnu::target("avx512f")]] void ScorePhasesAvx512(const CatmullRomTable& table, double centre,
                                                  double quarter, double start,
                                                  const std::vector<double>& weights,
                                                  double* scores) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d lowest = _mm512_set1_pd(-1.0);
    const __m512d limit = _mm512_set1_pd(table.limit());
    const __m512d along = _mm512_set1_pd(quarter);
    const __m512d offset = _mm512_set1_pd(start);
    const __m256i first = _mm256_set1_epi32(table.first());
    const double* coefficients = table.data();
    for (int m = 0; m < kScoredPhases; m += 8) {
        alignas(64) double phases[8];
        for (int l = 0; l < 8; ++l) phases[l] = PhaseAt(centre, m + l);
        const __m512d phase = _mm512_load_pd(phases);
        __m512d score = zero;
        for (int k = 0; k < EnergyFeatureExtractor::kGridPoints; ++k) {
            const __m512d position = _mm512_add_pd(
                _mm512_mul_pd(_mm512_add_pd(phase, _mm512_set1_pd(k)), along), offset);
            // Outside the series the value read is 0: no coefficient is gathered, t is 0.
            const __mmask8 inside = _mm512_cmp_pd_mask(position, lowest, _CMP_GE_OQ) &
                                    _mm512_cmp_pd_mask(position, limit, _CMP_LT_OQ);
            const __m512d whole = _mm512_maskz_roundscale_pd(
                inside, position, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m512d t = _mm512_maskz_sub_pd(inside, position, whole);
            // With the table starting at 10, position 12.25 has whole 12 and t 0.25; its row is
            // (12 - 10) × 4 = 8, so a to d come from elements 8 to 11. Lanes outside hold a
            // meaningless row, which the mask keeps from being read.
            const __m256i row = _mm256_slli_epi32(
                _mm256_sub_epi32(_mm512_maskz_cvttpd_epi32(inside, whole), first), 2);
            const __m512d a = _mm512_mask_i32gather_pd(zero, inside, row, coefficients, 8);
            const __m512d b = _mm512_mask_i32gather_pd(zero, inside, row, coefficients + 1, 8);
            const __m512d c = _mm512_mask_i32gather_pd(zero, inside, row, coefficients + 2, 8);
            const __m512d d = _mm512_mask_i32gather_pd(zero, inside, row, coefficients + 3, 8);
            // 0.5 × (a + b t + c t t + d t t t), summed left to right.
            const __m512d sum =
                _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(a, _mm512_mul_pd(b, t)),
                                            _mm512_mul_pd(_mm512_mul_pd(c, t), t)),
                              _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(d, t), t), t));
            const __m512d value = _mm512_mul_pd(half, sum);
            score = _mm512_add_pd(score, _mm512_mul_pd(value, _mm512_set1_pd(weights[k])));
        }
        _mm512_storeu_pd(scores + m, score);
    }
}

// The same in AVX2 registers.
[[gnu::target("avx2")]] void ScorePhasesAvx2(const CatmullRomTable& table, double centre,
                                             double quarter, double start,
                                             const std::vector<double>& weights, double* scores) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d lowest = _mm256_set1_pd(-1.0);
    const __m256d limit = _mm256_set1_pd(table.limit());
    const __m256d along = _mm256_set1_pd(quarter);
    const __m256d offset = _mm256_set1_pd(start);
    const __m128i first = _mm_set1_epi32(table.first());
    const double* coefficients = table.data();
    for (int m = 0; m < kScoredPhases; m += 4) {
        const __m256d phase = _mm256_setr_pd(PhaseAt(centre, m), PhaseAt(centre, m + 1),
                                             PhaseAt(centre, m + 2), PhaseAt(centre, m + 3));
        __m256d score = zero;
        for (int k = 0; k < EnergyFeatureExtractor::kGridPoints; ++k) {
            const __m256d position = _mm256_add_pd(
                _mm256_mul_pd(_mm256_add_pd(phase, _mm256_set1_pd(k)), along), offset);
            // Each lane becomes all ones or all zeros, so the ands below turn whole and t into 0
            // outside the series, and the gathers take the same mask.
            const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(position, lowest, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(position, limit, _CMP_LT_OQ));
            const __m256d whole = _mm256_and_pd(inside, _mm256_floor_pd(position));
            const __m256d t = _mm256_and_pd(inside, _mm256_sub_pd(position, whole));
            const __m128i row = _mm_slli_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(whole), first), 2);
            const __m256d a = _mm256_mask_i32gather_pd(zero, coefficients, row, inside, 8);
            const __m256d b = _mm256_mask_i32gather_pd(zero, coefficients + 1, row, inside, 8);
            const __m256d c = _mm256_mask_i32gather_pd(zero, coefficients + 2, row, inside, 8);
            const __m256d d = _mm256_mask_i32gather_pd(zero, coefficients + 3, row, inside, 8);
            const __m256d sum =
                _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a, _mm256_mul_pd(b, t)),
                                            _mm256_mul_pd(_mm256_mul_pd(c, t), t)),
                              _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(d, t), t), t));
            const __m256d value = _mm256_mul_pd(half, sum);
            score = _mm256_add_pd(score, _mm256_mul_pd(value, _mm256_set1_pd(weights[k])));
        }
        _mm256_storeu_pd(scores + m, score);
    }
}

void ScorePhasesBaseline(const CatmullRomTable& table, double centre, double quarter, double start,
                         const std::vector<double>& weights, double* scores) {
    ScorePhases<Lanes2>(table, centre, quarter, start, weights, scores);
}

// The best phase (in quarter beats) of a band's onsets around `centre`: the first of the highest
// scores, as a search phase after phase finds it. `table` is working room.
double FindPhase(const std::vector<float>& onset, double centre, double quarter, double start,
                 const std::vector<double>& weights, CatmullRomTable& table) {
    // Chosen once, on the first call, and kept from then on; the scorers share one signature so
    // that the call below is the same for each.
    static const PhaseScorer score = [] {
        switch (CurrentInstructionSet()) {
            case InstructionSet::Avx512:
                return &ScorePhasesAvx512;
            case InstructionSet::Avx2:
                return &ScorePhasesAvx2;
            case InstructionSet::Baseline:
                break;
        }
        return &ScorePhasesBaseline;
    }();
    // The positions read grow (or with a negative quarter shrink) with phase and grid point, in
    // floating point too: the first and the last bound them.
    const double first = PhaseAt(centre, 0) * quarter + start;
    // Uses the last scored phase, not the last real one: the scorers look up the padding phases
    // 257 to 263 as well, and they check positions against the series, not against the window
    // filled here.
    const double last =
        (PhaseAt(centre, kScoredPhases - 1) + (EnergyFeatureExtractor::kGridPoints - 1)) * quarter +
        start;
    table.Fill(onset, std::min(first, last), std::max(first, last));
    std::array<double, kScoredPhases> scores;
    score(table, centre, quarter, start, weights, scores.data());
    double bestScore = -1.0;
    double bestPhase = 0.0;
    // Stops before the padding, whose phases lie beyond centre + 0.5. The strict comparison keeps
    // the earliest of equal scores: if all are 0, m = 0 wins and the result is centre - 0.5.
    for (int m = 0; m < kPhases; ++m) {
        if (scores[m] > bestScore) {
            bestScore = scores[m];
            bestPhase = PhaseAt(centre, m);
        }
    }
    return bestPhase;
}

// A sum, not a mean: on a flat stretch of value v, away from the ends, it gives 3v.
double ReadThree(const std::vector<float>& series, double x) {
    return ReadAutoCorrelation(series, x) + ReadAutoCorrelation(series, x - 1.0) +
           ReadAutoCorrelation(series, x + 1.0);
}

}  // namespace

// Cuts the song into segments and refills m_descriptions with one entry each, in time order. In
// each segment that is not skipped, FindPhase places a grid on every band's onsets, and onsets,
// flux and level are then sampled on that grid. The tempo must be positive, and m_bandLevels must
// already be normalized and smoothed, as ProcessSpectrum leaves them.
void EnergyFeatureExtractor::DescribeSegments(double tempo,
                                              const std::vector<std::vector<float>>& onsets,
                                              const std::vector<std::vector<float>>& positiveFlux) {
    const int n = static_cast<int>(onsets[0].size());
    const double blocksPerSecond = m_sampleRate / kHopSize;
    const double segmentBlocks = kBeatsPerSegment * (60.0 / tempo) * blocksPerSecond;
    // The 0.3 keeps a last segment that is at least 0.7 full: 2.75 segments of blocks give 3,
    // while 2.5 give 2 and the tail is not described. A shorter song still gets one.
    const int count = std::max(1, static_cast<int>(std::floor(n / segmentBlocks + 0.3)));
    const int longest = static_cast<int>(std::ceil(segmentBlocks));
    const int64_t skipStartFrame = WindowStartFrame();
    const int64_t skipEndFrame = WindowEndFrame();
    const double quarter = m_sampleRate * (60.0 / tempo) / kHopSize * 0.25;
    const double half = quarter / 2.0;

    std::vector<double> weights(kGridPoints, 1.0);
    if (m_version == 2) {
        // A raised cosine, 0 at both ends of the grid and largest in the middle, so version 2 lets
        // the middle decide the phase; otherwise all points weigh the same.
        for (int k = 0; k < kGridPoints; ++k) {
            weights[k] = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / (kGridPoints - 1));
        }
    }

    CatmullRomTable table;
    m_descriptions.clear();
    for (int i = 0; i < count; ++i) {
        m_descriptions.emplace_back();
        SegmentDescription& description = m_descriptions.back();
        description.tempo = tempo;
        // Worked out from i each time, so rounding does not build up. Neighbours can share a
        // block, as longest is rounded up: with 100.5 blocks, segment 0 covers 0 to 100 and
        // segment 1 starts at 100.
        const int start = static_cast<int>(std::floor(i * segmentBlocks));
        const int length = std::min(n - start, longest);
        // A segment even partly outside the window is skipped whole. It keeps its place in the
        // list, but its levels and grids are not filled in, so check skipped before reading them.
        if ((m_skipStart > 0.0 && int64_t{kHopSize} * start < skipStartFrame) ||
            (m_skipEnd > 0.0 && int64_t{kHopSize} * (start + length) > skipEndFrame)) {
            description.skipped = true;
            continue;
        }
        double energy = 0.0;
        for (int t = start; t < start + length; ++t) {
            energy += static_cast<double>(m_timeLevels[t]) * m_timeLevels[t];
        }
        description.rms = std::sqrt(energy / length);

        description.bandLevels.assign(kBandCount, 0.0);
        description.onsetGrid = ZeroGrid();
        description.fluxGrid = ZeroGrid();
        description.midLevelGrid = ZeroGrid();
        description.smoothLevelGrid = ZeroGrid();
        // Set anew for each segment: the first band searches phases 0 to 1, one whole quarter
        // beat.
        double phase = 0.5;
        for (int b = 0; b < kBandCount; ++b) {
            const std::vector<float>& level = m_bandLevels[b];
            double levelEnergy = 0.0;
            for (int t = start; t < start + length; ++t) {
                const double v = std::max(0.0f, level[t]);
                levelEnergy += v * v;
            }
            // Divided by the nominal length, unlike rms: a last segment with 0.75 of its blocks,
            // at constant level v, gives 50 × v × √0.75, about 43.3 v.
            description.bandLevels[b] = std::sqrt(levelEnergy / segmentBlocks) * 50.0;

            // Each band searches within half a quarter beat of the phase found for the band
            // before, so the order of the bands affects the result.
            phase = FindPhase(onsets[b], phase, quarter, start, weights, table);
            for (int k = 0; k < kGridPoints; ++k) {
                // This grid steps by half a quarter beat where FindPhase steps by a whole one, so
                // the same number of points covers half the time.
                const double x = phase * quarter + start + k * half;
                // The clamp matters even for a series without negative entries, because the cubic
                // can dip below 0 beside a steep rise.
                description.onsetGrid[b][k] = std::max(0.0, ReadThree(onsets[b], x));
                description.fluxGrid[b][k] = std::max(0.0, ReadThree(positiveFlux[b], x));
                // Read midway between this grid point and the next.
                description.midLevelGrid[b][k] =
                    std::max(0.0, ReadAutoCorrelation(level, x + half / 2.0));
                // Five reads weighted 0.5, 1, 1, 1, 0.5: the weights add up to 4, so 0.25 makes
                // this a mean, unlike the plain sums for onsets and flux.
                description.smoothLevelGrid[b][k] =
                    std::max(0.0, (ReadThree(level, x) + 0.5 * ReadAutoCorrelation(level, x - 2.0) +
                                   0.5 * ReadAutoCorrelation(level, x + 2.0)) *
                                      0.25);
            }
        }
    }
    for (SegmentDescription& description : m_descriptions) {
        // Keeps the fraction that count rounds away, such as 2.75 where three segments are
        // described. Skipped segments get it too.
        description.songLengthInSegments = n / segmentBlocks;
    }
}
