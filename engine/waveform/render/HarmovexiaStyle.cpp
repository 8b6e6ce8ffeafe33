// Render styles 7, 9 and 10: the application's waveform look.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/waveform/render/ColumnMaskRenderers.h"
#include "engine/waveform/render/ColumnStylers.h"
#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/StyleFrame.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Limit for doubles that are about to become int: 2^30 fits, and infinite values end at the limit
// instead of in an undefined cast.
constexpr int64_t kFar = int64_t{1} << 30;

int RoundToInt(double value) {
    return static_cast<int>(TruncClamp(std::round(value), -kFar, kFar));
}

// Pixel scales beyond these would only blow up blur rings and spacings.
double SafePixelScale(double scale) {
    // Zero, negative, infinite and NaN scales fall back to 1, while a scale of 0.01 is raised to
    // 0.05.
    return std::isfinite(scale) && scale > 0.0 ? std::clamp(scale, 0.05, 16.0) : 1.0;
}

// A beat peak in pixel terms: the column where its plateau starts and its height, with 1.0 as full
// level. BeatShape keeps the list in rising x order, which its tail limit relies on.
struct Bump {
    int x;
    double magnitude;
};

// Per-column bump levels (left and right edge) from the beat peaks.
HarmovexiaBeatMaskRenderer::Pairs BeatShape(const BeatPeaks& peaks, const WaveformRenderArgs& args,
                                            int columns, double pixelScale) {
    HarmovexiaBeatMaskRenderer::Pairs shape(static_cast<size_t>(columns), {0, 0});
    const double t0 = args.startTime, t1 = args.endTime;
    const bool application = args.style == 9 || args.style == 10;
    const int plateau = application ? 1 : std::max(1, RoundToInt(1.05 * pixelScale));
    // How many columns a tail may run past the start of the next bump.
    const double cap = (application ? 0.75 : 0.25) * pixelScale;
    const double falloffOffset = application ? 0.1 : 0.0;
    const double t1Base = application ? -0.23 : -0.07;
    const double t2Slope = application ? 0.08 : 0.045;

    const int spacing = RoundToInt(3.2 * pixelScale);
    std::vector<Bump> bumps;
    for (const auto& peak : peaks) {
        const int x = RoundToInt((peak.first - t0) / (t1 - t0) * columns);
        // A peak of 8192 becomes 0.5 * 1.089, about 0.54.
        const double magnitude = peak.second * std::ldexp(1.0, -14) * kHarmovexiaAmplitude;
        // Keeps bumps at least one spacing apart. At pixel scale 2 the spacing is 6: a peak less
        // than 3 columns after the last bump only raises that bump's magnitude, one 3 to 5 columns
        // after it moves to 6 columns after it, and one further off stays where it is. A peak that
        // lies before the last bump is merged as well.
        if (!bumps.empty() && x - bumps.back().x < spacing) {
            if (bumps.back().x + spacing / 2 > x) {
                bumps.back().magnitude = std::max(bumps.back().magnitude, magnitude);
            } else {
                bumps.push_back({bumps.back().x + spacing, magnitude});
            }
        } else {
            bumps.push_back({x, magnitude});
        }
    }
    if (bumps.empty()) return shape;

    // Tail length in columns: 0.4 seconds at the current zoom, but at least one spacing. With 1000
    // columns for 10 seconds it is 40, and at pixel scale 1 (spacing 3) s becomes 37 / 20 = 1.85.
    const double spread = std::max<double>(spacing, 0.4 * columns / (t1 - t0));
    const double s = std::clamp((spread - spacing) / 40.0 / (0.5 * pixelScale), 0.0, 2.0);
    // The two pieces meet at t1Base when s is 1. The curve stays between -0.3 and -0.025 for the
    // constants above, so u is positive and falloff never divides by zero for q from 0 up.
    const double curve = s < 1.0 ? (t1Base + 0.3) * s - 0.3 : t1Base + t2Slope * (s - 1.0);
    const double u = -curve / (curve + 1.0);
    // A hyperbola through 1 at q = 0 and 0 at q = 1. A small u drops faster: at q = 0.5, u = 0.43
    // gives about 0.23, while u = 0.026 gives about 0.02.
    auto falloff = [u](double q) { return u * (u + 1.0) / (q + u) - u; };

    for (size_t k = 0; k < bumps.size(); ++k) {
        const Bump& bump = bumps[k];
        double end = bump.x + plateau + spread;
        // The tail is squeezed, not just cut, when the next bump is near, because reach is taken
        // from this shortened end and falloff still gets to 0 there.
        if (k + 1 < bumps.size()) end = std::min(end, bumps[k + 1].x + cap);
        // In styles 9 and 10 the tail starts from the bump's own height; otherwise it starts at
        // 0.25 whatever the magnitude.
        const double height = application ? bump.magnitude : 0.25;
        const double reach = end - bump.x - plateau;
        const int64_t last = std::min<int64_t>(TruncClamp(std::ceil(end), -kFar, kFar), columns);
        // A bump left of the view still draws the visible part of its tail, as d counts from the
        // bump and not from column 0. Later bumps overwrite the columns they share with an earlier
        // tail.
        for (int64_t column = std::max(bump.x, 0); column < last; ++column) {
            const int64_t d = column - bump.x;
            double edges[2];
            for (int j = 0; j < 2; ++j) {
                if (d < plateau) {
                    edges[j] = bump.magnitude;
                } else {
                    // j = 0 is the left edge of the column and j = 1 the right. Where q passes
                    // reach the falloff turns negative, and level cuts it to 0.
                    const double q = std::max(0.0, d + j - plateau - falloffOffset);
                    edges[j] = reach > 0.0 ? falloff(q / reach) * height : 0.0;
                }
            }
            auto level = [](double v) {
                return static_cast<int16_t>(std::round(std::clamp(v, 0.0, 1.0) * 32767.0));
            };
            shape[static_cast<size_t>(column)] = {level(edges[0]), level(edges[1])};
        }
    }
    return shape;
}

// Styles 9 and 10 take a fixed colour. Otherwise the value blends a light yellow over a dimmer
// backing: value 1 gives red and green 240, blue 150 and alpha 255, and value 0 gives red and
// green 156, blue 0 and alpha 254.
ARGB CueColour(int style, ARGB cueBandColor, double value) {
    if (style == 10) return 0x0c0c0c0c;
    if (style == 9) return cueBandColor;
    // A negative base with a fractional exponent would give NaN, hence the floor at 0.
    const double b = std::pow(std::max(0.0, value), 1.3);
    const int c = static_cast<int>(TruncClamp(255.0 * b, 0, kFar)) & 255;
    const int grey = std::min(
        255, (static_cast<int>(TruncClamp(240.0 * b, 0, kFar)) & 255) + (((255 - c) * 157) >> 8));
    ARGB colour;
    colour.r = colour.g = static_cast<uint8_t>(grey);
    colour.b = static_cast<uint8_t>(static_cast<int>(TruncClamp(150.0 * b, 0, kFar)) & 255);
    colour.a = static_cast<uint8_t>(c + (((255 - c) * 255) >> 8));
    return colour;
}

}  // namespace

// Beat-line strength per column, from the renderer's own grid.
std::vector<uint8_t> BeatLineStrength(const AudioFileBeats& grid, const WaveformRenderArgs& args,
                                      int columns, double valueSeconds) {
    std::vector<uint8_t> strength(static_cast<size_t>(columns), 0);
    if (grid.GetBeats().size() < 2) return strength;
    const auto method = AudioFileBeats::EdgeIntervals;
    const double t0 = args.startTime, t1 = args.endTime;
    const double step = grid.GetHalfBeatsEnabled() ? 0.5 : 1.0;
    // Fades the lines out as they crowd together, judged by the first interval of the grid: 4
    // columns or fewer give 0, 6 give 0.5, and 8 or more give 1. A NaN passes through the clamp
    // and is caught by the test below.
    const double fade = std::clamp(((grid.GetTimeAtNormalizedBeatPosition(step, 1.0, method) -
                                     grid.GetTimeAtNormalizedBeatPosition(0.0, 1.0, method)) *
                                        columns / (t1 - t0) -
                                    4.0) *
                                       0.25,
                                   0.0, 1.0);
    if (!(fade > 0.0)) return strength;
    const int m = static_cast<int>(fade * args.beatgridColor.a);
    const double count = static_cast<double>(grid.GetBeats().size());
    double from = 0.0, to = count - step;
    // Walks only the beats around the view, with half a second to spare on each side. The ends
    // come from the grid and may be non-finite, which would leave the loop below without a usable
    // end.
    if (valueSeconds > 0.0 && args.pallisBeatWindow) {
        from = std::floor(grid.GetNormalizedBeatPosition(t0 - 0.5, 1.0, method));
        to = std::ceil(grid.GetNormalizedBeatPosition(t1 + 0.5, 1.0, method));
        if (!std::isfinite(from) || !std::isfinite(to)) return strength;
    }
    for (double p = from; p <= to; p += step) {
        double t = grid.GetTimeAtNormalizedBeatPosition(p, 1.0, method);
        // Snaps the line to three quarters of a value slot. With slots of 1 second, 2.5 moves to
        // 2.75 and 2.2 moves to 1.75.
        if (valueSeconds > 0.0) t = (std::floor(t / valueSeconds - 0.25) + 0.75) * valueSeconds;
        const double x = (t - t0) * columns / (t1 - t0);
        // Lines left of the view are passed over, and the first one beyond the right side ends the
        // walk, which relies on times rising with p. The negated test also stops on NaN.
        if (x < -2.0) continue;
        if (!(x <= columns + 2.0)) break;
        const int c = static_cast<int>(std::floor(valueSeconds > 0.0 ? x + 0.5 : x));
        auto add = [&](int column) {
            uint8_t& value = strength[static_cast<size_t>(column)];
            value = static_cast<uint8_t>(std::min(255, value + m));
        };
        // A line covers the two columns that meet at c, so x = 100.4 marks columns 99 and 100. A
        // line exactly at the right end still marks the last column.
        if (c >= 0 && c < columns) add(c);
        if (c > 0 && c <= columns) add(c - 1);
    }
    return strength;
}

// Draws column by column along the time axis. The setup picks cached or freshly computed features,
// lays out the main area and the cue band, and prepares one styler per area and one mask renderer
// per layer. The loop then feeds each styler the next mask column and lets it write an output
// column. Blurring needs columns on both sides, so the main styler writes `delay` columns behind
// its input, and the loop starts early to fill it.
void WaveformRenderer::RenderHarmovexiaStyle(const WaveformRenderArgs& args) {
    const WaveformData& data = *m_drawData;
    const int columns = args.vertical ? args.height : args.width;
    const int length = args.vertical ? args.width : args.height;
    // Distance in pixels between neighbouring rows of a column; the stride is in bytes and a pixel
    // has 4.
    const int pixelStep = args.vertical ? 1 : args.stride / 4;
    const double t0 = args.startTime, t1 = args.endTime;
    const double sampleRate = data.sampleRate;
    const double hop = data.hopSize;
    if (columns <= 0 || length <= 0 || !(sampleRate > 0.0) || hop <= 0) return;
    const double f0 = std::floor(t0 * sampleRate / hop);
    const double f1 = std::ceil(t1 * sampleRate / hop);
    if (!std::isfinite(f0) || !std::isfinite(f1) ||
        TruncClamp(f1, -kFar, kFar) - TruncClamp(f0, -kFar, kFar) <= 0)
        return;

    bool cached;
    {
        LockObject lock(m_dataLock);
        cached = m_featuresCached;
    }
    FeatureArrays localArrays;
    BeatPeaks localPeaks;
    std::vector<std::unique_ptr<WaveformShape>> localShapes;
    const FeatureArrays* arrays = &m_postProcessedFeatures;
    const BeatPeaks* peaks = &m_beatPeaks;
    const std::vector<std::unique_ptr<WaveformShape>>* shapes = &m_waveformShapes;
    // Both sources start 16 frames ahead of their range; the cached arrays begin at frame -16.
    // firstTime below turns this into seconds, so it has to match the arrays in use.
    int64_t firstFrame = -16;
    if (!cached) {
        // Ranges far beyond the record post-process only the record and a margin around it.
        const int64_t frames = data.featureArrays[0].frames.GetSize();
        const int64_t from = std::clamp<int64_t>(TruncClamp(f0, -kFar, kFar), -64, frames + 64);
        const int64_t to = std::clamp<int64_t>(TruncClamp(f1, -kFar, kFar), from + 1, frames + 65);
        // Adds 16 frames on each side: a view of frames 100 to 200 starts at frame 84 and takes
        // 132 frames.
        firstFrame = from - 16;
        PostProcessFeatures(args, localArrays, static_cast<int>(firstFrame),
                            static_cast<int>(to - from + 32), localPeaks);
        CalculateWaveformShapes(localArrays, localShapes, false);
        arrays = &localArrays;
        peaks = &localPeaks;
        shapes = &localShapes;
    }
    // Arrays 1 and 2 hold the beats and the melody. Array 3 is checked separately below, as it
    // only steers the gradient.
    if (!((*arrays)[1].samplesPerValue > 0.0) || !((*arrays)[2].samplesPerValue > 0.0) ||
        shapes->size() < 2)
        return;
    const double firstTime = static_cast<double>(firstFrame) / sampleRate * hop;

    // Has to come before the m_cueCurve members are read below.
    CachePostProcessedCueCurve(args.style == 9 || args.style == 10);

    const auto method = static_cast<AudioFileBeats::ExtrapolateMethod>(args.extrapolateMethod);
    // Beats at 0 and 1 second make a beat position equal to a time in seconds, so unwarped drawing
    // goes through the same code as warped drawing.
    const AudioFileBeats seconds({0.0, 1.0}, 60.0, 0.0);
    const AudioFileBeats& warp = args.warpToBeats ? m_drawGrid : seconds;

    const std::vector<uint8_t> lineStrength = BeatLineStrength(m_drawGrid, args, columns, 0.0);

    const int cueHeight = static_cast<int>(
        std::clamp<int64_t>(TruncClamp(args.cueBandHeight * length, 0, kFar), 0, length));
    const int top = static_cast<int>(
        std::clamp<int64_t>(TruncClamp(args.topMargin * length, 0, kFar), 0, length));
    // For length 100, top margin 0.1 and bottom margin 0.15 this is 85 - 10 = 75, rounded down to
    // the even 74. Margins that overlap give 0.
    int mainHeight =
        static_cast<int>(TruncClamp(length - args.bottomMargin * length, -kFar, kFar) - top);
    mainHeight = std::clamp(mainHeight & ~1, 0, length - top);

    TarvonStyler<true> cueStyler;
    cueStyler.drawBackground = false;
    cueStyler.opacity = 1.0;
    // No blur and no delay: the cue band is written in the same step in which its mask arrives,
    // unlike the main area.
    cueStyler.blurX = cueStyler.blurY = 1;
    cueStyler.columnDelay = 0;
    cueStyler.topColor = cueStyler.midColor = cueStyler.bottomColor = 0xffffffff;
    cueStyler.backgroundTopColor = cueStyler.backgroundBottomColor = 0xffffffff;
    cueStyler.tintColor = 0xffffffff;
    cueStyler.SetSize(columns, cueHeight);

    const double pixelScale = SafePixelScale(args.pixelScale);
    HarmovexiaStyler main;
    main.drawBackground = true;
    main.opacity = 1.0;
    main.topColor = args.melodyGradientTopColor;
    main.bottomColor = args.melodyGradientBottomColor;
    {
        const ARGB a = args.melodyGradientTopColor, b = args.melodyGradientBottomColor;
        main.midColor = ARGB(ARGBf{(a.r + b.r) * 0.5f / 255.0f, (a.g + b.g) * 0.5f / 255.0f,
                                   (a.b + b.b) * 0.5f / 255.0f, (a.a + b.a) * 0.5f / 255.0f});
    }
    main.centerLineColor = 0x00000000;
    main.backgroundTopColor = args.backgroundTopColor;
    main.backgroundBottomColor = args.backgroundBottomColor;
    main.tintColor = args.beatgridColor;
    {
        const ARGB base = args.beatsBaseColor;
        const int alpha =
            static_cast<int>(TruncClamp(base.a * args.beatsOpacity, -kFar, kFar)) & 255;
        ARGB beats;
        beats.a = static_cast<uint8_t>(alpha);
        // The colour is premultiplied by the alpha that already includes the opacity; 255 at alpha
        // 128 becomes 127.
        beats.r = static_cast<uint8_t>((base.r * alpha) >> 8);
        beats.g = static_cast<uint8_t>((base.g * alpha) >> 8);
        beats.b = static_cast<uint8_t>((base.b * alpha) >> 8);
        main.beatsColor = beats;
    }
    main.gradientKnee = args.melodyXRayGradientCurveKnee;
    main.glowScale = args.melodyXRayInnerGlowScale;
    main.beatsEdgeFactor = args.style == 9 || args.style == 10 ? 1.0 : 0.7;
    const int radius = std::clamp(args.melodyXRayInnerGlowRadius, 0, 32);
    // Both blur widths come out odd, so they have a centre column. Radius 8 at scale 1 gives q =
    // 4, a height of 9 and a width of 9, or 13 with the curve, where the delay is 6.
    const int q = RoundToInt(radius * pixelScale * 0.5);
    main.blurY = 2 * q + 1;
    main.blurX = (args.melodyXRayInnerGlowCurve ? 3 * q + 1 : 2 * q + 1) | 1;
    main.triangleBlur = args.melodyXRayInnerGlowCurve;
    const int delay = main.blurX / 2;
    main.columnDelay = delay;
    main.SetSize(columns, mainHeight);

    HarmovexiaBeatMaskRenderer beatMask;
    // The bump levels cover only the visible columns, so this mask starts at column 0, while the
    // melody mask below starts `delay` columns earlier.
    beatMask.Initialize(BeatShape(*peaks, args, columns, pixelScale), 0,
                        args.verticalScale * args.beatsShapeScaleY * 0.5, 1.0, columns + 2 * delay,
                        mainHeight);

    const double b0 = warp.GetNormalizedBeatPosition(t0, 1.0, method);
    const double b1 = warp.GetNormalizedBeatPosition(t1, 1.0, method);
    // Beat positions per column, used to widen the melody range by `delay` columns at both ends so
    // that the blur sees real data there.
    const double beta = (b1 - b0) / columns;

    WaveformShapeMaskRenderer melodyMask;
    melodyMask.samplesPerColumn = 2;
    melodyMask.footprintWidth = 1.0;
    melodyMask.footprintShift = 1.0;
    melodyMask.spread = 0.05;
    melodyMask.Initialize(*(*shapes)[0], firstTime, warp, 1.0, method, b0 - delay * beta,
                          b1 + delay * beta, args.verticalScale * kHarmovexiaAmplitude, 0.0,
                          columns + 2 * delay, mainHeight);

    WaveformShapeMaskRenderer cueMask;
    cueMask.samplesPerColumn = 5;
    cueMask.footprintWidth = 1.15;
    cueMask.footprintShift = 0.3;
    cueMask.spread = 0.05;
    if (cueHeight > 0 && m_cueCurveShape) {
        // With a cue height of 40 and k = 2, the scale is 38 * 0.25 / 40 = 0.2375 and the last
        // offset 1.33; k = 0 gives 0.25 and 0. The division needs the height test above.
        const int k =
            args.style == 9 || args.style == 10 ? 0 : std::max(1, RoundToInt(1.5 * pixelScale));
        cueMask.Initialize(*m_cueCurveShape, m_cueCurveStartTime, warp, 1.0, method, b0, b1,
                           (cueHeight - k) * 0.25 / cueHeight, 2.0 * k / 3.0, columns, cueHeight);
    }

    const PostProcessedFeatureArray& xray = (*arrays)[3];
    const double xrayPerSecond =
        xray.samplesPerValue > 0.0 ? xray.sampleRate / xray.samplesPerValue : 0.0;
    const int strideBytes = pixelStep * 4;
    auto columnStart = [&](int i) { return args.vertical ? TargetRow(args, i) : args.pixels + i; };
    const ColumnStylerBase::Range none{0, 0};

    // At step i the newest melody and beats columns both belong to output column i + delay. The
    // melody mask has run since -2 * delay and began `delay` columns early; the beats mask has run
    // since -delay and began at 0. Changing one start without the other shifts the layers apart.
    for (int i = -2 * delay; i < columns; ++i) {
        const bool drawMelody = args.displayMode == 0 || args.displayMode == 2;
        if (drawMelody) melodyMask.RenderNextColumn();
        const bool drawBeats = i >= -delay;
        if (drawBeats) beatMask.RenderNextColumn();
        const bool drawCue = cueHeight > 0 && i >= 0 && m_cueCurveShape;
        if (drawCue) cueMask.RenderNextColumn();
        const double t = static_cast<double>(i) / columns * (t1 - t0) + t0;

        double v = 0.0;
        const double index = std::trunc(xrayPerSecond * (t - firstTime));
        if (index >= 0.0 && index < static_cast<double>(xray.values.size()))
            v = xray.values[static_cast<size_t>(index)] / 32767.0;
        // Saturates at a quarter of full scale: v = 0.1 gives 0.4, and 0.25 or more gives 1. A
        // higher e lowers the start offset, never below 0.
        const double e = std::min(1.0, 4.0 * v);
        const double offset = std::max(
            0.0, args.melodyXRayGradientStartOffset - args.melodyXRayGradientStartFactor * e);
        const double scale = (e + args.melodyXRayGradientScaleOffset) *
                             args.melodyXRayGradientScaleFactor * args.verticalScale;
        // The lookups are rebuilt only when the gradient actually moves.
        if (offset != main.gradientOffset || !(scale == main.gradientScale)) {
            main.gradientOffset = offset;
            main.gradientScale = scale;
            main.InvalidateGradientLookup();
        }

        // A column is added even when a layer is off, with a null mask and an empty range, so that
        // the styler's history stays in step with i.
        main.AddColumn(drawMelody ? melodyMask.mask() : nullptr,
                       drawMelody ? melodyMask.range() : none,
                       drawBeats ? beatMask.mask() : nullptr, drawBeats ? beatMask.range() : none);
        cueStyler.AddColumn(nullptr, none, drawCue ? cueMask.mask() : nullptr,
                            drawCue ? cueMask.range() : none);

        double cue = 0.0;
        // Curve values sit at the middle of their steps, hence the 0.5. With start 0 and step 0.1,
        // time 0.25 gives p = 2, exactly value 2. Times without a value on both sides leave the
        // cue at 0.
        const double p = (t - m_cueCurveStartTime) / m_cueCurveStep - 0.5;
        const double j = std::floor(p);
        if (j >= 0.0 && j + 1.0 < static_cast<double>(m_cueCurve.size())) {
            const size_t at = static_cast<size_t>(j);
            cue = m_cueCurve[at] + (m_cueCurve[at + 1] - m_cueCurve[at]) * (p - j);
        }
        cueStyler.beatsColor = CueColour(args.style, args.cueBandColor, cue);

        // Before column 0 there is no target, but the stylers are still called with null so that
        // they run through their lead-in.
        ARGB* column = i >= 0 ? columnStart(i) : nullptr;
        if (column) {
            // Fills the full length first, so the margins outside the main area have a colour too.
            for (int r = 0; r < length; ++r)
                column[static_cast<intptr_t>(r) * pixelStep] = args.backgroundTopColor;
        }
        main.tintAmount = i >= 0 ? lineStrength[static_cast<size_t>(i)] : 0;
        main.RenderColumn(column ? column + static_cast<intptr_t>(top) * pixelStep : nullptr,
                          strideBytes);
        // Comes after the main area, so the band at the far end of the column lies on top where
        // the two overlap.
        if (cueHeight > 0) {
            cueStyler.RenderColumn(
                column ? column + static_cast<intptr_t>(length - cueHeight) * pixelStep : nullptr,
                strideBytes);
        }
    }
}

}  // namespace HVX::tarvon
