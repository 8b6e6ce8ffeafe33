/*
 * Paints the beats and melody layers onto an image by two routes. One pair of functions takes
 * post-processed feature arrays, builds wave masks column by column and blends in integers; the
 * other pair takes a finished coverage bitmap and blends in floats. Inner glow and bevel depend on
 * the distance to the nearest uncovered pixel, which comes from running the one-dimensional dt
 * along one axis and then the other. The scratch vectors v and z are passed through these loops so
 * that dt need not allocate for each line.
 */
#include "MelodyBeatsLayers.h"

#include <algorithm>
#include <cmath>

#include "engine/waveform/render/WaveMasks.h"

namespace HVX::tarvon {

namespace {

constexpr double kPi = 3.141592653589793;

double Clamped(const WaveformRenderArgs& args, const char* label, double value, double highest) {
    // A tweak parameter found under this label takes precedence over the plain value. Without one,
    // NaN becomes 0 and the value is held within 0 .. highest.
    if (const TweakParameter* parameter = args.FindParameter(label))
        return parameter->ClampedValue(args);
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, highest);
}

// Value position of time t in a post-processed array.
double Position(const PostProcessedFeatureArray& array, double t) {
    // Divides by samplesPerValue, so callers first check that it is above 0.
    return t * array.sampleRate / array.samplesPerValue - array.firstValueIndex;
}

bool HasFrames(const WaveformRenderArgs& args, double framesPerSecond) {
    // Rounds outwards, so a range within one frame still counts: 3.2 to 3.4 gives 3 < 4. NaN
    // compares false and counts as empty.
    const double first = std::floor(args.startTime * framesPerSecond);
    const double last = std::ceil(args.endTime * framesPerSecond);
    return first < last;
}

uint8_t Byte(int64_t value) { return static_cast<uint8_t>(value & 255); }

float Channel(uint8_t c) { return static_cast<float>(c) / 255.0f; }

}  // namespace

// For each q, out[q] is the minimum over p of (q - p)^2 + f[p], found in linear time from the
// lower envelope of parabolas. v lists the parabolas on the envelope and z[k] .. z[k + 1] is the
// stretch where v[k] is lowest. {100, 0, 100} gives {1, 0, 1}. out must not overlap f, since f is
// still read while out is written.
void dt(const float* f, float* out, int n, std::vector<int>& v, std::vector<float>& z) {
    if (n < 1) return;
    v.assign(static_cast<size_t>(n), 0);
    // One entry more than n, because each parabola also stores the end of its stretch in z[k + 1].
    z.assign(static_cast<size_t>(n) + 1, 0.0f);
    int k = 0;
    z[0] = -1e9f;
    z[1] = 1e9f;
    auto intersection = [&](int q, int p) {
        const float numerator =
            (f[q] + static_cast<float>(q) * q) - (f[p] + static_cast<float>(p) * p);
        return numerator / static_cast<float>(2 * q - 2 * p);
    };
    for (int q = 1; q < n; ++q) {
        float s = intersection(q, v[static_cast<size_t>(k)]);
        // The new parabola undercuts the last one from before that one's stretch begins, so the
        // last is dropped and the crossing is taken with its predecessor. The test k > 0 keeps one
        // entry to compare with.
        while (k > 0 && s <= z[static_cast<size_t>(k)]) {
            --k;
            s = intersection(q, v[static_cast<size_t>(k)]);
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = 1e9f;
    }
    // k only moves forward here, since the stretches and q both rise.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (k + 1 < n && z[static_cast<size_t>(k) + 1] < static_cast<float>(q)) ++k;
        const int p = v[static_cast<size_t>(k)];
        out[q] = static_cast<float>((q - p) * (q - p)) + f[p];
    }
}

void dt(const float* f, float* out, int n) {
    std::vector<int> v;
    std::vector<float> z;
    dt(f, out, n, v, z);
}

// Gives the distance from each pixel to the nearest uncovered one. Rows are handled first and
// leave squared distances in target; the column pass adds the vertical part to them, and only then
// is the root taken.
void DistanceTransform(BitmapData<float> source, BitmapData<float> target) {
    const int w = std::min(source.width, target.width);
    const int h = std::min(source.height, target.height);
    if (w <= 0 || h <= 0 || !source.pixels || !target.pixels) return;
    std::vector<int> v;
    std::vector<float> z;
    std::vector<float> in(static_cast<size_t>(std::max(w, h))), out(in.size());
    for (int y = 0; y < h; ++y) {
        const float* row = source.Row(y);
        // 65025 is 255 squared, so a fully covered pixel starts 255 pixels away from any edge and
        // the result stays at or below 255 for coverage up to 1.
        for (int x = 0; x < w; ++x) in[static_cast<size_t>(x)] = row[x] * 65025.0f;
        dt(in.data(), target.Row(y), w, v, z);
    }
    for (int x = 0; x < w; ++x) {
        // Copies the column before it is overwritten with roots, as dt needs the squared values of
        // the whole column.
        for (int y = 0; y < h; ++y) in[static_cast<size_t>(y)] = target.Row(y)[x];
        dt(in.data(), out.data(), h, v, z);
        for (int y = 0; y < h; ++y) target.Row(y)[x] = std::sqrt(out[static_cast<size_t>(y)]);
    }
}

double MelodyInnerGlowSize(const WaveformRenderArgs& args) {
    return Clamped(args, "Melody Inner Glow Size", args.melodyInnerGlowSize, 30.0);
}

double BeatsBevelSize(const WaveformRenderArgs& args) {
    return Clamped(args, "Beats Bevel Size", args.beatsBevelSize, 20.0);
}

void ApplyBeatsStyle(const WaveformRenderArgs& args,
                     const std::array<PostProcessedFeatureArray, 4>& arrays, double framesPerSecond,
                     BitmapData<ARGB> image) {
    const PostProcessedFeatureArray& beats = arrays[1];
    if (!HasFrames(args, framesPerSecond) || !(beats.samplesPerValue > 0.0)) return;
    const int W = image.width, H = image.height;
    if (W <= 0 || H <= 0) return;
    const ARGB colour = args.beatsBaseColor;
    // Fixed-point opacity: 1.0 becomes 257, and 257 * 255 = 65535, so full coverage nearly fills
    // the 65536 divisor. With opaque colour this gives alpha 255 and an inverse of 0, and mask 128
    // gives alpha 128.
    const int64_t o = TruncClamp(std::floor(args.beatsOpacity * 257.0 + 0.5), 0, 257);
    const double span = args.endTime - args.startTime;
    std::vector<uint8_t> mask(static_cast<size_t>(H));
    for (int x = 0; x < W; ++x) {
        wavemask::CalculateWaveMask(
            args, beats.values, Position(beats, args.startTime + x * span / W),
            Position(beats, args.startTime + (x + 1) * span / W), mask, 1, H);
        for (int y = 0; y < H; ++y) {
            const int64_t m = mask[static_cast<size_t>(y)];
            // Not only a shortcut: an inverse of 255 divided by 256 would turn a pixel value of
            // 200 into 199 even without coverage.
            if (m == 0) continue;
            const int64_t I = o * m;
            const int64_t alpha = (I * colour.a + 32768) / 65536;
            const int64_t inverse = 255 - alpha;
            ARGB& pixel = image.Row(y)[x];
            pixel.r =
                Byte(pixel.r * inverse / 256 + (I * (colour.r * colour.a / 256) + 32768) / 65536);
            // The colour is multiplied by its own alpha first, because the image holds
            // premultiplied values.
            pixel.g =
                Byte(pixel.g * inverse / 256 + (I * (colour.g * colour.a / 256) + 32768) / 65536);
            pixel.b =
                Byte(pixel.b * inverse / 256 + (I * (colour.b * colour.a / 256) + 32768) / 65536);
            pixel.a = Byte(pixel.a * inverse / 256 + alpha);
        }
    }
}

void ApplyMelodyStyle(const WaveformRenderArgs& args,
                      const std::array<PostProcessedFeatureArray, 4>& arrays,
                      double framesPerSecond, int margin, BitmapData<ARGB> image) {
    const PostProcessedFeatureArray& melody = arrays[2];
    if (!HasFrames(args, framesPerSecond) || !(melody.samplesPerValue > 0.0)) return;
    const int W = image.width, H = image.height;
    if (W <= 0 || H <= 0) return;
    // The work area has M extra columns and rows on each side, so work column i is image column i
    // - M. Melody just outside the image thus still affects the distances at its border.
    const int M = std::clamp(margin, 0, 64);
    const int workWidth = W + 2 * M, workHeight = H + 2 * M;
    const double span = args.endTime - args.startTime;

    Bitmap<uint8_t> coverage(workWidth, workHeight);
    Bitmap<float> distance(workWidth, workHeight);
    std::vector<uint8_t> mask(static_cast<size_t>(workHeight));
    std::vector<float> f(static_cast<size_t>(std::max(workWidth, workHeight)));
    std::vector<float> out(f.size());
    std::vector<int> v;
    std::vector<float> z;
    for (int i = 0; i < workWidth; ++i) {
        const double t0 = args.startTime + (i - M) * span / W;
        const double t1 = args.startTime + (i - M + 1) * span / W;
        wavemask::CalculateWaveMask(args, melody.values, Position(melody, t0), Position(melody, t1),
                                    mask, 2, H);
        int first = -1, last = -1;
        for (int r = 0; r < workHeight; ++r) {
            coverage.Row(r)[i] = mask[static_cast<size_t>(r)];
            if (mask[static_cast<size_t>(r)] != 0) {
                if (first < 0) first = r;
                last = r;
            }
        }
        // Without coverage there is no run of rows to transform.
        if (first < 0) continue;
        // Takes one row more on each side, so the run is bounded by zero rows to measure from:
        // covered rows 10 to 20 give rows 9 to 21. At the edge of the work area there is no such
        // row, and the edge does not count as a boundary.
        const int from = std::max(first, 1) - 1;
        const int to = std::min(last + 1, workHeight - 1);
        const int n = to - from + 1;
        for (int q = 0; q < n; ++q)
            f[static_cast<size_t>(q)] = 255.0f * mask[static_cast<size_t>(from + q)];
        // Vertical pass, kept as squared distances for the horizontal pass made row by row below.
        dt(f.data(), out.data(), n, v, z);
        for (int q = 0; q < n; ++q) distance.Row(from + q)[i] = out[static_cast<size_t>(q)];
    }

    const double glowSize = MelodyInnerGlowSize(args);
    const bool glow = std::trunc(glowSize) > 0.0 && !args.monochrome;
    // At least 1, so the division below is defined even when the glow is off.
    const double P = std::max(1.0, std::trunc(glowSize));
    const int64_t q = TruncClamp(args.melodyOpacity * 257.0, -65536, 65536);
    const ARGB top = args.melodyGradientTopColor, bottom = args.melodyGradientBottomColor;
    const ARGB glowColour = args.melodyInnerGlowColor;
    const double scale = std::max(1e-9, args.melodyGradientScale);
    std::vector<float> squared(static_cast<size_t>(workWidth));
    for (int y = 0; y < H; ++y) {
        const int i = y + M;
        const float* row = distance.Row(i);
        double sum = 0.0;
        for (int x = 0; x < workWidth; ++x) sum += row[x];
        // A row with no distance holds no melody, so the image row is left as it is.
        if (!(sum > 0.0)) continue;
        dt(row, squared.data(), workWidth, v, z);
        // Stretches the gradient around the middle. With scale 0.5 it starts at a quarter of the
        // height, where (0.25 - 0.5) / 0.5 + 0.5 = 0, and ends at three quarters.
        double g = (static_cast<double>(i) / workHeight - 0.5) / scale + 0.5;
        g = std::isnan(g) ? 0.0 : std::clamp(g, 0.0, 1.0);
        const double A = Channel(top.a) + (Channel(bottom.a) - Channel(top.a)) * g;
        auto mix = [&](uint8_t a, uint8_t b) {
            return static_cast<float>(((1.0 - g) * Channel(a) + g * Channel(b)) * A);
        };
        const ARGB rowColour(ARGBf{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b),
                                   static_cast<float>(A)});
        ARGB* pixels = image.Row(y);
        const uint8_t* covered = coverage.Row(i);
        for (int x = 0; x < W; ++x) {
            int64_t r = rowColour.r, gr = rowColour.g, b = rowColour.b;
            if (glow) {
                const double d = std::sqrt(squared[static_cast<size_t>(x + M)]);
                const double fade = std::max(0.0, 1.0 - d / P);
                // The glow fades with the square of the distance. With P = 4 and d = 2, fade is
                // 0.5 and w is 64, so a glow channel of 255 adds 64; from distance P on it adds
                // nothing.
                const int64_t w = static_cast<int64_t>(fade * fade * 256.0);
                r = std::min<int64_t>(255, r + ((w * glowColour.r + 128) / 256) % 256);
                gr = std::min<int64_t>(255, gr + ((w * glowColour.g + 128) / 256) % 256);
                b = std::min<int64_t>(255, b + ((w * glowColour.b + 128) / 256) % 256);
            }
            // Coverage 255 at opacity 1 gives 65535, the same fixed-point scale as in the beats
            // layer.
            const int64_t X = covered[x + M] * q;
            const int64_t alpha = (X * rowColour.a + 32768) / 65536;
            const int64_t inverse = 255 - alpha;
            ARGB& pixel = pixels[x];
            pixel.r = Byte(pixel.r * inverse / 256 + (X * r + 32768) / 65536);
            pixel.g = Byte(pixel.g * inverse / 256 + (X * gr + 32768) / 65536);
            pixel.b = Byte(pixel.b * inverse / 256 + (X * b + 32768) / 65536);
            pixel.a = Byte(pixel.a * inverse / 256 + alpha);
        }
    }
}

void ApplyMelodyStyle(const WaveformRenderArgs& args, BitmapData<float> coverage,
                      BitmapData<ARGB> image) {
    const int w = std::min(coverage.width, image.width);
    const int h = std::min(coverage.height, image.height);
    if (w <= 0 || h <= 0 || !coverage.pixels || !image.pixels) return;
    Bitmap<float> distance;
    if (!args.monochrome) {
        // Has the size of the coverage, not the smaller common size, so shape beyond the image
        // still counts in the distances.
        distance.Create(coverage.width, coverage.height);
        DistanceTransform(coverage, distance.GetData());
    }
    const double glowSize = MelodyInnerGlowSize(args);
    const ARGB top = args.melodyGradientTopColor, bottom = args.melodyGradientBottomColor;
    const ARGB glowColour = args.melodyInnerGlowColor;
    const double scale = std::max(1e-9, args.melodyGradientScale);
    for (int y = 0; y < h; ++y) {
        double g = (static_cast<double>(y) / h - 0.5) / scale + 0.5;
        g = std::isnan(g) ? 0.0 : std::clamp(g, 0.0, 1.0);
        const double A = Channel(top.a) + (Channel(bottom.a) - Channel(top.a)) * g;
        auto mix = [&](uint8_t a, uint8_t b) {
            return ((1.0 - g) * Channel(a) + g * Channel(b)) * A;
        };
        const double gr = mix(top.r, bottom.r), gg = mix(top.g, bottom.g),
                     gb = mix(top.b, bottom.b);
        for (int x = 0; x < w; ++x) {
            double B = 0.0;
            if (!args.monochrome) {
                // A glow size of 0 gives no glow: a positive distance becomes infinite and fade
                // ends at 0, and 0 / 0 gives NaN, for which std::max returns its first argument,
                // 0.
                const double fade = std::max(0.0, 1.0 - distance.Row(y)[x] / glowSize);
                B = fade * fade;
            }
            // Scales the colour and the alpha alike, which keeps the result premultiplied for
            // Blend.
            const double c = args.melodyOpacity * coverage.Row(y)[x];
            const ARGBf colour{static_cast<float>(c * (gr + B * glowColour.r / 255.0)),
                               static_cast<float>(c * (gg + B * glowColour.g / 255.0)),
                               static_cast<float>(c * (gb + B * glowColour.b / 255.0)),
                               static_cast<float>(c * A)};
            image.Row(y)[x].Blend(ARGB(colour));
        }
    }
}

void ApplyBeatsStyle(const WaveformRenderArgs& args, BitmapData<float> coverage,
                     BitmapData<ARGB> image) {
    const int w = std::min(coverage.width, image.width);
    const int h = std::min(coverage.height, image.height);
    if (w <= 0 || h <= 0 || !coverage.pixels || !image.pixels) return;
    // With a bevel of 0 the distance bitmap is never created, so reads of it below depend on this
    // value being above 0.
    const double bevel = args.monochrome ? 0.0 : BeatsBevelSize(args);
    Bitmap<float> distance;
    if (bevel > 0.0) {
        distance.Create(coverage.width, coverage.height);
        DistanceTransform(coverage, distance.GetData());
    }
    const double theta = args.beatsLightAngle * 2.0 * kPi / 360.0;
    double K[3][3];
    // A slope filter along the light angle, with 0 in the centre. At angle 0 it compares right
    // with left, and a distance that grows by 1 per column gives L = 3 * 0.5 = 1.5. At 90 degrees
    // it compares upper with lower rows, so top edges turn negative.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            K[i][j] = ((j - 1) * std::cos(theta) - (i - 1) * std::sin(theta)) * 0.25;
    const ARGB base = args.beatsBaseColor, shadow = args.beatsShadowColor;
    const ARGB highlight = args.beatsHighlightColor;
    auto premultiplied = [&](uint8_t c) { return (c * base.a / 256) / 255.0; };
    const double baseRGB[3] = {premultiplied(base.r), premultiplied(base.g), premultiplied(base.b)};
    const double shadowRGB[3] = {Channel(shadow.r), Channel(shadow.g), Channel(shadow.b)};
    const double highlightRGB[3] = {Channel(highlight.r), Channel(highlight.g),
                                    Channel(highlight.b)};
    const double sa = Channel(shadow.a), ha = Channel(highlight.a), A = Channel(base.a);
    // The filter reads all eight neighbours, so the outermost rows and columns are not drawn.
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const float c = coverage.Row(y)[x];
            if (!(c > 0.0f)) continue;
            double L = 0.0;
            if (bevel > 0.0) {
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) L += K[i][j] * distance.Row(y + i - 1)[x + j - 1];
                const double d = distance.Row(y)[x];
                // Ends the bevel softly over one pixel: for a bevel of 5 the factor is 1 at
                // distance 4.5, 0.5 at 5 and 0 from 5.5 on.
                if (d > bevel - 0.5) L *= std::max(0.0, bevel + 0.5 - d);
            }
            double Q = 0.0, O = 0.0;
            if (!args.monochrome) {
                L *= 0.824;
                // A positive slope counts as shadow and a negative one as highlight, so at most
                // one of Q and O is above 0.
                Q = std::clamp(L, 0.0, 1.0);
                O = std::clamp(-L, 0.0, 1.0);
            }
            const double k = args.beatsOpacity * c;
            float channels[3];
            for (int n = 0; n < 3; ++n) {
                // Shadow pulls the base towards the shadow colour by multiplying, while highlight
                // is added on top. With Q and O both 0, as in monochrome, the plain base colour
                // remains.
                channels[n] =
                    static_cast<float>(k * (baseRGB[n] * (1.0 - Q * sa * (1.0 - shadowRGB[n])) +
                                            O * ha * highlightRGB[n]));
            }
            image.Row(y)[x].Blend(
                ARGB(ARGBf{channels[0], channels[1], channels[2], static_cast<float>(k * A)}));
        }
    }
}

}  // namespace HVX::tarvon
