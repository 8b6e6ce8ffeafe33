// Segments of 32 beats and their beat-synchronous band pictures: the second half of
// EnergyFeatureExtractor::ProcessSpectrum.
#include <algorithm>
#include <cmath>

#include "EnergyFeatureExtractor.h"

namespace {

constexpr int kBeatsPerSegment = 32;
constexpr double kPhaseStep = 1.0 / 256.0;

std::vector<std::vector<double>> ZeroGrid() {
    return std::vector<std::vector<double>>(
        EnergyFeatureExtractor::kBandCount,
        std::vector<double>(EnergyFeatureExtractor::kGridPoints));
}

// The best phase (in quarter beats) of a band's onsets around `centre`. Built per instruction
// set: with SSE4.1 and later the floor of each read is one instruction instead of a call.
[[gnu::target_clones("avx2", "default")]] double FindPhase(const std::vector<float>& onset,
                                                           double centre, double quarter,
                                                           double start,
                                                           const std::vector<double>& weights) {
    double bestScore = -1.0;
    double bestPhase = 0.0;
    for (double d = -0.5; d <= 0.5; d += kPhaseStep) {
        const double phase = centre + d;
        double score = 0.0;
        for (int k = 0; k < EnergyFeatureExtractor::kGridPoints; ++k) {
            score += ReadAutoCorrelation(onset, (phase + k) * quarter + start) * weights[k];
        }
        if (score > bestScore) {
            bestScore = score;
            bestPhase = phase;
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

            phase = FindPhase(onsets[b], phase, quarter, start, weights);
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
