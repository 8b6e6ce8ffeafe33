/*
 * Measures the loudness of a stream by counting how often each level occurs and reducing the
 * counts to a gated RMS value in decibels. A sample pair passes through gain, peak tracking and an
 * optional look-ahead limiter, and is then counted as raw magnitudes, as smoothed envelopes or as
 * both, depending on the version in the settings. The envelopes, limiter state and counts carry
 * over between calls until Reset. Changes to the rate or times recompute the smoothing
 * coefficients for later samples and leave the existing counts alone.
 */
#include "VolumeHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

// At 44100 Hz this gives 88 samples of lookahead; the slack makes the ring longer than the delay,
// so the slot being written is not the one being read.
constexpr double kLookaheadSeconds = 0.002;
constexpr int kLookaheadSlack = 8;
constexpr double kEnvelopeBoostDb = 3.2;
constexpr double kSoftGateRaiseDb = 3.0;

// The step of a one-pole smoother whose remaining distance halves in `time` seconds. At 1000 Hz
// and 0.01 s it is 1 - 2^-0.1, about 0.067, and ten such steps cover half the way.
double Coefficient(double sampleRate, double time) {
    return 1.0 - std::pow(2.0, -1.0 / (sampleRate * time));
}

// NaN is silence and infinities are full scale; finite samples pass unchanged.
float Finite(float sample) {
    // Without this a single NaN would stay in the recursive envelopes for the rest of the stream.
    if (std::isnan(sample)) return 0.0f;
    if (std::isinf(sample)) return sample > 0 ? 1.0f : -1.0f;
    return sample;
}

}  // namespace

VolumeHistogram::VolumeHistogram() {
    Reset();
    UpdateHistogramTimeParameters();
}

// Clears what was measured but keeps settings, rate and gain. The limiter envelope restarts at 1,
// which means no attenuation.
void VolumeHistogram::Reset() {
    m_magnitudes.assign(m_size, 0);
    m_envelopes.assign(m_size, 0);
    m_limiterEnvelope = 1.0f;
    m_peak = 0.0f;
    // The write position can stay where it is, because with all slots at zero the starting point
    // makes no difference.
    std::fill(m_lookahead.begin(), m_lookahead.end(), 0.0f);
    for (HistogramSmoothingState& state : m_smoothing) state.envelope[0] = state.envelope[1] = 0.0;
    UpdateLimiterParameters();
}

void VolumeHistogram::SetSettings(VolumeHistogramSettings& settings) {
    m_settings = settings;
    UpdateHistogramTimeParameters();
}

void VolumeHistogram::SetSampleRate(double sampleRate) {
    if (sampleRate == m_sampleRate) return;
    m_sampleRate = sampleRate;
    // Both sets of coefficients are per-sample steps, so both depend on the rate.
    UpdateLimiterParameters();
    UpdateHistogramTimeParameters();
}

void VolumeHistogram::SetLimiterReleaseTime(double releaseTime) {
    if (releaseTime == m_limiterReleaseTime) return;
    m_limiterReleaseTime = releaseTime;
    UpdateLimiterParameters();
}

// Affects only samples added afterwards; levels already counted are not rescaled.
void VolumeHistogram::SetGain(double gainDb) {
    m_gainDb = gainDb;
    m_gainFactor = db2lin(gainDb);
}

void VolumeHistogram::UpdateLimiterParameters() {
    m_limiterReleaseCoefficient = Coefficient(m_sampleRate, m_limiterReleaseTime);
    m_limiterAttackCoefficient = Coefficient(m_sampleRate, m_limiterAttackTime);
    // A rate that is not a sane positive number gets no lookahead rather than an undefined length.
    const double frames = m_sampleRate * kLookaheadSeconds;
    // NaN fails both comparisons and gives 0, and the upper bound keeps the cast to int in range.
    const int length = frames >= 0.0 && frames < 1e7 ? static_cast<int>(frames) : 0;
    // The ring is rebuilt only if its length changes, so a new release time does not discard the
    // peaks still waiting in it.
    if (length != m_lookaheadLength || m_lookahead.empty()) {
        m_lookaheadLength = length;
        m_lookahead.assign(length + kLookaheadSlack, 0.0f);
        // A shorter ring could otherwise leave the write position past its end.
        m_lookaheadWrite %= static_cast<int>(m_lookahead.size());
    }
}

void VolumeHistogram::UpdateHistogramTimeParameters() {
    for (HistogramSmoothingState& state : m_smoothing) {
        state.attackCoefficient = Coefficient(m_sampleRate, state.attackTime);
        state.releaseCoefficient = Coefficient(m_sampleRate, state.releaseTime);
    }
}

// Handles one frame of two channels. The peak is taken after the gain but before the limiter, so
// the reported maximum ignores limiting. Both channels share one limiter envelope, driven by the
// louder of them, which preserves their balance.
void VolumeHistogram::AddHist(float a, float b) {
    float magnitudeA = static_cast<float>(std::fabs(Finite(a) * m_gainFactor));
    float magnitudeB = static_cast<float>(std::fabs(Finite(b) * m_gainFactor));
    m_peak = std::max({m_peak, magnitudeA, magnitudeB});
    if (m_limiterEnabled) {
        float p = std::max(magnitudeA, magnitudeB);
        if (m_lookaheadLength > 0) {
            // React to the louder of this peak and the one L samples ago.
            const int n = static_cast<int>(m_lookahead.size());
            // The peak is stored L slots ahead and read when the position gets there: with L = 88
            // and 96 slots, a peak stored from position 0 lands in slot 88 and is read 88 calls
            // later.
            m_lookahead[(m_lookaheadWrite + m_lookaheadLength) % n] = p;
            p = std::max(m_lookahead[m_lookaheadWrite], p);
            m_lookaheadWrite = (m_lookaheadWrite + 1) % n;
        }
        const double e = m_limiterEnvelope;
        // Above the envelope the attack applies; otherwise it relaxes towards the peak but not
        // below 1. From 2 with a peak of 0.5 the target is 1, so the division below attenuates and
        // does not boost quiet passages.
        if (p > m_limiterEnvelope) {
            m_limiterEnvelope = static_cast<float>(e + (p - e) * m_limiterAttackCoefficient);
        } else {
            m_limiterEnvelope =
                static_cast<float>(e + (std::max(1.0f, p) - e) * m_limiterReleaseCoefficient);
        }
        magnitudeA /= m_limiterEnvelope;
        magnitudeB /= m_limiterEnvelope;
    }
    // Version 3 fills both histograms from the same limited magnitudes.
    if (m_settings.version == 2 || m_settings.version == 3) AddHistV2(magnitudeA, magnitudeB);
    if (m_settings.version == 1 || m_settings.version == 3) {
        ++m_magnitudes[BinOf(magnitudeA)];
        ++m_magnitudes[BinOf(magnitudeB)];
    }
}

// Every smoothing state keeps an envelope per channel and adds its weight to one bin per channel
// and frame, so the counts measure how long an envelope stayed at a level.
void VolumeHistogram::AddHistV2(double x0, double x1) {
    const double x[2] = {x0, x1};
    for (HistogramSmoothingState& state : m_smoothing) {
        for (int c = 0; c < 2; ++c) {
            double& envelope = state.envelope[c];
            // Both read first, so the choice compiles to a select rather than a branch.
            const double attack = state.attackCoefficient;
            const double release = state.releaseCoefficient;
            const double coefficient = x[c] > envelope ? attack : release;
            envelope += (x[c] - envelope) * coefficient;
            m_envelopes[BinOf(envelope)] += state.weight;
        }
    }
}

void VolumeHistogram::AddHistFrames(const float* samples, size_t frames, int channels) {
    const size_t stride = static_cast<size_t>(std::max(channels, 1));
    // Mono input reads its one channel as both, giving the counts of a stereo stream with equal
    // channels. Of more than two channels just the first two are used.
    const size_t second = stride == 1 ? 0 : 1;
    // The fast path updates nothing but the peak and one state's envelopes, so it is valid only
    // when the limiter is off, raw magnitudes are not counted and there is a single state.
    if (!m_limiterEnabled && m_settings.version == 2 && m_smoothing.size() == 1) {
        AddEnvelopeFrames(samples, frames, stride, second);
        return;
    }
    for (size_t j = 0; j < frames; ++j) AddHist(samples[j * stride], samples[j * stride + second]);
}

void VolumeHistogram::AddEnvelopeFrames(const float* samples, size_t frames, size_t stride,
                                        size_t second) {
    // Both channels' envelopes side by side in one vector: each lane does the scalar arithmetic
    // (IEEE operations, no contraction), so the counts are those of AddHistV2.
    using Pair = double __attribute__((vector_size(16)));
    using BinPair = int64_t __attribute__((vector_size(16)));
    HistogramSmoothingState& state = m_smoothing.front();
    const double attack = state.attackCoefficient;
    const double release = state.releaseCoefficient;
    const uint64_t weight = static_cast<uint64_t>(static_cast<int64_t>(state.weight));
    const double gain = m_gainFactor;
    const double size = static_cast<double>(m_size);
    const Pair scale = {size, size};
    const Pair top = {size - 1.0, size - 1.0};
    const Pair zero = {0.0, 0.0};
    const Pair attacks = {attack, attack};
    const Pair releases = {release, release};
    // Equal times (the usual case) make the choice of coefficient moot; without the comparison
    // each frame's update waits on three operations instead of five.
    const bool oneCoefficient = attack == release;
    // The envelope and peak are worked on as local copies and must be written back after the loop,
    // or the next call would start from old values.
    Pair envelope = {state.envelope[0], state.envelope[1]};
    float peak = m_peak;
    uint64_t* counts = m_envelopes.data();
    // Each channel's envelope moves slowly: its current bin and the frame at which it entered it.
    size_t bin[2] = {0, 0};
    size_t since[2] = {0, 0};
    for (size_t j = 0; j < frames; ++j) {
        const float* frame = samples + j * stride;
        // Rounding to float matches AddHist, which does the same before the envelope sees the
        // value.
        const float left = static_cast<float>(std::fabs(Finite(frame[0]) * gain));
        const float right = static_cast<float>(std::fabs(Finite(frame[second]) * gain));
        peak = std::max({peak, left, right});
        const Pair x = {left, right};
        const Pair coefficient = oneCoefficient ? attacks : (x > envelope ? attacks : releases);
        envelope = envelope + (x - envelope) * coefficient;
        // BinOf for both lanes: the position clamped to the top bin, then NaN and negatives to 0.
        const Pair position = envelope * scale;
        const Pair clamped = top < position ? top : position;
        const BinPair b = __builtin_convertvector(zero < clamped ? clamped : zero, BinPair);
        for (int c = 0; c < 2; ++c) {
            if (static_cast<size_t>(b[c]) == bin[c]) continue;
            // Counts are added per run instead of per frame: an envelope that enters a bin at
            // frame 10 and leaves at frame 20 adds 10 × weight once. The initial bin 0 adds
            // nothing if the first frame is already elsewhere.
            counts[bin[c]] += (j - since[c]) * weight;
            bin[c] = static_cast<size_t>(b[c]);
            since[c] = j;
        }
    }
    m_peak = peak;
    // Adds the run still open at the end of the block, which no change of bin has flushed.
    for (int c = 0; c < 2; ++c) counts[bin[c]] += (frames - since[c]) * weight;
    state.envelope[0] = envelope[0];
    state.envelope[1] = envelope[1];
}

// Version 1 and below uses raw magnitudes with a hard gate, higher ones the envelopes with a soft
// gate and a fixed boost. With nothing counted the results are -200 and -196.8.
double VolumeHistogram::GetVolume(double referenceDb) const {
    if (m_settings.version <= 1)
        return GetAv(m_settings.thresholdDb, referenceDb, m_magnitudes, false);
    return GetAv(m_settings.thresholdDb, referenceDb, m_envelopes, true) + kEnvelopeBoostDb;
}

// Takes the RMS over the bins above a gate. The threshold is relative to the loudest usable level,
// the smallest of full scale, the measured peak and the reference, so the gate follows the level
// of the material.
double VolumeHistogram::GetAv(double thresholdDb, double referenceDb,
                              const std::vector<uint64_t>& counts, bool softGate) const {
    if (softGate) thresholdDb += kSoftGateRaiseDb;
    const double n = static_cast<double>(counts.size());
    const double cap = referenceDb > -1e9 ? std::pow(10.0, referenceDb / 20.0) : 0.0;
    const double top = std::min(std::min(1.0, static_cast<double>(m_peak)), cap);
    const double low = (thresholdDb > -1e9 ? std::pow(10.0, thresholdDb / 20.0) : 0.0) * top;
    const double position = std::min(n, std::max(0.0, low * n));
    // With 1024 bins, a top of 1 and a hard threshold of -20 dB, low is 0.1, position 102.4 and
    // gate 102. The gate can equal the bin count, which is why it is checked before indexing.
    const size_t gate = static_cast<size_t>(std::min(n, std::floor(position)));
    // A bin stands for the mean of its two edges, both cut at the top level so that a bin reaching
    // past the peak is not overrated.
    auto level = [&](size_t k) {
        return std::min(cap, (std::min(top, k / n) + std::min(top, (k + 1) / n)) / 2.0);
    };

    double weights = 0.0;
    double squares = 0.0;
    for (size_t k = gate + 1; k < counts.size(); ++k) {
        const double l = level(k);
        weights += counts[k];
        squares += l * l * counts[k];
    }
    if (!softGate) {
        if (gate < counts.size()) {
            // The gate bin counts by the share lying above the threshold: at position 102.4, bin
            // 102 has weight 0.6, and its lower edge is raised to the threshold.
            const double weight =
                counts[gate] * (1.0 - std::min(1.0, std::max(0.0, position - gate)));
            const double l = std::min(
                cap,
                (std::min(top, std::max(low, gate / n)) + std::min(top, (gate + 1) / n)) / 2.0);
            weights += weight;
            squares += l * l * weight;
        }
    } else {
        // Bins fade in linearly between half the gate position and the gate.
        for (size_t k = 0; k <= gate && k < counts.size(); ++k) {
            // The ramp uses bin centres: at position 100, bin 49 gives -0.01 and is skipped, bin
            // 75 gives 0.51 and bin 100 is capped at 1. At position 0 the division yields
            // infinity, so bin 0 counts in full.
            const double t = (k + 0.5 - position / 2.0) / (position / 2.0);
            if (t >= 0.0) {
                const double weight = counts[k] * std::min(1.0, t);
                const double l = level(k);
                weights += weight;
                squares += l * l * weight;
            }
        }
    }
    // Covers an empty histogram and one gated out completely, and keeps the division and the
    // logarithm defined.
    if (weights > 0.0 && squares > 0.0) {
        const double rms = std::sqrt(squares / weights);
        return std::max(-200.0, rms <= 1e-9 ? -1e9 : 20.0 * std::log10(rms));
    }
    return -200.0;
}

double VolumeHistogram::GetMaxVolume() const { return std::min(1.0, static_cast<double>(m_peak)); }

// The peak is capped at 1, so the result lies between -200 and 0 dB.
double VolumeHistogram::GetMaxDB() const {
    const double peak = GetMaxVolume();
    if (peak <= 0.0) return -200.0;
    return std::max(-200.0, lin2db(peak));
}

// Reads the histogram GetVolume would use, and returns 0 for a bin out of range.
uint64_t VolumeHistogram::GetValue(int bin) const {
    if (bin < 0 || static_cast<uint64_t>(bin) >= m_size) return 0;
    return m_settings.version < 2 ? m_magnitudes[bin] : m_envelopes[bin];
}

// -1e9 dB stands for silence in both directions: it converts to exactly 0, and lin2db returns it
// for values up to 1e-9.
double VolumeHistogram::db2lin(double db) { return db <= -1e9 ? 0.0 : std::pow(10.0, db / 20.0); }

double VolumeHistogram::lin2db(double linear) {
    return linear <= 1e-9 ? -1e9 : 20.0 * std::log10(linear);
}
