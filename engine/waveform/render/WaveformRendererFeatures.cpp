// The renderer's feature post-processing and its caches.
#include <algorithm>
#include <cmath>

#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Turns raw analyzer frames into scaled curves, beat peaks and outlines for drawing, and keeps one
// computed set for reuse. Melody frames get a decaying peak hold and, for some styles, smoothing
// and a coarse x-ray curve. Beat frames can be upsampled, reduced to peaks, snapped to the grid
// and redrawn as pulses. Both curves then become mirrored outlines, while cue scores get an
// outline of their own. The feature steps read m_drawData and m_drawGrid, so the render's snapshot
// must be in place first.
bool IsHarmovexiaStyle(int style) { return style == 7 || style == 9 || style == 10; }

int16_t ToValue(double value) { return static_cast<int16_t>(TruncClamp(value, 0, 32767)); }

}  // namespace

// Replaces the curve in place with a peak follower: a value above the decayed peak starts a new
// peak, anything lower is overwritten by the decay. Values count 256 to the unit.
void BeatEnvelope(std::vector<int16_t>& values) {
    double count = 0.0, peak = 0.0;
    for (int16_t& value : values) {
        double g = value / 256.0;
        // Higher peaks decay more slowly. A peak of 10 gives a period of 37.5 values, so k stays
        // at 1 for about 8 values and reaches 0 after about 26.
        const double period = std::min(90.0, 3.0 * peak + 20.0) * 0.75;
        const double e = count / period + 0.3;
        const double f = e >= 0.0 ? 1.17 * std::sqrt(std::max(0.0, 1.0 - e * e)) : 1.0;
        const double k = std::min(1.0, f);
        double multiplier = 1.0;
        if (g > peak * k) {
            count = 1.0;
            peak = g;
        } else {
            g = peak;
            multiplier = k;
            count += 1.0;
        }
        value = static_cast<int16_t>(TruncClamp((multiplier * g + 0.1) * 256.0, -32768, 32767));
    }
}

// Fills the cache from the args of whichever call finds it unset; later calls return at once until
// the flag is cleared. The caller must hold renderLock, since the arrays are written outside
// dataLock.
void WaveformRenderer::CachePostProcessedFeatures(const WaveformRenderArgs& args) {
    {
        LockObject lock(m_dataLock);
        if (m_featuresCached) return;
        // Set before the work rather than after it, so a flag cleared during the computation stays
        // cleared and the next call computes again.
        m_featuresCached = true;
    }
    const int frames = m_drawData->featureArrays[0].frames.GetSize();
    if (frames <= 0) return;
    // Covers 16 extra frames on each side of the record, hence the negative first index.
    PostProcessFeatures(args, m_postProcessedFeatures, -16, frames + 32, m_beatPeaks);
    CalculateWaveformShapes(m_postProcessedFeatures, m_waveformShapes, true);
}

// Fills arrays[2] and, for some styles, arrays[3] from the melody, and arrays[1] from the beats,
// for `count` frames starting at `first`. Frames outside the record are allowed. A nonzero
// featureFilter leaves the arrays of the other feature as they were.
void WaveformRenderer::PostProcessFeatures(const WaveformRenderArgs& args, FeatureArrays& arrays,
                                           int first, int count, BeatPeaks& peaks) const {
    peaks.clear();
    const WaveformData& data = *m_drawData;
    const double gain = args.style == 9 || args.style == 10 ? 1.3 : 1.0;
    const double sampleRate = data.sampleRate;
    const double hop = data.hopSize;
    auto wanted = [&](int index) { return args.featureFilter == 0 || args.featureFilter == index; };
    const size_t n = static_cast<size_t>(std::max(0, count));

    if (wanted(2)) {
        PostProcessedFeatureArray& melody = arrays[2];
        const auto& source = data.featureArrays[2].frames;
        const int frames = source.GetSize();
        const bool valid = data.valid.load();
        const double lift = args.style == 3 ? 0.0 : 0.1;
        melody.values.assign(n, 0);
        double held = 0.0;
        for (size_t j = 0; j < n; ++j) {
            const int64_t f = static_cast<int64_t>(first) + static_cast<int64_t>(j);
            double v = 0.0;
            bool set = true;
            if (f >= 0 && f < frames) {
                v = source[static_cast<int>(f)].value;
                set = source[static_cast<int>(f)].isSet;
            } else if (!valid) {
                // While the record is not yet valid, frames outside it stay 0; once it is valid,
                // the held peak fades out past its end.
                continue;
            }
            v *= gain;
            // The hold loses a tenth per frame: with gain 1 and lift 0.1, a lone 1.0 is stored as
            // about 1.1 x 256, and the following zero frame as 1.0 x 256. Unset frames store 0 but
            // still carry the hold on.
            const double p = std::max(v, held);
            melody.values[j] = set ? ToValue((p + lift) * 256.0) : 0;
            held = p * 0.9;
        }
        int factor = 4;
        if (IsHarmovexiaStyle(args.style) || args.style == 8) {
            const double cap = 0.25 / (args.verticalScale * kHarmovexiaAmplitude);
            std::vector<double> x(n);
            // Capping comes before smoothing, so that a loud passage cannot spread its excess
            // height into its neighbours.
            for (size_t j = 0; j < n; ++j) x[j] = std::min(melody.values[j] / 32767.0, cap);
            x = SmoothMelody(x, args.style == 8 ? 0.07 : 1.0);
            for (size_t j = 0; j < n; ++j) melody.values[j] = ToValue(x[j] * 32767.0);
            factor = 1;
        }
        melody.values = Upsample(melody.values, factor);
        // Index and spacing change by the same factor, so times are kept: frame -16 becomes value
        // -64 at factor 4, each value covering a quarter hop.
        melody.firstValueIndex = first * factor;
        melody.samplesPerValue = hop / factor;
        melody.sampleRate = sampleRate;

        if (IsHarmovexiaStyle(args.style)) {
            PostProcessedFeatureArray& xray = arrays[3];
            xray = melody;
            // Rounds up so the tail is represented: 33 values give 3 coarse ones, read from 0, 16
            // and 32, and 16 * k never passes the end.
            const size_t coarse = (melody.values.size() + 15) / 16;
            const int reach = 2 * static_cast<int>(std::clamp(args.melodyXRayMaxRadius, 1, 64));
            const double filter = 2.0 * std::clamp(args.melodyXRayFilterRadius, 1, 128);
            std::vector<double> x(coarse), y(coarse);
            for (size_t k = 0; k < coarse; ++k) x[k] = melody.values[16 * k] / 32767.0;
            for (int k = 0; k < static_cast<int>(coarse); ++k) {
                double most = 0.0;
                // Takes the maximum over a window cut off at both ends of the array, so narrow
                // peaks widen before the smoothing.
                for (int i = std::max(0, k - reach);
                     i <= std::min(static_cast<int>(coarse) - 1, k + reach); ++i)
                    most = std::max(most, x[static_cast<size_t>(i)]);
                y[static_cast<size_t>(k)] = most;
            }
            y = SmoothValues(y, filter);
            xray.values.resize(coarse);
            for (size_t k = 0; k < coarse; ++k) xray.values[k] = ToValue(y[k] * 32767.0);
            xray.samplesPerValue *= 16.0;
            // The melody factor is 1 for these styles, so a first frame of -16 becomes coarse
            // index -1.
            xray.firstValueIndex /= 16;
        }
    }

    if (wanted(1)) {
        PostProcessedFeatureArray& beats = arrays[1];
        const bool alternative = data.analyzerVersion >= 2 && data.analyzerMode != 0;
        const auto& source = data.featureArrays[alternative ? 3 : 1].frames;
        const int frames = source.GetSize();
        beats.values.assign(n, 0);
        for (size_t j = 0; j < n; ++j) {
            const int64_t f = static_cast<int64_t>(first) + static_cast<int64_t>(j);
            if (f < 0 || f >= frames) continue;
            const auto& frame = source[static_cast<int>(f)];
            beats.values[j] =
                frame.isSet ? static_cast<int16_t>(TruncClamp(frame.value * 256.0, -32768, 32767))
                            : 0;
        }
        PostProcessBeats(args, beats.values, first, peaks);
        // PostProcessBeats upsamples only at some levels, so the factor is read back from the new
        // size. The test on n avoids dividing by zero for an empty range.
        const int factor = n > 0 ? static_cast<int>(beats.values.size() / n) : 1;
        beats.firstValueIndex = first * factor;
        beats.samplesPerValue = hop / factor;
        beats.sampleRate = sampleRate;
    }
}

// Level 0 or below leaves the values alone and level 1 only upsamples them. From level 2 the curve
// is replaced by pulses at its peaks, and level 3 and up also drops weak peaks. `peaks` is only
// appended to; the caller clears it.
void WaveformRenderer::PostProcessBeats(const WaveformRenderArgs& args,
                                        std::vector<int16_t>& values, int first,
                                        BeatPeaks& peaks) const {
    const int level = args.beatProcessing;
    if (level < 1) return;
    values = Upsample(values, 4);
    if (level < 2) return;

    BeatEnvelope(values);

    struct Peak {
        double position;
        double magnitude;
    };
    std::vector<Peak> found;
    const size_t n = values.size();
    for (size_t i = 1; n >= 3 && i + 1 < n; ++i) {
        // The strict rise on the left and >= on the right report a plateau once, at its first
        // value: 10, 50, 50, 20 yields one peak.
        if (values[i - 1] < values[i] && values[i] >= values[i + 1])
            found.push_back({static_cast<double>(i) + 6.0, static_cast<double>(values[i])});
    }
    if (level > 2 && !found.empty()) {
        const double threshold = args.beatsMagnitudeThreshold * 4096.0;
        // Remembered before the filtering so that a quiet passage can keep one beat. With a
        // threshold of 2048, peaks of 700 and 500 are both removed, then 700 returns because it
        // exceeds 614.4.
        Peak largest = found.front();
        for (const Peak& p : found)
            if (p.magnitude > largest.magnitude) largest = p;
        std::erase_if(found, [&](const Peak& p) { return p.magnitude < threshold; });
        if (found.empty() && largest.magnitude > 0.3 * threshold) found.push_back(largest);
    }

    const WaveformData& data = *m_drawData;
    const double hop = data.hopSize;
    const double sampleRate = data.sampleRate;
    const AudioFileBeats& grid = m_drawGrid;
    const bool snap = grid.GetBeats().size() > 1 && args.snapBeatsToGrid;
    const auto method = AudioFileBeats::EdgeIntervals;
    for (Peak& p : found) {
        double t = (p.position / 4.0 + first) * hop / sampleRate;
        if (snap) {
            const double b = grid.GetNormalizedBeatPosition(t, 1.0, method);
            // Rounds to the nearest quarter beat. Position 7.30 is 0.05 from 7.25 and snaps; 7.35
            // is 0.10 away and counts as off the grid.
            const double q = std::floor(4.0 * b + 0.5);
            if (std::fabs(q / 4.0 - b) > 0.08) {
                if (args.dropOffGridBeats) p.magnitude = 0.0;
            } else {
                t = grid.GetTimeAtNormalizedBeatPosition(q / 4.0, 1.0, method);
                // Inverts the time formula above, so the drawn pulse and the reported peak stay at
                // the same moment.
                p.position = (t * sampleRate / hop - first) * 4.0;
            }
        }
        if (p.magnitude > 0.0) peaks.emplace_back(t, p.magnitude);
    }

    // The envelope has served its purpose once the peaks are found, so the buffer is reset to a
    // floor and reused for the pulses. Peaks dropped above have magnitude 0 and cannot rise over
    // it.
    std::fill(values.begin(), values.end(), static_cast<int16_t>(args.style == 3 ? 0 : 40));
    const int64_t size = static_cast<int64_t>(values.size());
    for (const Peak& p : found) {
        const int64_t start =
            TruncClamp(std::floor(p.position - 0.25), -(int64_t{1} << 40), int64_t{1} << 40);
        int64_t width = 8;
        if (args.shapedBeats) {
            // Stronger beats get wider pulses: magnitude 4096 at scale 1 gives 51 values. Narrow
            // results are raised to 2, so even a weak beat stays visible.
            width = TruncClamp(p.magnitude * args.beatsShapeScaleX / 79.0, 0, 1 << 20);
            if (width < 3) width = std::max<int64_t>(width, 2);
        }
        for (int64_t k = 0; k < width; ++k) {
            const int64_t index = start + k;
            if (index < 0) continue;
            if (index >= size) break;
            const double x = static_cast<double>(k) / static_cast<double>(width);
            const double profile = args.shapedBeats ? CalculateBeatShape(x) : 1.0;
            // Heights above 32767 (a shape scale above 1) are held at the top of the scale.
            const int16_t height = static_cast<int16_t>(
                TruncClamp(profile * args.beatsShapeScaleY * p.magnitude, -32768, 32767));
            int16_t& value = values[static_cast<size_t>(index)];
            // Overlapping pulses keep the higher value instead of adding up.
            value = std::max(value, height);
        }
    }
}

// Yields the melody outline first and the beats outline second, or an empty list if either cannot
// be made, so callers never get just one.
void WaveformRenderer::CalculateWaveformShapes(const FeatureArrays& arrays,
                                               std::vector<std::unique_ptr<WaveformShape>>& shapes,
                                               bool createMipMaps) {
    shapes.clear();
    for (int index : {1, 2}) {
        const PostProcessedFeatureArray& array = arrays[static_cast<size_t>(index)];
        // Fewer than one sample per value cannot give a finite outline rate.
        if (!(array.samplesPerValue >= 1.0) || !(array.sampleRate > 0.0)) return;
    }
    for (int index : {2, 1}) {
        const PostProcessedFeatureArray& array = arrays[static_cast<size_t>(index)];
        std::vector<WaveformShape::Pair> pairs(array.values.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            // -32768 has no positive counterpart in 16 bits, so it is raised before being negated.
            const int16_t v = std::max<int16_t>(array.values[i], -32767);
            pairs[i] = {static_cast<int16_t>(-v), v};
        }
        const double rate = array.sampleRate / std::trunc(array.samplesPerValue);
        auto shape = WaveformShape::TryCreate(pairs, rate, createMipMaps);
        if (!shape) {
            shapes.clear();
            return;
        }
        shapes.push_back(std::move(shape));
    }
}

// Follows the same flag scheme as the feature cache; `emphasize` therefore counts only in the call
// that fills it.
void WaveformRenderer::CachePostProcessedCueCurve(bool emphasize) {
    std::shared_ptr<const CuePointDetectionData> cueData;
    {
        LockObject lock(m_dataLock);
        if (m_cueCurveCached) return;
        m_cueCurveCached = true;
        // Taken under the same lock as the flag, so the flag and the data it stands for belong
        // together.
        cueData = m_cueData;
    }
    m_cueCurveStartTime = 0.0;
    m_cueCurveStep = 1.0;
    m_cueCurve.clear();
    double rate = 0.5;
    std::vector<WaveformShape::Pair> pairs;
    const bool usable = cueData && cueData->beatLength > 0.0 &&
                        std::isfinite(cueData->beatLength) && std::isfinite(cueData->startTime);
    if (usable) {
        std::vector<double> c = SmoothCueCurve(cueData->scoreCurve);
        if (emphasize) {
            const std::vector<double> s = SmoothValues(c, 32.0);
            // Subtracting half of the broad average makes local peaks stand out from long
            // stretches of high scores.
            for (size_t i = 0; i < c.size(); ++i) c[i] = std::max(0.0, c[i] - 0.5 * s[i]);
        }
        double most = 0.0;
        for (double v : c) most = std::max(most, v);
        if (most > 0.0)
            for (double& v : c) v /= most;
        m_cueCurve = c;
        pairs.resize(c.size());
        for (size_t i = 0; i < c.size(); ++i) {
            // The lower edge is fixed at the bottom and the upper one follows the score: 0 maps to
            // -32767, 0.5 to 0 and 1 to 32767.
            pairs[i] = {
                static_cast<int16_t>(-32767),
                static_cast<int16_t>(TruncClamp((2.0 * c[i] - 1.0) * 32767.0, -32768, 32767))};
        }
        // Shifts the curve half a beat earlier: a start of 10 s with beats of 0.5 s gives 9.75 s.
        m_cueCurveStartTime = cueData->startTime - 0.5 * cueData->beatLength;
        m_cueCurveStep = cueData->beatLength;
        rate = 1.0 / cueData->beatLength;
    }
    m_cueCurveShape = WaveformShape::TryCreate(pairs, rate, false);
    if (!m_cueCurveShape) m_cueCurveShape = WaveformShape::TryCreate({}, 0.5, false);
}

}  // namespace HVX::tarvon
