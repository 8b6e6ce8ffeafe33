// Render styles 1 (Velloc), 4 (VellocFast), 5 and 6 (Pallis).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/waveform/render/ColumnMaskRenderers.h"
#include "engine/waveform/render/ColumnStylers.h"
#include "engine/waveform/render/MelodyBeatsLayers.h"
#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/StyleFrame.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Draws three kinds of picture from the same post-processed features. The Velloc style hands whole
// feature arrays to the layer functions, while the other two stream: mask renderers produce melody
// and beats coverage column by column, and a styler blurs, colours and writes them a few columns
// later. GetStyleFeatures comes first in each, since it decides whether cached or freshly computed
// features are used and at which time they begin. The streamed loops depend on the mask range, the
// styler's delay and the lead-in columns agreeing with each other.
constexpr int64_t kFar = int64_t{1} << 30;

// Columns run along time and length across it, whichever way the image is turned. pixelStep is the
// distance in pixels between neighbours within one column, and f0 .. f1 is the frame range, f1
// excluded.
struct Frame {
    int columns = 0;
    int length = 0;
    int pixelStep = 0;
    int64_t f0 = 0;
    int64_t f1 = 0;
};

// The exits shared by the column-streamed styles; false when nothing is drawn.
bool FrameOf(const WaveformRenderArgs& args, const WaveformData& data, Frame& frame) {
    frame.columns = args.vertical ? args.height : args.width;
    frame.length = args.vertical ? args.width : args.height;
    // In a vertical image a column is a bitmap row, so its pixels are adjacent; otherwise the step
    // is one whole row, the stride being in bytes at four per pixel.
    frame.pixelStep = args.vertical ? 1 : args.stride / 4;
    if (frame.columns <= 0 || frame.length <= 0 || !(data.sampleRate > 0.0) || data.hopSize <= 0)
        return false;
    // Rounded outwards so that partly covered frames count: at 100 frames per second, 0.005 s to
    // 1.001 s gives 0 to 101.
    const double f0 = std::floor(args.startTime * data.sampleRate / data.hopSize);
    const double f1 = std::ceil(args.endTime * data.sampleRate / data.hopSize);
    if (!std::isfinite(f0) || !std::isfinite(f1)) return false;
    frame.f0 = TruncClamp(f0, -kFar, kFar);
    frame.f1 = TruncClamp(f1, -kFar, kFar);
    // A range lying wholly beyond kFar has both ends clamped to the same frame and so counts as
    // empty.
    return frame.f1 - frame.f0 > 0;
}

// Needs i >= 0; the lead-in columns of the loops pass a null pointer instead of calling this.
ARGB* ColumnStart(const WaveformRenderArgs& args, int i) {
    return args.vertical ? TargetRow(args, i) : args.pixels + i;
}

// Each channel is averaged on its own, alpha included, without weighting by alpha.
ARGB Average(ARGB a, ARGB b) {
    return ARGB(ARGBf{(a.r + b.r) * 0.5f / 255.0f, (a.g + b.g) * 0.5f / 255.0f,
                      (a.b + b.b) * 0.5f / 255.0f, (a.a + b.a) * 0.5f / 255.0f});
}

// Gives a premultiplied colour: alpha 255 at opacity 0.5 becomes 127, and red 255 becomes 255 *
// 127 >> 8 = 126.
ARGB BeatsColour(const WaveformRenderArgs& args) {
    const ARGB base = args.beatsBaseColor;
    const int alpha = static_cast<int>(TruncClamp(base.a * args.beatsOpacity, -kFar, kFar)) & 255;
    ARGB beats;
    beats.a = static_cast<uint8_t>(alpha);
    beats.r = static_cast<uint8_t>((base.r * alpha) >> 8);
    beats.g = static_cast<uint8_t>((base.g * alpha) >> 8);
    beats.b = static_cast<uint8_t>((base.b * alpha) >> 8);
    return beats;
}

// Undoes premultiplication, so channels must not exceed alpha or the quotient passes 255.
// Truncation costs a little: red 126 at alpha 127 comes back as 252.
ARGB Opaque(ARGB colour) {
    ARGB result;
    if (colour.a != 0) {
        result.r = static_cast<uint8_t>(colour.r * 255 / colour.a);
        result.g = static_cast<uint8_t>(colour.g * 255 / colour.a);
        result.b = static_cast<uint8_t>(colour.b * 255 / colour.a);
    }
    result.a = 255;
    return result;
}

// Sets what both streamed styles share; the caller still chooses the gradient symmetry, middle
// colour and centre line. The delay of 4 is half of the 9-wide blur, rounded down, and must match
// the 4 extra columns on each side in InitializeMasks.
template <bool Glow>
void SetUpTarvonStyler(TarvonStyler<Glow>& styler, const WaveformRenderArgs& args) {
    styler.drawBackground = true;
    styler.opacity = 1.0;
    styler.topColor = args.melodyGradientTopColor;
    styler.bottomColor = args.melodyGradientBottomColor;
    styler.gradientScale = args.melodyGradientScale;
    styler.backgroundTopColor = args.backgroundTopColor;
    styler.backgroundBottomColor = args.backgroundBottomColor;
    styler.tintColor = args.beatgridColor;
    styler.beatsColor = BeatsColour(args);
    styler.blurX = styler.blurY = 9;
    styler.columnDelay = 4;
}

struct MaskPair {
    WaveformShapeMaskRenderer melody;
    WaveformShapeMaskRenderer beats;
};

// Needs at least two shapes, melody first, which GetStyleFeatures has checked. b0 and b1 are
// positions on the warp grid, and secondOffset reaches the beats only.
void InitializeMasks(MaskPair& masks, const std::vector<std::unique_ptr<WaveformShape>>& shapes,
                     double firstTime, const AudioFileBeats& warp,
                     AudioFileBeats::ExtrapolateMethod method, double b0, double b1, int columns,
                     int length, double verticalScale, double secondOffset) {
    const double beta = (b1 - b0) / columns;
    masks.melody.samplesPerColumn = 2;
    masks.melody.footprintWidth = 1.0;
    masks.melody.footprintShift = 1.0;
    masks.melody.spread = 0.05;
    masks.beats.samplesPerColumn = 5;
    masks.beats.footprintWidth = 1.15;
    masks.beats.footprintShift = 0.3;
    masks.beats.spread = 0.05;
    const double amplitude = verticalScale * kHarmovexiaAmplitude;
    // Widening the range by 4 columns on each side while adding 8 columns leaves the scale
    // unchanged: 0 .. 8 over 800 columns becomes -0.04 .. 8.04 over 808, still 0.01 per column.
    masks.melody.Initialize(*shapes[0], firstTime, warp, 1.0, method, b0 - 4 * beta, b1 + 4 * beta,
                            amplitude, 0.0, columns + 8, length);
    masks.beats.Initialize(*shapes[1], firstTime, warp, 1.0, method, b0 - 4 * beta, b1 + 4 * beta,
                           amplitude, secondOffset, columns + 8, length);
}

// Stripe period (beats) for z = 4 x pixel scale x beats per column.
double StripePeriod(double z) {
    // Also catches NaN, before the logarithms.
    if (!(z > 0.0)) return 0.25;
    // The candidates are a power of two and 4/3 of a power of two, and the one nearer to z on a
    // log scale wins. For z = 1.3 they are 1 and 1.333, so 1.333 is taken; for z = 1.1 it is 1.
    const double p1 = std::exp2(std::floor(std::log2(z) + 0.5));
    const double p2 = std::exp2(std::floor(std::log2(0.75 * z) + 0.5)) * 4.0 / 3.0;
    const double d1 = std::fabs(std::log(p1) - std::log(z));
    const double d2 = std::fabs(std::log(p2) - std::log(z));
    return std::min(4.0, d2 < d1 ? p2 : p1);
}

// Opacity of each column under beat-period stripes whose first 87 % is on.
std::vector<double> StripeOpacity(double B0, double B1, int columns, double pixelScale) {
    const double b = std::max(1e-6, (B1 - B0) / columns);
    const double p = StripePeriod(4.0 * pixelScale * b);
    // Position of a column's left edge in stripes. The shift by 0.065 p, half of the 13 % gap,
    // centres the gaps on multiples of p, apart from the quarter-column offset.
    auto q = [&](int e) { return (e * b + B0 - 0.065 * p + 0.25 * b) / p; };
    // Integral of the on/off pattern, so a difference of two values is the lit length between
    // them. A column from 0.8 to 0.9 gets (0.87 - 0.8) / 0.1 = 0.7.
    auto g = [](double x) { return 0.87 * std::floor(x) + std::min(0.87, x - std::floor(x)); };
    std::vector<double> opacity(static_cast<size_t>(columns), 1.0);
    for (int i = 0; i < columns; ++i) {
        const double a = q(i), c = q(i + 1);
        // Edges that are NaN or too close to tell apart leave the column at 1.0 instead of
        // dividing by zero.
        if (a < c) opacity[static_cast<size_t>(i)] = (g(c) - g(a)) / (c - a);
    }
    return opacity;
}

}  // namespace

double PallisStripePeriod(double z) { return StripePeriod(z); }

// Fills out with pointers either to the renderer's cached features or to out's own local members,
// so out must stay in place while they are used. The cached case ignores start, count and mipMaps.
// out is filled even when the result is false.
bool WaveformRenderer::GetStyleFeatures(const WaveformRenderArgs& args, int64_t start,
                                        int64_t count, bool mipMaps, StyleFeatures& out) {
    const WaveformData& data = *m_drawData;
    bool cached;
    {
        LockObject lock(m_dataLock);
        cached = m_featuresCached;
    }
    if (cached) {
        out.arrays = &m_postProcessedFeatures;
        out.peaks = &m_beatPeaks;
        out.shapes = &m_waveformShapes;
        // The cached features count from frame -16, which at 100 frames per second is -0.16 s.
        out.firstTime = -16.0 / data.sampleRate * data.hopSize;
    } else {
        const int64_t frames = data.featureArrays[0].frames.GetSize();
        // Keeps the work near the record and at least one frame long: with 1000 frames, from is at
        // most 1064 and to at most 1096.
        const int64_t from = std::clamp<int64_t>(start, -80, frames + 64);
        const int64_t to = std::clamp<int64_t>(start + count, from + 1, frames + 96);
        PostProcessFeatures(args, out.localArrays, static_cast<int>(from),
                            static_cast<int>(to - from), out.localPeaks);
        CalculateWaveformShapes(out.localArrays, out.localShapes, mipMaps);
        out.arrays = &out.localArrays;
        out.peaks = &out.localPeaks;
        out.shapes = &out.localShapes;
        out.firstTime = static_cast<double>(from) / data.sampleRate * data.hopSize;
    }
    return (*out.arrays)[1].samplesPerValue > 0.0 && (*out.arrays)[2].samplesPerValue > 0.0 &&
           out.shapes->size() >= 2;
}

void WaveformRenderer::RenderVellocStyle(const WaveformRenderArgs& args) {
    const WaveformData& data = *m_drawData;
    if (!(data.sampleRate > 0.0) || data.hopSize <= 0) return;
    const double perSecond = data.sampleRate / data.hopSize;
    const double f0 = std::floor(args.startTime * perSecond);
    const double f1 = std::ceil(args.endTime * perSecond);
    if (!std::isfinite(f0) || !std::isfinite(f1) || !(f1 - f0 > 0.0)) return;
    StyleFeatures features;
    // The result is not needed here: this style uses no shapes, and wanted() checks each array, so
    // one layer can be drawn without the other. Frames 100 .. 200 are requested as 84 .. 216.
    GetStyleFeatures(args, TruncClamp(f0, -kFar, kFar) - 16, TruncClamp(f1 - f0, 0, kFar) + 32,
                     false, features);
    const FeatureArrays& arrays = *features.arrays;
    const double margin =
        std::ceil(std::max(MelodyInnerGlowSize(args), BeatsBevelSize(args)) + 1.0);
    const BitmapData<ARGB> image = TargetView(args);
    auto wanted = [&](int index) {
        return (args.featureFilter == 0 || args.featureFilter == index) &&
               arrays[static_cast<size_t>(index)].samplesPerValue > 0.0;
    };
    // Melody first, so that the beats lie over it.
    if (wanted(2)) ApplyMelodyStyle(args, arrays, perSecond, static_cast<int>(margin), image);
    if (wanted(1)) ApplyBeatsStyle(args, arrays, perSecond, image);
}

void WaveformRenderer::RenderVellocFastStyle(const WaveformRenderArgs& args) {
    Frame frame;
    if (!FrameOf(args, *m_drawData, frame)) return;
    StyleFeatures features;
    if (!GetStyleFeatures(args, frame.f0 - 16, frame.f1 - frame.f0 + 32, true, features)) return;
    const int columns = frame.columns;
    const auto method = static_cast<AudioFileBeats::ExtrapolateMethod>(args.extrapolateMethod);
    // A grid with one beat per second, on which beat positions equal seconds. Without warpToBeats
    // the columns are therefore even in time, while the beat lines still come from the real grid.
    const AudioFileBeats seconds({0.0, 1.0}, 60.0, 0.0);
    const AudioFileBeats& warp = args.warpToBeats ? m_drawGrid : seconds;
    const std::vector<uint8_t> lineStrength = BeatLineStrength(m_drawGrid, args, columns, 0.0);

    TarvonStyler<true> styler;
    SetUpTarvonStyler(styler, args);
    styler.symmetricGradient = false;
    styler.midColor = Average(args.melodyGradientTopColor, args.melodyGradientBottomColor);
    styler.centerLineColor = 0x00000000;
    styler.SetSize(columns, frame.length);

    MaskPair masks;
    InitializeMasks(masks, *features.shapes, features.firstTime, warp, method,
                    warp.GetNormalizedBeatPosition(args.startTime, 1.0, method),
                    warp.GetNormalizedBeatPosition(args.endTime, 1.0, method), columns,
                    frame.length, args.verticalScale, 0.0);
    // Mask column 0 lies 4 columns left of the image. At i = 0 the ninth column goes in, belonging
    // to image column 4, and the styler's delay of 4 makes column 0 come out. The eight earlier
    // passes only fill the blur, so they have no destination and no line strength.
    for (int i = -8; i < columns; ++i) {
        masks.melody.RenderNextColumn();
        masks.beats.RenderNextColumn();
        styler.AddColumn(masks.melody.mask(), masks.melody.range(), masks.beats.mask(),
                         masks.beats.range());
        if (i >= 0) styler.tintAmount = lineStrength[static_cast<size_t>(i)];
        styler.RenderColumn(i >= 0 ? ColumnStart(args, i) : nullptr, frame.pixelStep * 4);
    }
}

void WaveformRenderer::RenderPallisStyle(const WaveformRenderArgs& args) {
    Frame frame;
    const WaveformData& data = *m_drawData;
    if (!FrameOf(args, data, frame)) return;
    // Reads up to 128 frames more before the range than the fast style, but not from before frame
    // -16 when f0 is positive: f0 = 200 starts at 56, f0 = 50 at -16. The count below still ends
    // at f1 + 16.
    const int64_t start = frame.f0 > 0 ? std::max<int64_t>(frame.f0, 128) - 144 : frame.f0 - 16;
    StyleFeatures features;
    if (!GetStyleFeatures(args, start, frame.f1 - start + 16, true, features)) return;
    const int columns = frame.columns;
    // 0 draws everything, 1 only the beats, 2 only the melody and 3 only the beat lines.
    const int D = args.displayMode;
    const auto method = static_cast<AudioFileBeats::ExtrapolateMethod>(args.extrapolateMethod);
    const AudioFileBeats seconds({0.0, 1.0}, 60.0, 0.0);
    const AudioFileBeats& warp = args.warpToBeats ? m_drawGrid : seconds;
    const PostProcessedFeatureArray& beatsArray = (*features.arrays)[1];
    const std::vector<uint8_t> lineStrength = BeatLineStrength(
        m_drawGrid, args, columns, beatsArray.samplesPerValue / beatsArray.sampleRate);

    TarvonStyler<false> styler;
    SetUpTarvonStyler(styler, args);
    styler.symmetricGradient = true;
    styler.midColor = args.pallisMidColor;
    styler.centerLineColor = args.pallisCenterLineColor;
    // Single layers get a transparent background, and their colours are raised to full alpha.
    if (D != 0) {
        styler.backgroundTopColor = styler.backgroundBottomColor = 0x00000000;
        for (ARGB* colour : {&styler.tintColor, &styler.topColor, &styler.midColor,
                             &styler.bottomColor, &styler.centerLineColor, &styler.beatsColor})
            *colour = Opaque(*colour);
    }
    styler.SetSize(columns, frame.length);

    std::vector<double> stripes;
    if (args.pallisBeatStripes != 0) {
        // Fewer than two beats give no spacing to follow, so two beats per second are assumed.
        const bool grid = m_drawGrid.GetBeats().size() >= 2;
        const double B0 = grid ? m_drawGrid.GetNormalizedBeatPosition(args.startTime, 1.0, method)
                               : 2.0 * args.startTime;
        const double B1 = grid ? m_drawGrid.GetNormalizedBeatPosition(args.endTime, 1.0, method)
                               : 2.0 * args.endTime;
        const double scale =
            std::isfinite(args.pixelScale) ? std::clamp(args.pixelScale, 0.0, 64.0) : 1.0;
        // With 20 beats over 1000 columns and scale 1, z is 0.08 and the period 1/12 beat, about
        // 4.2 columns.
        stripes = StripeOpacity(B0, B1, columns, scale);
    }

    MaskPair masks;
    masks.melody.SetLinearThreshold(1.8);
    masks.beats.SetLinearThreshold(3.0);
    InitializeMasks(masks, *features.shapes, features.firstTime, warp, method,
                    warp.GetNormalizedBeatPosition(args.startTime, 1.0, method),
                    warp.GetNormalizedBeatPosition(args.endTime, 1.0, method), columns,
                    frame.length, args.verticalScale, 0.5);
    const bool drawMelody = D == 0 || D == 2;
    const bool drawBeats = D == 0 || D == 1;
    const ColumnStylerBase::Range none{0, 0};
    for (int i = -8; i < columns; ++i) {
        // A mask left out of the display mode is not advanced either; the styler gets a null mask
        // with an empty range for it.
        if (drawMelody) masks.melody.RenderNextColumn();
        if (drawBeats) masks.beats.RenderNextColumn();
        styler.AddColumn(
            drawMelody ? masks.melody.mask() : nullptr, drawMelody ? masks.melody.range() : none,
            drawBeats ? masks.beats.mask() : nullptr, drawBeats ? masks.beats.range() : none);
        if (i >= 0) {
            styler.tintAmount =
                D == 0 || D == 3 ? lineStrength[static_cast<size_t>(i)] : uint8_t{0};
            // Without stripes the opacity keeps the 1.0 set by SetUpTarvonStyler.
            if (!stripes.empty()) styler.opacity = stripes[static_cast<size_t>(i)];
        }
        styler.RenderColumn(i >= 0 ? ColumnStart(args, i) : nullptr, frame.pixelStep * 4);
    }
}

}  // namespace HVX::tarvon
