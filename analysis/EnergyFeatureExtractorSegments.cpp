// Segments of 32 beats and their beat-synchronous band pictures: the second half of
// EnergyFeatureExtractor::ProcessSpectrum.
#include <algorithm>
#include <array>
#include <cmath>

#include "EnergyFeatureExtractor.h"
#include "InstructionSet.h"

namespace {

constexpr int kBeatsPerSegment = 32;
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
        m_coefficients.clear();
        m_limit = -1.0;
        if (size < 4) return;  // every position reads 0
        m_limit = size - 2.0;
        // Compared in double first, so that huge or NaN bounds never become an index.
        m_first = static_cast<int>(std::max(-1.0, std::floor(lowest)));
        const int last = static_cast<int>(std::min(size - 3.0, std::floor(highest)));
        for (int i = m_first; i <= last; ++i) {
            const double p0 = series[std::abs(i - 1)];
            const double p1 = series[std::abs(i)];
            const double p2 = series[i + 1];
            const double p3 = series[i + 2];
            m_coefficients.push_back({2.0 * p1, p2 - p0, 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3,
                                      3.0 * p1 - p0 - 3.0 * p2 + p3});
        }
    }

    // Positions at or past this read 0, as do those below -1.
    double limit() const { return m_limit; }
    // The coefficients at whole position i of the window.
    const std::array<double, 4>& at(int i) const { return m_coefficients[i - m_first]; }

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

// Phases scored side by side, one register wide (8 lanes with AVX-512, 4 with AVX2, else 2),
// each with its own sum in order.
typedef double Lanes8 __attribute__((vector_size(64)));
typedef double Lanes4 __attribute__((vector_size(32)));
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
            const V position = (phase + k) * quarter + start;
            V t, a, b, c, d;
            for (int l = 0; l < kLanes; ++l) {
                // Outside the series the value read is 0.
                constexpr std::array<double, 4> kOutside{};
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
            const V value = 0.5 * (a + b * t + c * t * t + d * t * t * t);
            score += value * weights[k];
        }
        for (int l = 0; l < kLanes; ++l) scores[first + l] = score[l];
    }
}

using PhaseScorer = void (*)(const CatmullRomTable&, double, double, double,
                             const std::vector<double>&, double*);

[[gnu::target("avx512f")]] void ScorePhasesAvx512(const CatmullRomTable& table, double centre,
                                                  double quarter, double start,
                                                  const std::vector<double>& weights,
                                                  double* scores) {
    ScorePhases<Lanes8>(table, centre, quarter, start, weights, scores);
}

[[gnu::target("avx2")]] void ScorePhasesAvx2(const CatmullRomTable& table, double centre,
                                             double quarter, double start,
                                             const std::vector<double>& weights, double* scores) {
    ScorePhases<Lanes4>(table, centre, quarter, start, weights, scores);
}

void ScorePhasesBaseline(const CatmullRomTable& table, double centre, double quarter, double start,
                         const std::vector<double>& weights, double* scores) {
    ScorePhases<Lanes2>(table, centre, quarter, start, weights, scores);
}

// The best phase (in quarter beats) of a band's onsets around `centre`: the first of the highest
// scores, as a search phase after phase finds it. `table` is working room.
double FindPhase(const std::vector<float>& onset, double centre, double quarter, double start,
                 const std::vector<double>& weights, CatmullRomTable& table) {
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
    const double last =
        (PhaseAt(centre, kScoredPhases - 1) + (EnergyFeatureExtractor::kGridPoints - 1)) * quarter +
        start;
    table.Fill(onset, std::min(first, last), std::max(first, last));
    std::array<double, kScoredPhases> scores;
    score(table, centre, quarter, start, weights, scores.data());
    double bestScore = -1.0;
    double bestPhase = 0.0;
    for (int m = 0; m < kPhases; ++m) {
        if (scores[m] > bestScore) {
            bestScore = scores[m];
            bestPhase = PhaseAt(centre, m);
        }
    }
    return bestPhase;
}

double ReadThree(const std::vector<float>& series, double x) {
    return ReadAutoCorrelation(series, x) + ReadAutoCorrelation(series, x - 1.0) +
           ReadAutoCorrelation(series, x + 1.0);
}

}  // namespace

void EnergyFeatureExtractor::DescribeSegments(double tempo,
                                              const std::vector<std::vector<float>>& onsets,
                                              const std::vector<std::vector<float>>& positiveFlux) {
    const int n = static_cast<int>(onsets[0].size());
    const double blocksPerSecond = m_sampleRate / kHopSize;
    const double segmentBlocks = kBeatsPerSegment * (60.0 / tempo) * blocksPerSecond;
    const int count = std::max(1, static_cast<int>(std::floor(n / segmentBlocks + 0.3)));
    const int longest = static_cast<int>(std::ceil(segmentBlocks));
    const int64_t skipStartFrame = WindowStartFrame();
    const int64_t skipEndFrame = WindowEndFrame();
    const double quarter = m_sampleRate * (60.0 / tempo) / kHopSize * 0.25;
    const double half = quarter / 2.0;

    std::vector<double> weights(kGridPoints, 1.0);
    if (m_version == 2) {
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
        const int start = static_cast<int>(std::floor(i * segmentBlocks));
        const int length = std::min(n - start, longest);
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
        double phase = 0.5;
        for (int b = 0; b < kBandCount; ++b) {
            const std::vector<float>& level = m_bandLevels[b];
            double levelEnergy = 0.0;
            for (int t = start; t < start + length; ++t) {
                const double v = std::max(0.0f, level[t]);
                levelEnergy += v * v;
            }
            description.bandLevels[b] = std::sqrt(levelEnergy / segmentBlocks) * 50.0;

            phase = FindPhase(onsets[b], phase, quarter, start, weights, table);
            for (int k = 0; k < kGridPoints; ++k) {
                const double x = phase * quarter + start + k * half;
                description.onsetGrid[b][k] = std::max(0.0, ReadThree(onsets[b], x));
                description.fluxGrid[b][k] = std::max(0.0, ReadThree(positiveFlux[b], x));
                description.midLevelGrid[b][k] =
                    std::max(0.0, ReadAutoCorrelation(level, x + half / 2.0));
                description.smoothLevelGrid[b][k] =
                    std::max(0.0, (ReadThree(level, x) + 0.5 * ReadAutoCorrelation(level, x - 2.0) +
                                   0.5 * ReadAutoCorrelation(level, x + 2.0)) *
                                      0.25);
            }
        }
    }
    for (SegmentDescription& description : m_descriptions) {
        description.songLengthInSegments = n / segmentBlocks;
    }
}
