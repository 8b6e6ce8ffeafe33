// The renderer's playhead and ramp overlay, feature-track view and cue-point detection view.
#include <algorithm>
#include <cmath>

#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Draws over the request's pixels: the playhead and volume-like ramp wedge, a feature track as
// grey levels, and cue markers with score bars. Times are turned into columns for the vertical
// lines and markers, while the ramp, track and bars go the other way and compute a time for each
// column. Rows count from the top, so shapes standing on the bottom edge subtract from the height.
// kOffImage is the fallback column for times that cannot be placed.
constexpr int kOffImage = -1073741825;

// Equal colour and alpha make premultiplied white of that opacity. The level must be 0 to 255, or
// the byte cast wraps.
ARGB Grey(int level) {
    const uint8_t a = static_cast<uint8_t>(level);
    ARGB colour;
    colour.b = colour.g = colour.r = colour.a = a;
    return colour;
}

// toRow is exclusive. Nothing is clipped here, so callers must keep the column and rows inside the
// image.
void BlendRows(const WaveformRenderArgs& args, int column, int fromRow, int toRow, ARGB colour) {
    for (int y = fromRow; y < toRow; ++y) TargetRow(args, y)[column].Blend(colour);
}

}  // namespace

void WaveformRenderer::RenderOverlay(const WaveformRenderArgs& args) {
    const int width = args.width;
    const int height = args.height;
    // An empty range (styles 0 to 2 collapse spans below 1 ms) places nothing.
    const bool placeable = args.endTime - args.startTime > 0.0;

    if (args.showPlayhead && height > 0 && placeable) {
        const int x = ColumnToInt(ColumnOfTime(args, args.playheadTime), true, kOffImage);
        if (x >= 0 && x < width) BlendRows(args, x, 0, height, 0xffffffff);
        // The playhead is two pixels wide, columns x - 1 and x. At either edge of the image only
        // the inner one is drawn, and kOffImage fails both tests.
        if (x > 0 && x <= width) BlendRows(args, x - 1, 0, height, 0xffffffff);
    }

    if (!args.rampOverlayEnabled) return;
    int level = 85;
    if (args.rampOverlayFades) {
        // Full strength lasts until 1 s after the ramp's end, then fades over 0.6 s: at 1.3 s the
        // factor is 0.5 and the level 65.
        const double o =
            std::clamp(1.0 - (args.playheadTime - args.rampEndTime - 1.0) / 0.6, 0.0, 1.0);
        level = static_cast<int>(o * 130.0);
    }
    const int v = std::clamp(level, 0, 255);
    if (level > 0 && width > 0) {
        const double begin = std::max(args.rampStartTime, args.rampStartTime2);
        // A ramp shorter than 0.08 s becomes a step, which also keeps the division below away from
        // tiny or negative lengths.
        const double end = args.rampEndTime - begin < 0.08 ? begin : args.rampEndTime;
        const double span = args.endTime - args.startTime;
        for (int c = 0; c < width; ++c) {
            const double t = args.startTime + span * (c + 0.5) / width;
            double g;
            if (end > begin) {
                g = (t - begin) / (end - begin);
            } else {
                g = t >= end ? 1.0 : 0.0;
            }
            const double h = std::clamp(g, 0.0, 1.0) * height;
            if (!(h >= 1.0)) continue;
            const int n = static_cast<int>(std::floor(h));
            BlendRows(args, c, height - std::min(n, height), height, Grey(v));
            if (n < height) {
                // The row above the full ones gets the fractional rest as opacity, smoothing the
                // slope. With height 100, h = 25.5 and v = 85, 25 rows are filled and row 74 gets
                // 42.
                const int edge = std::min(v, std::max(0, static_cast<int>((h - n) * v)));
                TargetRow(args, height - n - 1)[c].Blend(Grey(edge));
            }
        }
    }
    if (!args.rampOverlayFades && height > 0 && placeable) {
        const int x = ColumnToInt(ColumnOfTime(args, args.rampStartTime), true, kOffImage);
        if (x >= 0 && x < width) BlendRows(args, x, 0, height, Grey(v));
    }
}

// Samples the frame under each column's centre; columns outside the track are left untouched.
void WaveformRenderer::RenderFFT(BitmapData<ARGB> image, const WaveformRenderArgs& args) {
    const int k = args.featureTrackIndex;
    const int width = image.width;
    const int height = image.height;
    if (!m_drawData || k < 0 || k >= WaveformData::kFeatureTrackCount ||
        !(args.startTime < args.endTime) || width <= 0)
        return;
    const WaveformData& data = *m_drawData;
    const double hopTime = data.hopSize / data.sampleRate;
    const auto& track = data.featureTracks[static_cast<size_t>(k)];
    const int frames = track.GetSize();
    const double span = args.endTime - args.startTime;
    for (int i = 0; i < width; ++i) {
        const double f = std::floor((args.startTime + (i + 0.5) / width * span) / hopTime);
        // Tested as a double, before the cast, so out-of-range or NaN results never become an
        // index.
        if (!(f >= 0.0 && f < frames)) continue;
        const auto& values = track[static_cast<int>(f)];
        for (int j = 0; j < height; ++j) {
            // Each value fills two rows from the bottom up, so 100 rows show the first 50 values.
            const size_t index = static_cast<size_t>(j / 2);
            if (index >= values.size()) break;
            const float g = static_cast<float>(values[index] * std::pow(2.0, -24) * 0.4);
            image.Row(height - 1 - j)[i].Blend(ARGB(ARGBf{g, g, g, 1.0f}));
        }
    }
}

// Markers are drawn first, so the half-transparent bars blend over them.
void WaveformRenderer::RenderCuePointDetectionData(const WaveformRenderArgs& args,
                                                   const CuePointDetectionData& cueData) {
    const int width = args.width;
    const int height = args.height;
    if (width < 1 || height < 1) return;
    const int half = height / 2;
    const ARGB white = 0xffffffff;
    for (const auto& pair : cueData.secondaryCuePoints) {
        const int x = ColumnToInt(ColumnOfTime(args, pair.first), true, kOffImage);
        if (x == kOffImage) continue;
        // Secondary cues take 11 columns of the lower half, clipped singly so that a marker at the
        // edge is still partly drawn.
        for (int c = x + 5; c >= x - 5; --c)
            if (c >= 0 && c < width) BlendRows(args, c, half, height, white);
    }
    for (const auto& pair : cueData.cuePoints) {
        const int x = ColumnToInt(ColumnOfTime(args, pair.first), true, kOffImage);
        if (x == kOffImage) continue;
        // Primary cues take the upper half and 12 columns, one more on the left.
        for (int c = x + 5; c >= x - 6; --c)
            if (c >= 0 && c < width) BlendRows(args, c, 0, half, white);
    }

    double most = 0.0;
    for (double score : cueData.scoreCurve) most = std::max(most, score);
    // No positive score: there is nothing to scale the bars by, so none are drawn.
    if (!(most > 0.0) || !(cueData.beatLength > 0.0)) return;
    ARGB bar(ARGBf{0.0f, 0.5f, 1.0f, 0.5f});
    bar = Premultiplied(bar);
    const double span = args.endTime - args.startTime;
    const double count = static_cast<double>(cueData.scoreCurve.size());
    for (int i = 0; i < width; ++i) {
        // Finds the beat containing the column's left edge; columns before the first or after the
        // last score get no bar.
        const double b = std::floor((i * span / width + args.startTime - cueData.startTime) /
                                    cueData.beatLength);
        if (!(b >= 0.0 && b < count)) continue;
        const double ratio = cueData.scoreCurve[static_cast<size_t>(b)] / most;
        // A score of a quarter of the maximum at height 100 starts at row 75. Negative scores land
        // below the image and draw nothing.
        const int top = std::max(
            0, height - static_cast<int>(TruncClamp(ratio * height, -(int64_t{1} << 30), 1 << 30)));
        if (top < height) BlendRows(args, i, top, height, bar);
    }
}

}  // namespace HVX::tarvon
