// Render style 3 (Blendora): the melody outline in an orange gradient with a bevel, shaded by and
// overlaid with the second outline, on a transparent background.
#include <algorithm>
#include <cmath>

#include "engine/waveform/render/BlendoraStyler.h"
#include "engine/waveform/render/ColumnMaskRenderers.h"
#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Bound for frame indices; 2^30 leaves ample room in int64_t for the margins and differences taken
// below.
constexpr int64_t kFar = int64_t{1} << 30;

// Places the outline edges on whole pixels of the centre line: 2 for length 100, 1.5 for 45.
double OutlineOffset(int length) {
    // An odd length has its centre line in the middle of a row, so the offset must end in a half
    // there for centre minus offset to fall on a row boundary.
    const double odd = length % 2;
    return std::max(0.5, std::floor(length / 90.0 + 1.0 + odd / 2.0) - odd / 2.0);
}

}  // namespace

// Time runs along `columns` and amplitude along `length`. A vertical request swaps the two, so a
// mask column then fills one target row and pixelStep is 1.
void WaveformRenderer::RenderBlendoraStyle(const WaveformRenderArgs& args) {
    const WaveformData& data = *m_drawData;
    const int columns = args.vertical ? args.height : args.width;
    const int length = args.vertical ? args.width : args.height;
    const int pixelStep = args.vertical ? 1 : args.stride / 4;
    // The negated comparison also rejects a NaN sample rate.
    if (columns <= 0 || length <= 0 || !(data.sampleRate > 0.0) || data.hopSize <= 0) return;
    const double f0 = std::floor(args.startTime * data.sampleRate / data.hopSize);
    const double f1 = std::ceil(args.endTime * data.sampleRate / data.hopSize);
    if (!std::isfinite(f0) || !std::isfinite(f1)) return;
    const int64_t first = TruncClamp(f0, -kFar, kFar), last = TruncClamp(f1, -kFar, kFar);
    if (last - first <= 0) return;
    StyleFeatures features;
    // Sixteen extra frames on each side, hence + 32 on the count, give the columns sampled outside
    // the visible span data to read.
    if (!GetStyleFeatures(args, first - 16, last - first + 32, false, features)) return;

    const auto method = static_cast<AudioFileBeats::ExtrapolateMethod>(args.extrapolateMethod);
    const AudioFileBeats seconds({0.0, 1.0}, 60.0, 0.0);
    const AudioFileBeats& warp = args.warpToBeats ? m_drawGrid : seconds;

    BlendoraStyler styler;
    styler.drawBackground = true;
    styler.SetFlags(args.fullBrightness, args.lighten);
    styler.SetSize(columns, length);

    const double b0 = warp.GetNormalizedBeatPosition(args.startTime, 1.0, method);
    const double b1 = warp.GetNormalizedBeatPosition(args.endTime, 1.0, method);
    const double beta = (b1 - b0) / columns;
    const double amplitude = args.verticalScale * kHarmovexiaAmplitude;
    const double offset = OutlineOffset(length);
    WaveformShapeMaskRenderer melody, second;
    melody.samplesPerColumn = 2;
    melody.footprintWidth = 1.0;
    melody.footprintShift = 1.0;
    melody.spread = 0.05;
    second.samplesPerColumn = 5;
    second.footprintWidth = 1.15;
    second.footprintShift = 0.3;
    second.spread = 0.05;
    const auto& shapes = *features.shapes;
    // The range grows by one column before and three after, matching columns + 4, so a column
    // still spans exactly beta. Both renderers get the same range, which keeps their masks
    // aligned.
    melody.Initialize(*shapes[0], features.firstTime, warp, 1.0, method, b0 - beta, b1 + 3 * beta,
                      amplitude, offset, columns + 4, length);
    second.Initialize(*shapes[1], features.firstTime, warp, 1.0, method, b0 - beta, b1 + 3 * beta,
                      amplitude, offset, columns + 4, length);

    // The four passes before i = 0 fill the ring. At i = 0 five columns are in it: the newest at
    // b0 + 3 * beta, the drawn one at b0 and its predecessor, needed for the bevel, at b0 - beta.
    for (int i = -4; i < columns; ++i) {
        melody.RenderNextColumn();
        second.RenderNextColumn();
        styler.AddColumn(melody.mask(), melody.range(), second.mask(), second.range());
        if (i >= 0)
            styler.RenderColumn(args.vertical ? TargetRow(args, i) : args.pixels + i,
                                pixelStep * 4);
    }
}

}  // namespace HVX::tarvon
