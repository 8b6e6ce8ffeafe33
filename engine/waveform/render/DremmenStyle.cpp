// Render style 2 (Dremmen): a flat golden layer with a lit tube body over it; and SetPixelAA.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/beatgrid/Hanning.h"
#include "engine/waveform/render/MelodyBeatsLayers.h"
#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/SetPixelAA.h"
#include "engine/waveform/render/WaveMasks.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Limit for values passed through TruncClamp: 2^30 fits an int and leaves room for the padding
// added to the frame numbers.
constexpr int64_t kFar = int64_t{1} << 30;
// Pixels per feature value unit at vertical scale 1 and height 1.
constexpr double kBodyAmplitude = 69.71914893617021 / 4096.0 / 256.0;

// Fractional index into array.values at time t. With 44100 samples per second, 441 samples per
// value and a first index of 100, t = 2 gives 200 - 100 = 100.
double Position(const PostProcessedFeatureArray& array, double t) {
    return t * array.sampleRate / array.samplesPerValue - array.firstValueIndex;
}

// Scales alpha along with the colour channels, so a premultiplied colour stays premultiplied.
// Fractions are cut: 255 at weight 0.25 becomes 63.
ARGB Scaled(ARGB colour, double weight) {
    ARGB result;
    result.b = static_cast<uint8_t>(colour.b * weight);
    result.g = static_cast<uint8_t>(colour.g * weight);
    result.r = static_cast<uint8_t>(colour.r * weight);
    result.a = static_cast<uint8_t>(colour.a * weight);
    return result;
}

// The body's light: diffuse from (1, -2, 2.5) and two speculars from half vectors (+-1.4, -0.2, 1).
ARGB BodyColour(double nx, double ny, double nz, double k) {
    // Maps the cosine from -1..1 to 0..1, so a surface side-on to the light still gets half of it.
    const double lit =
        0.5 * (0.29814239699997197 * nx - 0.5962847939999439 * ny + 0.7453559924999299 * nz) + 0.5;
    const double diffuse = std::max(0.0, std::max(0.0, lit) * 1.3);
    const double s1 =
        std::max(0.0, 0.8082903768654761 * nx - 0.11547005383792516 * ny + 0.5773502691896258 * nz);
    const double s2 = std::max(
        0.0, -0.8082903768654761 * nx - 0.11547005383792516 * ny + 0.5773502691896258 * nz);
    const double specular = std::min(1.0, 0.35 * std::pow(s1, 36) + 0.21 * std::pow(s2, 36));
    const double alpha = 0.9 * k;
    // The highlight is a white layer of opacity h over the body colour of opacity alpha. The
    // specular sum is at most 0.35 + 0.21 = 0.56, so h stays below 1 and o above 0.
    const double h = 1.7 * specular;
    const double o = 1.0 - h;
    auto channel = [&](double base) {
        return static_cast<float>(std::clamp(h + base * diffuse * alpha * o, 0.0, 1.0));
    };
    return ARGB(ARGBf{channel(0.43137255), channel(0.56078434), channel(0.63529414),
                      static_cast<float>(std::clamp(h + alpha * o, 0.0, 1.0))});
}

}  // namespace

// Spreads the colour over the four pixels whose centres surround the point, weighted by closeness.
// Pixel centres lie at half coordinates: x = 3.5 falls wholly in column 3, while x = 4.0 is shared
// equally by columns 3 and 4.
void SetPixelAA(BitmapData<ARGB> bitmap, double x, double y, ARGB colour) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double fx0 = std::floor(x - 0.5), fy0 = std::floor(y - 0.5);
    // Tested as doubles before the casts, because converting an out-of-range double to int is
    // undefined. A floor of -1 must pass, since its right or lower neighbour is pixel 0.
    if (fx0 < -2.0 || fy0 < -2.0 || fx0 > bitmap.width || fy0 > bitmap.height) return;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const double fx = std::clamp(x - 0.5 - fx0, 0.0, 1.0);
    const double fy = std::clamp(y - 0.5 - fy0, 0.0, 1.0);
    const struct {
        int dx, dy;
        double weight;
    } shares[] = {
        {0, 0, (1 - fx) * (1 - fy)}, {1, 0, fx * (1 - fy)}, {0, 1, (1 - fx) * fy}, {1, 1, fx * fy}};
    for (const auto& share : shares) {
        const int px = x0 + share.dx, py = y0 + share.dy;
        if (px < 0 || px >= bitmap.width || py < 0 || py >= bitmap.height) continue;
        bitmap.Row(py)[px].Blend(Scaled(colour, share.weight));
    }
}

// Paints in two passes over the columns: the golden layer is written straight into the target,
// then each column gets a shadow and the shaded body blended on top. The passes cannot be swapped,
// as the golden one overwrites pixels. Unusable sizes, rates or times, or features that cannot be
// had, leave the target untouched.
void WaveformRenderer::RenderDremmenStyle(const WaveformRenderArgs& args) {
    const WaveformData& data = *m_drawData;
    const int W = args.width, H = args.height;
    if (W <= 0 || H <= 0 || !(data.sampleRate > 0.0) || data.hopSize <= 0) return;
    const double t0 = args.startTime, t1 = args.endTime;
    const double f0 = std::floor(t0 * data.sampleRate / data.hopSize);
    const double f1 = std::ceil(t1 * data.sampleRate / data.hopSize);
    if (!std::isfinite(f0) || !std::isfinite(f1) || !(f1 - f0 > 0.0)) return;
    StyleFeatures features;
    // Asks for 16 extra frames on either side, so lookups that reach past the outer columns still
    // find values.
    if (!GetStyleFeatures(args, TruncClamp(f0, -kFar, kFar) - 16, TruncClamp(f1 - f0, 0, kFar) + 32,
                          false, features))
        return;
    const PostProcessedFeatureArray& golden = (*features.arrays)[1];
    const PostProcessedFeatureArray& body = (*features.arrays)[2];

    // The mask has m margin rows at both ends, so image row r is read at mask[m + r].
    const int m = static_cast<int>(
        std::ceil(std::max(MelodyInnerGlowSize(args), BeatsBevelSize(args)) + 1.0));
    std::vector<uint8_t> mask(static_cast<size_t>(H) + 2 * static_cast<size_t>(m));
    const double span = t1 - t0;
    auto edge = [&](int c) { return c * span / W + t0; };

    for (int c = 0; c < W; ++c) {
        wavemask::CalculateWaveMaskNormal(args, golden.values, Position(golden, edge(c)),
                                          Position(golden, edge(c + 1)), mask, H, 0);
        for (int r = 0; r < H; ++r) {
            // Colour channels are multiplied by k to be premultiplied; rows without coverage keep
            // what the target held.
            const double k = mask[static_cast<size_t>(m + r)] / 255.0;
            if (k > 0.0)
                TargetRow(args, r)[c] =
                    ARGB(ARGBf{static_cast<float>(0.8862745 * k), static_cast<float>(0.8 * k),
                               static_cast<float>(0.14901961 * k), static_cast<float>(k)});
        }
    }

    const double a = args.verticalScale * H * kBodyAmplitude;
    // The divisions by a below need it positive and finite; otherwise the golden layer stands
    // alone.
    if (!(a > 0.0) || !std::isfinite(a)) return;
    // A minimum thickness of about 1.25 pixels, expressed in feature values, so that silence still
    // shows a thin tube. At H = 64 and scale 1, a is about 0.00426 and k0 = trunc(293.75) = 293.
    const double k0 = std::trunc(1.25 / a);
    // Feature values per image column.
    const double s = span / W * body.sampleRate / body.samplesPerValue;
    const double hc = std::trunc(H / 2.0);
    const double reach = args.verticalScale * H * 0.21;
    // The mask gets a further 0.66 pixel beyond k0; in the same example 155.1 + 293 is cut to 448.
    const int offset = static_cast<int>(TruncClamp(0.66 / a + k0, -kFar, kFar));
    for (int c = 0; c < W; ++c) {
        // Widened by half a column on both sides, so neighbouring columns overlap and the outline
        // is smoothed.
        const double from = Position(body, edge(c)) - s / 2.0;
        const double to = Position(body, edge(c + 1)) + s / 2.0;
        wavemask::CalculateWaveMaskNormal(args, body.values, from, to, mask, H, offset);
        const double mid = (from + to) / 2.0;
        const double vPrev = wavemask::LinearLookup(body.values, mid - 1.0);
        const double vMid = wavemask::LinearLookup(body.values, mid);
        const double vNext = wavemask::LinearLookup(body.values, mid + 1.0);
        // Half the difference across two values, times values per column, is the outline's rise in
        // pixels per column; 0.14 flattens it for the lighting. A 10 pixel difference with s = 2
        // gives 1.4, and sn = 0.81 below.
        const double slope = s * ((vNext + k0) * a - (vPrev + k0) * a) * 0.5 * 0.14;

        const double half = a * (vMid + k0);
        // The 0.001 on each side keeps extent above zero when half is 0, as u divides by it.
        const double top = hc - half - 0.001;
        const double bottom = hc + half + 0.001;
        const double extent = bottom - top;
        // g is 0 for tubes up to 15 pixels thick and 1 from 75 pixels; 45 pixels gives e = 3 and g
        // = 0.5.
        const double e = std::clamp(extent / 15.0, 1.0, 5.0);
        const double g = (e - 1.0) * 0.25;
        const double innerTop = (top - hc) * 0.7 + hc;
        const double innerBottom = (bottom - hc) * 0.7 + hc;
        const double sn = std::min(1.0, slope / std::sqrt(slope * slope + 1.0));
        const double cs = std::sqrt(std::max(0.0, 1.0 - sn * sn));
        for (int r = 0; r < H; ++r) {
            ARGB& pixel = TargetRow(args, r)[c];
            // Shadow distance: 0 between the inner edges, which lie at 70 percent of the half
            // thickness, rising to 1 at reach rows beyond them. It is blended before the body so
            // that it darkens just what lies beneath.
            double d = 0.0;
            if (r >= innerBottom)
                d = (r - innerBottom) / reach;
            else if (r < innerTop)
                d = (innerTop - r) / reach;
            d = std::min(d, 1.0);
            pixel.Blend(
                ARGB(ARGBf{0.0f, 0.0f, 0.0f, static_cast<float>(0.204 * Hanning(0.5 * d + 0.5))}));

            const double k = mask[static_cast<size_t>(m + r)] / 255.0;
            if (!(k > 0.0)) continue;
            const double u = (r - top) / extent;
            // w runs from 1 at the top edge to -1 at the bottom. The fifth power flattens the
            // middle of thick tubes and leaves the curvature to the rims: w = 0.5 gives z = 0.5 at
            // g = 0 but 0.03 at g = 1.
            const double w = -2.0 * (u - 0.5);
            const double z = (1.0 - g) * w + g * (w < 0.0 ? -1.0 : 1.0) * std::pow(std::fabs(w), 5);
            // nx changes sign across the centre line, whereas ny has the sign of -sn in both
            // halves.
            double nx = cs * z, ny = u < 0.5 ? -sn * z : sn * z;
            // The mask can reach past top and bottom, where z * z exceeds 1; the cap avoids the
            // root of a negative number, and the division by length restores a unit normal.
            double nz = std::sqrt(1.0 - std::min(1.0, z * z));
            const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (length > 0.0) {
                nx /= length;
                ny /= length;
                nz /= length;
            }
            pixel.Blend(BodyColour(nx, ny, nz, k));
        }
    }
}

}  // namespace HVX::tarvon
