#include "TuningDetector.h"

#include <algorithm>
#include <cmath>

#include "platform/assert/HVXAssert.h"

namespace {

// A-weighting magnitude, not normalised at 1 kHz.
double aWeighting(double f) {
    const double f2 = f * f;
    return f2 * f2 * 1.4884e8 /
           ((f2 + 1.4884e8) * std::sqrt((f2 + 544496.41) * (f2 + 11599.29)) * (f2 + 424.36));
}

// floor() for |value| <= 1e15, without a library call.
double floorOf(double value) {
    const double truncated = double(static_cast<long long>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

}  // namespace

TuningDetector::TuningDetector(int resolution) : m_resolution(resolution) {
    HVX_ASSERT(resolution > 0 && (resolution & (resolution - 1)) == 0);
    for (int i = -kBlockLength; i <= kBlockLength; ++i) {
        m_regionWeights[size_t(i + kBlockLength)] =
            Hanning(float(0.5 * i / (kBlockLength + 1) + 0.5));
        m_regionPositions[size_t(i + kBlockLength)] = double(i) / kBlockLength;
    }
}

float TuningDetector::Hanning(float x) {
    static const float kPi = 3.14159265358979323846f;
    if (x > 0.0f && x < 1.0f) {
        return 0.5f - 0.5f * std::cos(2.0f * kPi * x);
    }
    return 0.0f;
}

void TuningDetector::AddPitches(const std::vector<SineWave>& sinusoids, float binHz) {
    const size_t offset = m_histograms.size();
    m_histograms.resize(offset + size_t(m_resolution), 0.0f);
    float* h = m_histograms.data() + offset;
    for (const SineWave& sine : sinusoids) {
        const float fHz = sine.frequency * binHz;
        const double w = aWeighting(fHz) * double(sine.amplitude) / std::pow(double(fHz), 0.25);
        const float p = 12.0f * std::log2(fHz / 440.0f);
        const float q = p - std::floor(p);
        for (int r = 0; r < m_resolution; ++r) {
            float x = float(r) / float(m_resolution) - q;
            x = (x - std::floor(x + 0.5f)) / 0.8f + 0.5f;
            const double bump = double(Hanning(x)) * w;
            h[r] = float(double(h[r]) + bump * bump);
        }
    }
}

double TuningDetector::CalculateScoreSlice(int frame, double deviation) const {
    if (frame < 0 || size_t(frame) >= GetNumberOfFrames()) {
        return 0.0;
    }
    return InterpolatedHistogram(GetHistogram(size_t(frame)), deviation);
}

double TuningDetector::InterpolatedHistogram(const float* h, double deviation) const {
    const double pos = m_resolution * deviation;
    if (!std::isfinite(pos) || std::fabs(pos) > 1e15) {
        return 0.0;
    }
    const double f = floorOf(pos);
    const double t = pos - f;
    const long long bin = static_cast<long long>(f);
    const long long mask = m_resolution - 1;
    return t * h[(bin + 1) & mask] + (1.0 - t) * h[bin & mask];
}

double TuningDetector::CalculateScoreRegion(int start, int length, double p0, double p1,
                                            double p2) const {
    if (length == kBlockLength) {
        RegionTerms terms;
        FillRegionTerms(p0, p1, terms);
        return ScoreRegionTerms(start, terms, p2);
    }
    // Frames outside the stream score +0 and leave the (never negative) sum as it is.
    const long long first = std::max(-(long long)length, -(long long)start);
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

void TuningDetector::FillRegionTerms(double p0, double p1, RegionTerms& terms) const {
    for (size_t at = 0; at < terms.size(); ++at) {
        const double x = m_regionPositions[at];
        terms[at] = p0 * x * x + p1 * x;
    }
}

double TuningDetector::ScoreRegionTerms(int start, const RegionTerms& terms, double p2) const {
    // As in CalculateScoreRegion: only the frames that exist.
    const long long first = std::max(-(long long)kBlockLength, -(long long)start);
    const long long last =
        std::min((long long)kBlockLength, (long long)GetNumberOfFrames() - 1 - (long long)start);
    double score = 0.0;
    for (long long i = first; i <= last; ++i) {
        const size_t at = size_t(i + kBlockLength);
        score += m_regionWeights[at] *
                 InterpolatedHistogram(GetHistogram(size_t(start + i)), terms[at] + p2);
    }
    return score;
}

void TuningDetector::TryParameters(int start, int length, std::array<double, 3>& p, double spanA,
                                   int countA, double spanB, int countB, double spanC,
                                   int countC) const {
    auto step = [](double span, int count) {
        const double value = count > 0 ? span / count : span;
        return value > 0.0 ? value : 1.0;
    };
    const double stepA = step(spanA, countA);
    const double stepB = step(spanB, countB);
    const double stepC = step(spanC, countC);
    const std::array<double, 3> origin = p;
    const bool standard = length == kBlockLength;
    double bestScore = -1e9;
    RegionTerms terms;
    for (int i = -countA; i <= countA; ++i) {
        for (int j = -countB; j <= countB; ++j) {
            const double a = origin[0] + i * stepA;
            const double b = origin[1] + j * stepB;
            // The candidates of one (a, b) share their quadratic and linear terms.
            if (standard) {
                FillRegionTerms(a, b, terms);
            }
            for (int k = -countC; k <= countC; ++k) {
                const double c = origin[2] + k * stepC;
                const double score = standard ? ScoreRegionTerms(start, terms, c)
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
    TryParameters(start, length, p, 0.0, 0, 0.0, 0, 0.5, 8);
    double spanA = 0.05;
    double spanB = 0.4;
    double spanC = 0.2;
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
    for (int u = 0; u < frames; u += kBlockLength) {
        std::array<double, 3> p = CalculateBestCurve(u, kBlockLength);
        const double previousEnd = previous[2] + previous[1] * 0.5 + previous[0] * 0.25;
        const double start = p[0] * 0.25 - p[1] * 0.5 + p[2];
        p[2] += std::floor(previousEnd - start + 0.5);
        for (int k = -kBlockLength; k <= kBlockLength; ++k) {
            const int frame = u + k;
            if (frame < 0 || frame >= frames) {
                continue;
            }
            const double x = double(k) / kBlockLength;
            const double v = p[0] * x * x + p[1] * x + p[2];
            const double m = std::min(1.0f, Hanning(std::min(0.5f, float(k + 17) / 34.0f)));
            double& old = curve[size_t(frame)];
            old = old + (v - old) * m;
        }
        previous = p;
    }
    m_curve = std::move(curve);
}
