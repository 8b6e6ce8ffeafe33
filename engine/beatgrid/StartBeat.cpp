/*
 * Moves the start of a beat grid to the beat where the music seems to begin. SelectStartBeat turns
 * the onset array into a held envelope, takes its peaks and snaps them to the grid. If the first
 * remaining peak lies on a whole beat early enough, OnsetRule walks back from it; otherwise
 * MelodyRule looks for the entry of the melody. Both rules measure melody through
 * GetMelodyLoudnessBetweenBeats. The beats are then read out again from the chosen position.
 */
#include "StartBeat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "AlignedVector.h"

namespace HVX::tarvon {

namespace {

constexpr int kEnvelopeDelay = 64;  // frames of silence ahead of the onset envelope
constexpr double kEnvelopeSeconds = 20.0;
constexpr double kPeakFloor = 3276.8;  // 12.8 on the envelope's 1/256 scale
constexpr double kOnBeat = 0.08;       // largest distance of a snapped onset, in beats
constexpr double kLatestOnset = 18.0;  // seconds
// Shared by the conversions between time and beat position here, so that going to a position and
// back extrapolates the same way beyond the grid.
constexpr AudioFileBeats::ExtrapolateMethod kEdge = AudioFileBeats::EdgeIntervals;

int16_t ToSample(double x) {
    // NaN fails this comparison too, which is why it is sorted out here and becomes 0.
    if (!(x > -32768.0)) return x != x ? 0 : -32768;
    if (x >= 32767.0) return 32767;
    return static_cast<int16_t>(std::trunc(x));
}

// The argument order matters: std::max returns its first argument when the second is NaN, so NaN
// gives 0.
int16_t ToEnvelope(double x) { return ToSample(std::max(0.0, x)); }

double CatmullRom(double pm1, double p0, double p1, double p2, double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    return p0 * (1.0 - 2.5 * t2 + 1.5 * t3) + p1 * (0.5 * t + 2.0 * t2 - 1.5 * t3) +
           pm1 * (-0.5 * t + t2 - 0.5 * t3) + p2 * (-0.5 * t2 + 0.5 * t3);
}

// Onset strength of the first 20 s at frame rate, delayed by 64 frames, then at four times the
// frame rate.
AlignedVector<int16_t> OnsetEnvelope(const WaveformFeatures& data) {
    const WaveformFeatures::Array& onset = data.arrays[1];
    const double frames = data.sampleRate * kEnvelopeSeconds / data.hopSize;
    int64_t count = onset.FrameCount();
    // The negated test also catches NaN. At 44100 Hz and a hop of 1024 the limit is 861 frames;
    // the 64 frames of delay count towards it, leaving 797 onset frames, about 18.5 s.
    if (!(frames >= 0.0)) {
        count = 0;
    } else if (frames < static_cast<double>(count)) {
        count = static_cast<int64_t>(frames);
    }
    AlignedVector<int16_t> env(count, 0);
    for (int64_t j = kEnvelopeDelay; j < count; ++j) {
        const int64_t f = j - kEnvelopeDelay;
        if (onset.isSet[f]) env[j] = ToSample(static_cast<double>(onset.values[f]) * 256.0);
    }
    AlignedVector<int16_t> up(4 * count, 0);
    auto at = [&](int64_t i) {
        return static_cast<double>(env[std::clamp<int64_t>(i, 0, count - 1)]);
    };
    for (int64_t j = 0; j < count; ++j) {
        up[4 * j] = env[j];
        for (int k = 1; k <= 3; ++k) {
            const double v = CatmullRom(at(j - 1), at(j), at(j + 1), at(j + 2), k * 0.25);
            // Interpolation can dip below 0 beside a steep attack, hence the clamp.
            up[4 * j + k] = ToEnvelope(v);
        }
    }
    return up;
}

// Holds each rise for a while, then lets it fall along a quarter circle, so that only the first
// attack of a sustained sound makes a peak.
void HoldEnvelope(AlignedVector<int16_t>& up) {
    double held = 0.0;
    double counter = 0.0;
    for (int16_t& value : up) {
        const double x = value * 0.00390625;
        // A louder attack is held longer. With held = 12.8 the span is 58.4 * 0.75 = 43.8
        // quarter-frames: the level stays flat for about 9 of them and reaches 0 after 31. From
        // held = 23.3 upwards the span stays at 67.5.
        const double span = std::min(90.0, 3.0 * held + 20.0) * 0.75;
        const double a = counter / span + 0.3;
        const double g = a * a >= 1.0 ? 0.0 : 1.17 * std::sqrt(1.0 - a * a);
        const double gc = std::min(1.0, g);
        if (x > held * gc) {
            value = ToEnvelope((x + 0.1) * 256.0);
            held = x;
            counter = 1.0;
        } else {
            // The 0.1 is added in both branches, so silence settles at 25 rather than 0.
            value = ToEnvelope((gc * held + 0.1) * 256.0);
            counter += 1.0;
        }
    }
}

struct Peak {
    double position;  // quarter-frames
    double value;
};

std::vector<Peak> FindPeaks(const AlignedVector<int16_t>& up) {
    std::vector<Peak> peaks;
    for (size_t b = 1; b + 1 < up.size(); ++b) {
        // The strict test on the left makes a plateau count once, at its first sample.
        if (up[b] > up[b - 1] && up[b] >= up[b + 1] && up[b] >= kPeakFloor) {
            // Positions are set 6 quarter-frames late: index 400 becomes 406, which is 37.5 frames
            // after the delay, or 0.87 s at 44100 Hz and a hop of 1024.
            peaks.push_back({static_cast<double>(b + 6), static_cast<double>(up[b])});
        }
    }
    return peaks;
}

double QuarterFramesToSeconds(double position, const WaveformFeatures& data) {
    return (position / 4.0 - kEnvelopeDelay) * data.hopSize / data.sampleRate;
}

// Peaks more than 0.08 beats from every quarter beat (half beat when fast) are dropped; the
// others move onto it.
void SnapPeaks(std::vector<Peak>& peaks, const AudioFileBeats& grid, const WaveformFeatures& data) {
    const double snap = grid.GetOverallTempo() < 158.0 ? 4.0 : 2.0;
    std::vector<Peak> kept;
    for (const Peak& peak : peaks) {
        const double p =
            grid.GetNormalizedBeatPosition(QuarterFramesToSeconds(peak.position, data), 1, kEdge);
        // With quarter beats, p = 3.30 rounds to 3.25 and is kept at a distance of 0.05; p = 3.36
        // also rounds to 3.25 but is dropped at 0.11.
        const double q = std::floor(snap * p + 0.5) / snap;
        if (!(std::fabs(q - p) <= kOnBeat)) continue;
        const double time = grid.GetTimeAtNormalizedBeatPosition(q, 1, kEdge);
        // The inverse of QuarterFramesToSeconds, so the delay must be added back before scaling by
        // 4.
        kept.push_back(
            {(time * data.sampleRate / data.hopSize + kEnvelopeDelay) * 4.0, peak.value});
    }
    peaks.swap(kept);
}

// Steps back whole phrases while the melody before u is loud enough, leaving out one beat at
// either end of the phrase. From 40 with melody throughout it goes 24, 8, 0. A start below 8 is
// returned as it is.
double OnsetRule(const AudioFileBeats& grid, const WaveformFeatures& data, double u) {
    while (u >= 16.0) {
        if (GetMelodyLoudnessBetweenBeats(grid, data, u - 15.0, u - 1.0) < 10.0) break;
        u -= 16.0;
    }
    while (u >= 8.0) {
        if (GetMelodyLoudnessBetweenBeats(grid, data, u - 7.0, u - 1.0) < 20.0) break;
        u -= 8.0;
    }
    return u;
}

double MelodyRule(const AudioFileBeats& grid, const WaveformFeatures& data, double limit) {
    double mel[32];
    for (int k = 0; k < 32; ++k) {
        mel[k] = GetMelodyLoudnessBetweenBeats(grid, data, k * 0.5, (k + 1) * 0.5);
    }
    // At most one beat can qualify: loud melody at one beat rules out all later ones, and the
    // silence before it rules out the earlier ones. Beat 0 is handled apart because it has no half
    // beats before it.
    for (int n = 8; n >= 0; --n) {
        if (n > limit) continue;
        const double before = n == 0 ? 0.0 : *std::max_element(mel, mel + 2 * n);
        if (before < 0.1 && mel[2 * n] > 50.0) return n;
    }
    return 0.0;
}

}  // namespace

double GetMelodyLoudnessBetweenBeats(const AudioFileBeats& beats, const WaveformFeatures& data,
                                     double fromPosition, double toPosition) {
    const double t0 = beats.GetTimeAtNormalizedBeatPosition(fromPosition, 1, kEdge);
    const double t1 = beats.GetTimeAtNormalizedBeatPosition(toPosition, 1, kEdge);
    const double rate = data.sampleRate / data.hopSize;
    const WaveformFeatures::Array& melody = data.arrays[2];
    const double first = std::max(0.0, std::ceil(t0 * rate));
    const double end = std::min(static_cast<double>(melody.FrameCount()), std::floor(rate * t1));
    // Returning here when no whole frame fits also guards the division below, since end > first
    // implies t1 > t0.
    if (!(end > first)) return 0.0;
    double sum = 0.0;
    for (int64_t i = static_cast<int64_t>(first); i < static_cast<int64_t>(end); ++i) {
        sum += melody.values[i];
    }
    // Divides by the full time between the positions, even where the frames were clipped to the
    // array.
    return sum / (t1 - t0);
}

double GetMelodyLoudnessBetweenBeats(const AudioFileBeats& beats, const WaveformData& data,
                                     double fromPosition, double toPosition) {
    return GetMelodyLoudnessBetweenBeats(beats, ReadWaveformFeatures(data), fromPosition,
                                         toPosition);
}

AudioFileBeats SelectStartBeat(const AudioFileBeats& grid, const WaveformFeatures& data) {
    const double tempo = grid.GetOverallTempo() * (grid.GetHalfBeatsEnabled() ? 2.0 : 1.0);
    AudioFileBeats result(grid.GetBeats(), tempo, grid.GetDuration());
    // Positions and loudness are judged on this grid with its tempo passed through FixTempoRange,
    // while the returned grid carries the tempo from above.
    const AudioFileBeats g2(result.GetBeats(), FixTempoRange(tempo, 79, 192), result.GetDuration());
    double s = 0.0;
    if (data.hopSize > 0 && data.sampleRate > 0.0 && g2.GetBeats().size() >= 2) {
        AlignedVector<int16_t> up = OnsetEnvelope(data);
        HoldEnvelope(up);
        std::vector<Peak> peaks = FindPeaks(up);
        SnapPeaks(peaks, g2, data);
        const double first = peaks.empty() ? 0.0 : QuarterFramesToSeconds(peaks[0].position, data);
        const double p = g2.GetNormalizedBeatPosition(first, 1, kEdge);
        const double r = std::floor(p + 0.5);
        // A first peak snapped to a quarter or half beat fails here, since it is at least 0.25
        // from a whole one.
        if (std::fabs(r - p) <= kOnBeat && first <= kLatestOnset && !peaks.empty()) {
            s = OnsetRule(g2, data, r);
        } else {
            // A first peak limits the search to beats not after it. Without peaks, 512 exceeds the
            // highest beat tried and so sets no limit.
            s = MelodyRule(g2, data, peaks.empty() ? 512.0 : p);
        }
    }
    const std::vector<double>& b = g2.GetBeats();
    const double n = static_cast<double>(b.size());
    // Unless at least three beats would remain from s on, the grid keeps its beats. With 100 beats
    // and s = 4 the new grid has 96 entries, positions 4 to 99; s = -1 adds one extrapolated beat
    // in front.
    if (s < -1.0 || s + 2.0 >= n) return result;
    std::vector<double> entries;
    const int64_t count = static_cast<int64_t>(std::floor(n - s));
    entries.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        entries.push_back(g2.GetTimeAtNormalizedBeatPosition(s + static_cast<double>(i), 1, kEdge));
    }
    return AudioFileBeats(entries, tempo, g2.GetDuration());
}

AudioFileBeats SelectStartBeat(const AudioFileBeats& grid, const WaveformData& data) {
    return SelectStartBeat(grid, ReadWaveformFeatures(data));
}

}  // namespace HVX::tarvon
