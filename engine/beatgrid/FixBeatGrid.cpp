/*
 * Turns a tracked list of beats into an evenly spaced one that fits the onset signal, reaches back
 * to the song's beginning and opens on a chosen start beat. FixBeatGrid works on a copy of the
 * input, which BuildUniformGrid replaces only once it has judged the tracker's intervals, settled
 * a tempo, searched period and phase and written the beat times. A false from it is no error: the
 * copy goes on unchanged. ExtendBeatGridToBeginning and SelectStartBeat follow in either case, in
 * that order. The search counts in frames and periods, the rest in seconds.
 */
#include "FixBeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Hanning.h"
#include "OnsetTempo.h"
#include "StartBeat.h"

namespace HVX::tarvon {

namespace {

constexpr int kBlockIntervals = 32;
// 65 beats make 64 intervals, two full blocks of 32, the fewest that can be compared with each
// other.
constexpr int kMinimumJudgedBeats = 65;
constexpr double kShortestInterval = 0.00001;
constexpr double kLargestBlockDeviation = 1.23;
constexpr double kDefaultPeriod = 0.46875;  // 128 BPM
constexpr double kDelayFrames = 1.55;
// A uniform grid needs a period above 1 ms; below that the tracker's grid is kept.
constexpr double kShortestPeriod = 0.001;
// Bounds on grids built here: no real song comes near them, and they keep degenerate input
// from allocating without limit.
constexpr double kMostGeneratedBeats = 1 << 22;
constexpr double kMostPrependedBeats = 1 << 20;
constexpr AudioFileBeats::ExtrapolateMethod kEdge = AudioFileBeats::EdgeIntervals;

bool ValidTempo(double tempo) { return tempo >= 10.0 && tempo <= 1000.0; }

double Fraction(double x) { return x - std::floor(x); }

struct GridCheck {
    bool keepTracker = false;  // the tracker's grid goes on unchanged
    bool valid = false;        // tracker tempo and g both usable
    double g = 0.0;            // tempo of the median block of intervals
};

GridCheck CheckTrackerGrid(const AudioFileBeats& input) {
    GridCheck check;
    check.valid = ValidTempo(input.GetOverallTempo());
    const std::vector<double>& b = input.GetBeats();
    // A short list is not judged. As keepTracker stays false, a uniform grid can still be built,
    // from the onset tempo alone.
    if (b.size() < kMinimumJudgedBeats) {
        check.valid = false;
        return check;
    }
    std::vector<double> means;
    double blockSum = 0.0;
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        const double interval = b[i + 1] - b[i];
        // The negated comparison makes NaN fail as well. A single repeated, backward or non-finite
        // beat time is enough to keep the tracker's whole grid.
        if (!(interval > kShortestInterval) || !std::isfinite(interval)) {
            check.keepTracker = true;
            return check;
        }
        blockSum += interval;
        if ((i + 1) % kBlockIntervals == 0) {
            means.push_back(blockSum / kBlockIntervals);
            blockSum = 0.0;
        }
    }
    std::qsort(means.data(), means.size(), sizeof(double), FloatComparator<double>);
    const size_t c = means.size();
    double median = 0.0;
    if (c == 1) {
        median = means[0];
    } else if (c > 1) {
        // An even count puts the median between the two middle means: four means give index 1.5
        // and low 1, so the result lies midway between means[1] and means[2].
        const double index = static_cast<double>(c - 1) * 0.5;
        const size_t low = std::min(static_cast<size_t>(std::floor(index)), c - 2);
        median = means[low] + (means[low + 1] - means[low]) * (index - static_cast<double>(low));
    }
    check.g = median < 0.0 ? 0.0 : 60.0 / median;
    double deviation = -1.0;
    for (double mean : means) {
        const double r = mean / median;
        // Taking the larger of r and 1 / r treats slow and fast blocks alike: around a median of
        // 0.5 s, block means of 0.62 s (1.24) and 0.4 s (1.25) both exceed the limit of 1.23.
        deviation = std::max(deviation, std::max(r, 1.0 / r));
    }
    if (deviation > kLargestBlockDeviation) {
        check.keepTracker = true;
        return check;
    }
    check.valid = check.valid && ValidTempo(check.g);
    return check;
}

// Turns an estimate standing in a known ratio to the tracker's tempo g into g.
double CorrectRatio(double t, double g) {
    while (t > 1.75 * g) t *= 0.5;
    while (t < g / 1.75) t *= 2.0;
    // The loops above end only for t and g above 0, which holds because the caller comes here with
    // both between 10 and 1000. What gets scaled below is the estimate, so its own fine value
    // survives: 96.5 against 128 has the ratio 0.754 and becomes 128.67, not 128.
    const double r = t / g;
    auto near = [r](double ratio) { return std::fabs(r - ratio) < 0.01; };
    if (near(0.75) && g >= 116 && g <= 140) return t * 4.0 / 3.0;
    if (near(0.875) && g >= 116 && g <= 140) return t * 1.1428571428571428;
    if (near(0.6666666666666666) && g >= 110) return t * 1.5;
    if (near(1.4444444444444444) && g >= 85 && g <= 100) return t * 0.6923076923076923;
    if (near(1.3333333333333333)) return t * 0.75;
    if (near(0.8)) return t * 1.25;
    return t;
}

struct Phase {
    double period = 0.0;  // frames; 0 when the search found no positive score
    double phase = 0.0;   // periods
};

// The onset signal as the beat score reads it, prepared once for all the candidates of a search.
struct ScoredSignal {
    explicit ScoredSignal(const AlignedVector<double>& values)
        : squares(values.size()), finite(std::all_of(values.begin(), values.end(), [](double v) {
              return std::isfinite(v);
          })) {
        for (size_t i = 0; i < values.size(); ++i) squares[i] = values[i] * values[i];
    }
    AlignedVector<double> squares;
    bool finite;
};

double BeatScore(const ScoredSignal& signal, double period, double phase,
                 AlignedVector<double>& perBeat) {
    perBeat.clear();
    if (!(period > 0.0)) return 0.0;
    const AlignedVector<double>& squares = signal.squares;
    const double shift = phase * period;
    const int64_t n = static_cast<int64_t>(squares.size());
    auto add = [&](int64_t i) {
        // e - 0.5 is the frame's place in beats, so k is the nearest beat and e - k - 0.5 the
        // distance from it in periods; w runs from 0 to 1 across -1/24 to 1/24. With period 48 and
        // phase 0.25, shift is 12 and frame 61 gives e = 1.521, k = 1 and w = 0.75.
        const double e = (static_cast<double>(i) - shift) / period + 0.5;
        const double k = std::floor(e);
        if (!(k >= 0.0)) return;
        const size_t index = static_cast<size_t>(k);
        if (perBeat.size() < index + 1) perBeat.resize(index + 1, 0.0);
        const double w = (e - k - 0.5) * 12.0 + 0.5;
        perBeat[index] += squares[i] * Hanning(w);
    };
    // A signal with non-finite values is read frame by frame, because infinity or NaN times a
    // weight of 0 is NaN and would be lost by visiting only the frames near beats.
    if (period < 8.0 || !signal.finite || n == 0) {
        for (int64_t i = 0; i < n; ++i) add(i);
    } else {
        // Only frames within period/24 of a beat have a Hann weight above 0; the others would
        // add exactly 0, so visiting just the frames around each beat gives identical sums. The
        // margin of a millionth of a period is far above the rounding of a frame's place in beats.
        const double lastBeat = std::floor((static_cast<double>(n - 1) - shift) / period + 0.5);
        if (lastBeat >= 0.0) perBeat.resize(static_cast<size_t>(lastBeat) + 1, 0.0);
        const double reach = period * (1.0 / 24.0 + 1e-6);
        for (double k = 0.0; k <= lastBeat; k += 1.0) {
            const double centre = shift + k * period;
            const int64_t from =
                std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - reach)));
            const int64_t to =
                std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(centre + reach)));
            for (int64_t i = from; i <= to; ++i) add(i);
        }
    }
    double sum = 0.0;
    for (double v : perBeat) sum += v;
    return sum;
}

// Searches from coarse to fine: stage 0 tries 17 periods within 0.08 % of the start against 65
// phases spread over a whole beat, and each later stage covers a smaller neighbourhood of the pick
// before it. Only scores above 0 count, so a silent signal returns a period of 0.
Phase SearchPhase(const AlignedVector<double>& onset, double startPeriod) {
    const ScoredSignal signal(onset);
    AlignedVector<double> perBeat;
    // Candidate periods stay within 0.1 % of the start, so one reservation serves them all.
    perBeat.reserve(static_cast<size_t>(onset.size() / (0.99 * startPeriod)) + 4);
    double period = startPeriod;
    double phase = 0.0;
    double step = 0.0001 * startPeriod;
    double span = 1.0;
    for (int stage = 0; stage < 6; ++stage) {
        const double basePeriod = period;
        const double basePhase = phase;
        period = 0.0;
        phase = 0.0;
        double best = 0.0;
        const int offsets = stage == 0 ? 8 : 4;
        const int phases = stage < 2 ? 32 : 6;
        // k = 0 with j = 0 repeats the previous stage's pick, so from stage 1 on no stage ends
        // below the score it started from.
        for (int k = -offsets; k <= offsets; ++k) {
            const double candidatePeriod = basePeriod + k * step;
            for (int j = -phases; j <= phases; ++j) {
                const double candidatePhase =
                    Fraction(static_cast<double>(j) / (2 * phases + 1) * span + basePhase);
                const double score = BeatScore(signal, candidatePeriod, candidatePhase, perBeat);
                if (score > best) {
                    best = score;
                    period = candidatePeriod;
                    phase = candidatePhase;
                }
            }
        }
        if (period == 0.0) return {};
        step *= 0.5;
        span *= 0.5;
        if (stage >= 4) {
            step *= 0.25;
            span *= 0.25;
        }
    }
    // The last stages stay close to one phase, so the finished period is tried again at each
    // quarter of a beat. The strict comparison keeps q = 0, the phase already found, on a tie.
    double bestQuarter = 0.0;
    double quarterPhase = 0.0;
    for (int q = 0; q < 4; ++q) {
        const double candidate = Fraction(q * 0.25 + phase);
        const double score = BeatScore(signal, period, candidate, perBeat);
        if (score > bestQuarter) {
            bestQuarter = score;
            quarterPhase = candidate;
        }
    }
    return {period, quarterPhase};
}

// The uniform grid of period p from offset o over the input's span; false when the input gives
// no usable span.
bool GenerateGrid(const AudioFileBeats& input, const WaveformFeatures& data, double p, double o,
                  std::vector<double>& times, double& duration) {
    const std::vector<double>& b = input.GetBeats();
    const double first = b.empty() ? 0.0 : b.front();
    // Picks the last grid time no more than 0.375 of a period after the tracker's first beat. With
    // p = 0.5 and o = 0.1, a first beat at 0.98 gives floor(2.135) = 2 and a start of 1.1, while
    // 0.9 gives floor(1.975) = 1 and 0.6.
    double start = std::floor((first - o) / p + 0.375) * p + o;
    if (start < -0.0001 - 4.0 * p) start += std::floor((-0.0001 - start) / p - 1.0) * p;
    while (start < -0.0001) start += p;

    duration = input.GetDuration();
    if (!(duration > 0.0) && data.totalFrames != 0 && data.sampleRate > 0.0) {
        duration = static_cast<double>(data.totalFrames) / data.sampleRate;
    }
    if (!(duration > 0.0) && !b.empty()) duration = b.back();
    const double limit = b.empty() ? duration : b.back() + p / 2.0;

    double end = limit;
    if (duration > 0.0) end = std::min(end, duration + 0.0001);
    const double count = (end - start) / p;
    if (!std::isfinite(start) || !(count < kMostGeneratedBeats)) return false;

    // The count bounds the loop too, for spans where adding p no longer changes a time.
    times.clear();
    const int64_t most = static_cast<int64_t>(std::max(0.0, count)) + 2;
    for (int64_t j = 0; j <= most; ++j) {
        const double t = start + j * p;
        // The first two times are written however short the span is, so the grid has at least one
        // interval.
        if (j >= 2 && ((duration > 0.0 && t - 0.0001 > duration) || t > limit)) break;
        times.push_back(t);
    }
    return true;
}

// Steps 3 to 9: the uniform grid, or false when the tracker's grid is to be kept.
bool BuildUniformGrid(const AudioFileBeats& input, const WaveformFeatures& data,
                      AudioFileBeats& grid) {
    const GridCheck check = CheckTrackerGrid(input);
    if (check.keepTracker) return false;
    const double acTempo = EstimateOnsetTempo(data);
    const bool invalid = !ValidTempo(acTempo);
    // A usable tracker tempo without an onset tempo to check it against leaves the tracker's grid
    // in place. If the tracker's tempo is not usable, the onset tempo goes on alone, or t = 0 when
    // that is missing too.
    if (check.valid && invalid) return false;
    double t = invalid ? 0.0 : acTempo;
    if (check.valid) t = CorrectRatio(t, check.g);
    const double tempo = FixTempoRange(t, 79, 192);

    const double hopSeconds = data.hopSize / data.sampleRate;
    double p = kDefaultPeriod;
    double o = 0.0;
    double gridTempo = 0.0;
    if (tempo != 0.0) {
        const double startPeriod = 60.0 / tempo / hopSeconds;
        if (!(startPeriod >= 1.0) || !std::isfinite(startPeriod)) return false;
        const std::vector<float>& values = data.arrays[1].values;
        const AlignedVector<double> onset(values.begin(), values.end());
        const Phase found = SearchPhase(onset, startPeriod);
        // A search without a result gives p = 0, which the check against kShortestPeriod below
        // turns into false before any beat is written.
        p = hopSeconds * found.period;
        gridTempo = 60.0 / p;
        o = found.phase * p;
        if (gridTempo != 0.0) o += data.hopSize * kDelayFrames / data.sampleRate;
    }
    if (!(p > kShortestPeriod) || !std::isfinite(p)) return false;

    std::vector<double> times;
    double duration = 0.0;
    if (!GenerateGrid(input, data, p, o, times, duration)) return false;
    grid = AudioFileBeats(times, gridTempo, duration);
    return true;
}

}  // namespace

int32_t GetFixBeatGridVersion() { return 4; }

double CalculateBeatScore(const AlignedVector<double>& values, double period, double phase, double,
                          AlignedVector<double>& perBeat) {
    return BeatScore(ScoredSignal(values), period, phase, perBeat);
}

void ExtendBeatGridToBeginning(const AudioFileBeats& input, AudioFileBeats& output) {
    const AudioFileBeats source = input;
    output = source;
    if (source.GetBeats().size() < 5) return;
    const double tempo = source.GetOverallTempo() * (source.GetHalfBeatsEnabled() ? 2.0 : 1.0);
    const AudioFileBeats scratch(source.GetBeats(), tempo, source.GetDuration());
    const double p = (scratch.GetTimeAtNormalizedBeatPosition(4, 1, kEdge) -
                      scratch.GetTimeAtNormalizedBeatPosition(0, 1, kEdge)) *
                     0.25;
    if (!(p > 0.01)) return;
    const double t0 = scratch.GetTimeAtNormalizedBeatPosition(0, 1, kEdge);
    // The 0.04 admits one more beat if it falls at most 4 % of a period before 0: with p = 0.5 and
    // t0 = 1.49, 2.98 + 0.04 gives 3 beats, the earliest at -0.01 s. A c of 0 means the grid
    // already reaches the start.
    const double c = std::floor(t0 / p + 0.04);
    if (!(c > 0.0) || !(c <= kMostPrependedBeats)) return;
    const int count = static_cast<int>(c);
    std::vector<double> beats;
    beats.reserve(scratch.GetBeats().size() + count);
    for (int i = count; i >= 1; --i) beats.push_back(t0 - i * p);
    beats.insert(beats.end(), scratch.GetBeats().begin(), scratch.GetBeats().end());
    output = AudioFileBeats(beats, source.GetOverallTempo(), source.GetDuration());
    // A new grid takes its first beat as the downbeat, so the old downbeat has to be put back once
    // beats stand before it.
    output.SetDownbeatTime(source.GetDownbeatTime());
}

bool FixBeatGrid(const AudioFileBeats& input, AudioFileBeats& output,
                 const WaveformFeatures& data) {
    AudioFileBeats grid = input;
    // Without a rate and a hop a frame has no length in seconds, so this step is left out. The
    // returned bool can be ignored, since grid still holds the input after a false.
    if (data.sampleRate > 0.0 && data.hopSize > 0) BuildUniformGrid(input, data, grid);
    AudioFileBeats extended;
    ExtendBeatGridToBeginning(grid, extended);
    const AudioFileBeats result = SelectStartBeat(extended, data);
    output = AudioFileBeats(result.GetBeats(), extended.GetOverallTempo(), extended.GetDuration());
    return true;
}

bool FixBeatGrid(const AudioFileBeats& input, AudioFileBeats& output, const WaveformData& data) {
    return FixBeatGrid(input, output, ReadWaveformFeatures(data));
}

}  // namespace HVX::tarvon
