/*
 * Builds one circular histogram of semitone fractions per frame and fits overlapping quadratic
 * curves to the run of histograms, which gives a tuning deviation for each frame. A candidate
 * curve is scored by reading the histograms along it under a Hanning-shaped window; a coarse
 * search and then a shrinking grid search keep the highest score. The scoring of many constant
 * offsets at once goes through vector kernels that must agree with the scalar ScoreOne, the
 * reference for their arithmetic. All histograms have to be added before Finish, which reads them
 * together and replaces the stored curve.
 */
#include "TuningDetector.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "InstructionSet.h"
#include "platform/assert/HVXAssert.h"

namespace {

// A-weighting magnitude, not normalised at 1 kHz.
double aWeighting(double f) {
    // Working from the squared frequency means only one square root is needed. At 0 Hz the
    // numerator is 0 while the denominator stays positive, so the weight is 0.
    const double f2 = f * f;
    return f2 * f2 * 1.4884e8 /
           ((f2 + 1.4884e8) * std::sqrt((f2 + 544496.41) * (f2 + 11599.29)) * (f2 + 424.36));
}

// floor() for |value| <= 1e15, without a library call.
double floorOf(double value) {
    // The cast truncates toward zero, which is one too high for negative fractions: -2.5 becomes
    // -2, which exceeds -2.5, so -3 is returned. The bound on the magnitude keeps the cast within
    // the range of long long.
    const double truncated = double(static_cast<long long>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

// The histogram h (resolution bins, a power of two) read at a deviation in semitones, linearly
// between its circular bins.
double Interpolated(const float* h, int resolution, double deviation) {
    // One semitone spans the whole histogram, so deviations that differ by whole semitones read
    // the same value. With 16 bins, a deviation of -0.03125 gives position -0.5, floor -1 and t
    // 0.5, hence the mean of bins 15 and 0.
    const double pos = resolution * deviation;
    // This must come before floorOf, whose integer cast is undefined for NaN, infinities and
    // values too large for long long.
    if (!std::isfinite(pos) || std::fabs(pos) > 1e15) {
        return 0.0;
    }
    const double f = floorOf(pos);
    const double t = pos - f;
    const long long bin = static_cast<long long>(f);
    const long long mask = resolution - 1;
    // Masking a negative bin in two's complement wraps it to the top of the histogram, which works
    // only because the resolution is a power of two.
    return t * h[(bin + 1) & mask] + (1.0 - t) * h[bin & mask];
}

// The frames of a region of the curve fit, its first frame's histogram first.
struct Region {
    // The pointers are already advanced to the first frame scored, so index i means the same frame
    // in all three arrays. Histograms lie resolution floats apart; the region borrows this memory
    // and owns none of it.
    const float* histograms;
    int resolution;
    const float* weights;
    const double* terms;
    long long frames;
};

// Σ weights[i] × Interpolated(histogram i, terms[i] + offset) in order, for one offset.
double ScoreOne(const Region& region, double offset) {
    double score = 0.0;
    for (long long i = 0; i < region.frames; ++i) {
        // Frames are summed in ascending order; the vector kernels keep that order because
        // floating-point sums depend on it.
        const float* h = region.histograms + i * region.resolution;
        score += region.weights[i] * Interpolated(h, region.resolution, region.terms[i] + offset);
    }
    return score;
}

// Adding this to a whole number below 2^51 in magnitude leaves it, in two's complement, in the
// low bits of the sum.
constexpr double kIntegerBits = 6755399441055744.0;  // 1.5 × 2^52

// ScoreOne for 8 offsets at once, one per lane, with the same arithmetic: positions past 1e15 (or
// not numbers) read 0, the rest the two bins around them.
[[gnu::target("avx512f")]] void ScoreLanesAvx512(const Region& region, const double* offsets,
                                                 double* scores) {
    // Every lane (the masked forms, whose unmasked twins upset GCC 12's uninitialised-value check).
    constexpr __mmask8 kAll = 0xff;
    const __m512d offset = _mm512_loadu_pd(offsets);
    const __m512d resolution = _mm512_set1_pd(region.resolution);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d limit = _mm512_set1_pd(1e15);
    const __m512d integerBits = _mm512_set1_pd(kIntegerBits);
    const __m256i mask = _mm256_set1_epi32(region.resolution - 1);
    const __m256i next = _mm256_set1_epi32(1);
    __m512d score = _mm512_setzero_pd();
    for (long long i = 0; i < region.frames; ++i) {
        const float* h = region.histograms + i * region.resolution;
        const __m512d pos =
            _mm512_mul_pd(resolution, _mm512_add_pd(_mm512_set1_pd(region.terms[i]), offset));
        // The ordered comparison is false for NaN, so this one mask drops both oversized and
        // non-numeric positions.
        const __mmask8 inside = _mm512_cmp_pd_mask(_mm512_abs_pd(pos), limit, _CMP_LE_OQ);
        const __m512d f =
            _mm512_maskz_roundscale_pd(kAll, pos, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d t = _mm512_sub_pd(pos, f);
        // Adding the constant puts the sum where neighbouring doubles are 1 apart, so its low bits
        // hold the whole number: f = -1 gives low bits that are all ones, and masking with 15
        // yields bin 15. Keeping 32 of the 64 bits is enough, as the mask needs only the lowest
        // ones.
        const __m256i bin =
            _mm512_maskz_cvtepi64_epi32(kAll, _mm512_castpd_si512(_mm512_add_pd(f, integerBits)));
        const __m512d low =
            _mm512_maskz_cvtps_pd(kAll, _mm256_i32gather_ps(h, _mm256_and_si256(bin, mask), 4));
        const __m512d high = _mm512_maskz_cvtps_pd(
            kAll, _mm256_i32gather_ps(h, _mm256_and_si256(_mm256_add_epi32(bin, next), mask), 4));
        // Lanes outside the limit carry meaningless bins. Their gathers still read inside the
        // histogram because the index was masked, and the zeroing form of the addition then
        // discards what they read.
        const __m512d value = _mm512_maskz_add_pd(inside, _mm512_mul_pd(t, high),
                                                  _mm512_mul_pd(_mm512_sub_pd(one, t), low));
        score = _mm512_add_pd(score, _mm512_mul_pd(_mm512_set1_pd(region.weights[i]), value));
    }
    _mm512_storeu_pd(scores, score);
}

// The same for 4 offsets.
[[gnu::target("avx2")]] void ScoreLanesAvx2(const Region& region, const double* offsets,
                                            double* scores) {
    // AVX2 has no mask registers, so the range test yields a full-width bit pattern per lane that
    // is ANDed with the value, turning excluded lanes into +0.
    const __m256d offset = _mm256_loadu_pd(offsets);
    const __m256d resolution = _mm256_set1_pd(region.resolution);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd(1e15);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d integerBits = _mm256_set1_pd(kIntegerBits);
    // The low 32 bits of each 64-bit lane, in the lower half.
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i mask = _mm_set1_epi32(region.resolution - 1);
    const __m128i next = _mm_set1_epi32(1);
    __m256d score = _mm256_setzero_pd();
    for (long long i = 0; i < region.frames; ++i) {
        const float* h = region.histograms + i * region.resolution;
        const __m256d pos =
            _mm256_mul_pd(resolution, _mm256_add_pd(_mm256_set1_pd(region.terms[i]), offset));
        const __m256d inside = _mm256_cmp_pd(_mm256_andnot_pd(signBit, pos), limit, _CMP_LE_OQ);
        const __m256d f = _mm256_floor_pd(pos);
        const __m256d t = _mm256_sub_pd(pos, f);
        // The permutation collects the low 32 bits of the four 64-bit lanes into the lower half,
        // since AVX2 lacks the narrowing conversion that the 512-bit kernel uses.
        const __m128i bin = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(_mm256_add_pd(f, integerBits)), lowHalves));
        const __m256d low = _mm256_cvtps_pd(_mm_i32gather_ps(h, _mm_and_si128(bin, mask), 4));
        const __m256d high =
            _mm256_cvtps_pd(_mm_i32gather_ps(h, _mm_and_si128(_mm_add_epi32(bin, next), mask), 4));
        const __m256d value = _mm256_and_pd(
            inside,
            _mm256_add_pd(_mm256_mul_pd(t, high), _mm256_mul_pd(_mm256_sub_pd(one, t), low)));
        score = _mm256_add_pd(score, _mm256_mul_pd(_mm256_set1_pd(region.weights[i]), value));
    }
    _mm256_storeu_pd(scores, score);
}

// ScoreOne for each of `count` offsets, as many at once as the registers hold.
void ScoreOffsets(const Region& region, const double* offsets, int count, double* scores) {
    using Lanes = void (*)(const Region&, const double*, double*);
    // The kernel is picked at run time because each is compiled for its own instruction set and
    // must not run on a processor without it. The baseline case returns no kernel, which leaves
    // all offsets to the scalar loop at the end.
    const auto [lanes, width] = [&]() -> std::pair<Lanes, int> {
        switch (CurrentInstructionSet()) {
            case InstructionSet::Avx512:
                return {&ScoreLanesAvx512, 8};
            case InstructionSet::Avx2:
                return {&ScoreLanesAvx2, 4};
            case InstructionSet::Baseline:
                break;
        }
        return {nullptr, 1};
    }();
    int c = 0;
    if (lanes) {
        for (; c + width <= count; c += width) lanes(region, offsets + c, scores + c);
        // Five offsets at width 4 make one full batch and one padded batch with a single real
        // offset. Eight slots fit the wider kernel; the narrower one fills just the first four
        // scores, and fewer than that are copied back.
        if (c < count) {
            // The last few offsets padded with copies of the last one.
            std::array<double, 8> padded;
            std::array<double, 8> paddedScores;
            padded.fill(offsets[count - 1]);
            std::copy(offsets + c, offsets + count, padded.begin());
            lanes(region, padded.data(), paddedScores.data());
            std::copy(paddedScores.begin(), paddedScores.begin() + (count - c), scores + c);
            c = count;
        }
    }
    for (; c < count; ++c) scores[c] = ScoreOne(region, offsets[c]);
}

}  // namespace

// Precomputes the window and positions for regions of kBlockLength. The divisor kBlockLength + 1
// keeps the outermost frames above zero weight: i = -16 maps to about 0.029 and i = 0 to 0.5, the
// peak. The resolution must be a power of two because bins are wrapped with a bit mask.
TuningDetector::TuningDetector(int resolution) : m_resolution(resolution) {
    HVX_ASSERT(resolution > 0 && (resolution & (resolution - 1)) == 0);
    for (int i = -kBlockLength; i <= kBlockLength; ++i) {
        m_regionWeights[size_t(i + kBlockLength)] =
            Hanning(float(0.5 * i / (kBlockLength + 1) + 0.5));
        m_regionPositions[size_t(i + kBlockLength)] = double(i) / kBlockLength;
    }
}

// A raised cosine over the open interval 0 to 1 that peaks at 1 for x = 0.5 and gives 0.5 at 0.25.
// Anything else, NaN included, fails the comparison and returns 0.
float TuningDetector::Hanning(float x) {
    static const float kPi = 3.14159265358979323846f;
    if (x > 0.0f && x < 1.0f) {
        return 0.5f - 0.5f * std::cos(2.0f * kPi * x);
    }
    return 0.0f;
}

// Appends exactly one histogram per call, also when there are no sinusoids, so histogram indices
// stay equal to frame indices. Frequencies must be above zero for the logarithm and the division.
// The resize may move the storage, so pointers obtained earlier from GetHistogram do not survive
// this call.
void TuningDetector::AddPitches(const std::vector<SineWave>& sinusoids, float binHz) {
    const size_t offset = m_histograms.size();
    m_histograms.resize(offset + size_t(m_resolution), 0.0f);
    float* h = m_histograms.data() + offset;
    for (const SineWave& sine : sinusoids) {
        const float fHz = sine.frequency * binHz;
        const double w = aWeighting(fHz) * double(sine.amplitude) / std::pow(double(fHz), 0.25);
        // The pitch is in semitones from 440 Hz and only its fraction is kept, so octaves and
        // notes fall together: 445 Hz gives about 0.196, near bin 3 of 16.
        const float p = 12.0f * std::log2(fHz / 440.0f);
        const float q = p - std::floor(p);
        for (int r = 0; r < m_resolution; ++r) {
            float x = float(r) / float(m_resolution) - q;
            // The distance from bin to pitch is first wrapped to the nearer way round, then scaled
            // so that the bump reaches zero 0.4 semitones away. For q = 0.95 and bin 0, -0.95
            // wraps to 0.05 and becomes 0.5625, close to the peak.
            x = (x - std::floor(x + 0.5f)) / 0.8f + 0.5f;
            const double bump = double(Hanning(x)) * w;
            // Squaring the weighted bump favours strong sinusoids over several weak ones: doubling
            // an amplitude adds four times as much.
            h[r] = float(double(h[r]) + bump * bump);
        }
    }
}

// Reads a single frame without a window; a frame outside the stream scores 0 instead of failing.
double TuningDetector::CalculateScoreSlice(int frame, double deviation) const {
    if (frame < 0 || size_t(frame) >= GetNumberOfFrames()) {
        return 0.0;
    }
    return InterpolatedHistogram(GetHistogram(size_t(frame)), deviation);
}

double TuningDetector::InterpolatedHistogram(const float* h, double deviation) const {
    return Interpolated(h, m_resolution, deviation);
}

// Scores the curve p0 x² + p1 x + p2 over the frames from start - length to start + length, so
// start is the middle of the region. The block length takes the precomputed tables and vector
// kernels; other lengths evaluate the same formulas directly.
double TuningDetector::CalculateScoreRegion(int start, int length, double p0, double p1,
                                            double p2) const {
    if (length == kBlockLength) {
        RegionTerms terms;
        FillRegionTerms(p0, p1, terms);
        double score;
        ScoreCandidates(start, terms, &p2, 1, &score);
        return score;
    }
    // Frames outside the stream score +0 and leave the (never negative) sum as it is.
    const long long first = std::max(-(long long)length, -(long long)start);
    // In a stream of 100 frames with start 96 and length 20, the last index is 3, frame 99.
    const long long last =
        std::min((long long)length, (long long)GetNumberOfFrames() - 1 - (long long)start);
    double score = 0.0;
    for (long long i = first; i <= last; ++i) {
        const double x = double(i) / length;
        const float weight = Hanning(float(0.5 * double(i) / (length + 1) + 0.5));
        score += weight *
                 InterpolatedHistogram(GetHistogram(size_t(start + i)), p0 * x * x + p1 * x + p2);
    }
    return score;
}

// Leaves out the constant term, so that one set of terms serves all the offsets tried with the
// same p0 and p1.
void TuningDetector::FillRegionTerms(double p0, double p1, RegionTerms& terms) const {
    for (size_t at = 0; at < terms.size(); ++at) {
        const double x = m_regionPositions[at];
        terms[at] = p0 * x * x + p1 * x;
    }
}

void TuningDetector::ScoreCandidates(int start, const RegionTerms& terms, const double* offsets,
                                     int count, double* scores) const {
    // As in CalculateScoreRegion: only the frames that exist.
    const long long first = std::max(-(long long)kBlockLength, -(long long)start);
    const long long last =
        std::min((long long)kBlockLength, (long long)GetNumberOfFrames() - 1 - (long long)start);
    // Happens for an empty stream or a start too far outside it; returning here avoids forming a
    // histogram pointer for a frame that does not exist.
    if (first > last) {
        std::fill(scores, scores + count, 0.0);
        return;
    }
    // Skips the table entries of missing frames. At start 0, first is 0 and at is 16, so frame 0
    // gets the centre of the window and position 0.
    const size_t at = size_t(first + kBlockLength);
    const Region region{GetHistogram(size_t(start + first)), m_resolution,
                        m_regionWeights.data() + at, terms.data() + at, last - first + 1};
    ScoreOffsets(region, offsets, count, scores);
}

// Tries a full grid around the incoming p, with 2 × count + 1 values per axis, and leaves the best
// candidate in p. On equal scores the first one tried stays, which is the one with the lowest a,
// then b, then c.
void TuningDetector::TryParameters(int start, int length, std::array<double, 3>& p, double spanA,
                                   int countA, double spanB, int countB, double spanC,
                                   int countC) const {
    // A count of 0 leaves the axis fixed, since its only index is 0 and the step is multiplied
    // away; the fallback of 1 just keeps the step positive.
    auto step = [](double span, int count) {
        const double value = count > 0 ? span / count : span;
        return value > 0.0 ? value : 1.0;
    };
    const double stepA = step(spanA, countA);
    const double stepB = step(spanB, countB);
    const double stepC = step(spanC, countC);
    // p is overwritten as better candidates turn up, so the grid has to be laid out from a copy or
    // its centre would shift during the search.
    const std::array<double, 3> origin = p;
    const bool standard = length == kBlockLength;
    // Scores are sums of non-negative terms, so the first candidate already beats this starting
    // value.
    double bestScore = -1e9;
    RegionTerms terms;
    std::vector<double> offsets(size_t(2 * countC + 1));
    std::vector<double> scores(offsets.size());
    for (int i = -countA; i <= countA; ++i) {
        for (int j = -countB; j <= countB; ++j) {
            const double a = origin[0] + i * stepA;
            const double b = origin[1] + j * stepB;
            for (int k = -countC; k <= countC; ++k) {
                offsets[size_t(k + countC)] = origin[2] + k * stepC;
            }
            // The candidates of one (a, b) share their quadratic and linear terms.
            if (standard) {
                FillRegionTerms(a, b, terms);
                ScoreCandidates(start, terms, offsets.data(), int(offsets.size()), scores.data());
            }
            for (int k = -countC; k <= countC; ++k) {
                const double c = offsets[size_t(k + countC)];
                const double score = standard ? scores[size_t(k + countC)]
                                              : CalculateScoreRegion(start, length, a, b, c);
                if (score > bestScore) {
                    bestScore = score;
                    p = {a, b, c};
                }
            }
        }
    }
}

std::array<double, 3> TuningDetector::CalculateBestCurve(int start, int length) const {
    std::array<double, 3> p = {0.0, 0.0, 0.0};
    // First only a constant offset, from -0.5 to 0.5 in steps of 1/16 semitone, which covers the
    // whole circle and puts the finer search near the right peak.
    TryParameters(start, length, p, 0.0, 0, 0.0, 0, 0.5, 8);
    double spanA = 0.05;
    double spanB = 0.4;
    double spanC = 0.2;
    // Each round tries 5 × 5 × 5 curves around the last best one. The centre of the grid is that
    // curve itself, so narrowing cannot lose it. The offset step shrinks from 0.1 to about 0.008
    // semitones in the last round.
    for (int round = 0; round < 8; ++round) {
        TryParameters(start, length, p, spanA, 2, spanB, 2, spanC, 2);
        spanA *= 0.7;
        spanB *= 0.7;
        spanC *= 0.7;
    }
    return p;
}

void TuningDetector::Finish() {
    const int frames = int(GetNumberOfFrames());
    std::vector<double> curve(size_t(frames), 0.0);
    std::array<double, 3> previous = {0.0, 0.0, 0.0};
    // Regions reach one block to either side of u, so neighbouring ones overlap by half and can be
    // cross-faded.
    for (int u = 0; u < frames; u += kBlockLength) {
        std::array<double, 3> p = CalculateBestCurve(u, kBlockLength);
        // Both values describe the same frame, u - 8: the previous curve at x = 0.5 and this one
        // at x = -0.5.
        const double previousEnd = previous[2] + previous[1] * 0.5 + previous[0] * 0.25;
        const double start = p[0] * 0.25 - p[1] * 0.5 + p[2];
        // The histograms repeat every semitone, so a whole-semitone shift leaves the score alone
        // and can be used to join the blocks. With previousEnd 0.48 and start -0.47, the shift is
        // floor(1.45) = 1 and the curve continues at 0.53.
        p[2] += std::floor(previousEnd - start + 0.5);
        for (int k = -kBlockLength; k <= kBlockLength; ++k) {
            const int frame = u + k;
            if (frame < 0 || frame >= frames) {
                continue;
            }
            const double x = double(k) / kBlockLength;
            const double v = p[0] * x * x + p[1] * x + p[2];
            // The new curve fades in over the first half of its region, from under 0.01 at k = -16
            // through about 0.55 at k = -8 to 1 at k = 0. From there on it replaces the old value
            // outright, and the next block then fades over it.
            const double m = std::min(1.0f, Hanning(std::min(0.5f, float(k + 17) / 34.0f)));
            double& old = curve[size_t(frame)];
            old = old + (v - old) * m;
        }
        // Stored after the shift, so whole-semitone corrections carry on from block to block and
        // the curve may drift beyond half a semitone.
        previous = p;
    }
    m_curve = std::move(curve);
}
