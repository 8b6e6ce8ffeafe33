// Render style 0: three raw features as centred bands over the background and beat grid.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/waveform/render/RenderTarget.h"
#include "engine/waveform/render/WaveMasks.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

// Turns raw frame values into 8.8 fixed-point numbers, upsamples them fourfold and asks the wave
// mask code for the coverage of one image column at a time, which is blended into the target at
// once. The layers go down in list order, so feature 3 ends up on top. One mask buffer serves all
// columns and layers. The blend starts from the pixels already in the target, so those must be
// painted first.
constexpr int64_t kFar = int64_t{1} << 30;

int16_t ToValue(double value) { return static_cast<int16_t>(TruncClamp(value, -32768, 32767)); }

// Values of one feature over frames first .. first + count - 1, before upsampling.
std::vector<int16_t> OriginalValues(const WaveformData& data, int feature, int64_t first,
                                    int64_t count) {
    const auto& frames = data.featureArrays[static_cast<size_t>(feature)].frames;
    const int64_t size = frames.GetSize();
    std::vector<int16_t> values(static_cast<size_t>(count), 0);
    // Feature 2 falls off slowly: 1.0 followed by 0 stores 281, then 256, because 90 % of the peak
    // is still held. With a decay of 0 nothing carries over, and the hold only keeps negative
    // values at 0.
    const double decay = feature == 2 ? 0.9 : 0.0;
    const double gain = feature == 3 ? 1.4 : 1.0;
    double held = 0.0;
    for (int64_t j = 0; j < count; ++j) {
        const int64_t f = first + j;
        // Frames outside the record stay 0, without the 0.1 offset that frames inside it get
        // below.
        if (f < 0 || f >= size) continue;
        const auto& frame = frames[static_cast<int>(f)];
        const double v = frame.isSet ? frame.value : 0.0;
        if (feature == 1) {
            values[static_cast<size_t>(j)] = ToValue(std::trunc(v * 256.0));
            continue;
        }
        held = std::max(v, held);
        values[static_cast<size_t>(j)] = ToValue(std::trunc((held * gain + 0.1) * 256.0));
        held *= decay;
    }
    return values;
}

// p stays below 256, so the result lies between channel and colour. Floor rounds falling steps
// away from zero: 10 towards 0 with p = 1 gives 9.
uint8_t Toward(int channel, int colour, int p) {
    const int step = static_cast<int>(std::floor((colour - channel) * p / 256.0));
    return static_cast<uint8_t>((channel + step) & 255);
}

}  // namespace

void WaveformRenderer::RenderOriginalStyle(const WaveformRenderArgs& args) {
    const WaveformData& data = *m_drawData;
    const double perSecond = data.sampleRate / data.hopSize;
    const double a0 = std::trunc(args.startTime * perSecond);
    const double a1 = std::trunc(args.endTime * perSecond);
    if (!std::isfinite(a0) || !std::isfinite(a1) || !(a1 > a0)) return;
    // A range far beyond the record reads only the record and a margin around it.
    const int64_t frames = data.featureArrays[0].frames.GetSize();
    const int64_t f0 = std::clamp<int64_t>(TruncClamp(a0, -kFar, kFar), -64, frames + 64);
    const int64_t f1 = std::clamp<int64_t>(TruncClamp(a1, -kFar, kFar), f0 + 1, frames + 65);
    // Sixteen more frames are read on each side of f0 .. f1, so the first value belongs to frame
    // f0 - 16.
    const int64_t count = f1 - f0 + 32;
    const int width = args.width, height = args.height;
    const double span = args.endTime - args.startTime;
    std::vector<uint8_t> mask(static_cast<size_t>(height));

    struct Layer {
        int feature;
        ARGB colour;
        bool addRed;
    };
    const Layer layers[] = {{1, 0xccff8000, false}, {2, 0xe60080ff, true}, {3, 0xf2ffffff, false}};
    for (const Layer& layer : layers) {
        if (args.featureFilter != 0 && args.featureFilter != layer.feature) continue;
        std::vector<int16_t> values =
            Upsample(OriginalValues(data, layer.feature, f0 - 16, count), 4);
        if (layer.feature == 1) BeatEnvelope(values);
        const ARGB colour = args.monochrome ? ARGB(0xffffffff) : layer.colour;
        for (int x = 0; x < width; ++x) {
            // Column edge in upsampled values: a start exactly on frame 100 gives (100 - 84) * 4 =
            // 64. One column's b is the next one's a, so the columns leave no gaps.
            const double a = ((args.startTime + x * span / width) * perSecond - (f0 - 16)) * 4.0;
            const double b =
                ((args.startTime + (x + 1) * span / width) * perSecond - (f0 - 16)) * 4.0;
            wavemask::CalculateWaveMask(args, values, a, b, mask, layer.feature, height);
            for (int r = 0; r < height; ++r) {
                const int k = mask[static_cast<size_t>(r)];
                if (k == 0) continue;
                const int p = k * colour.a / 256;
                ARGB& pixel = TargetRow(args, r)[x];
                pixel.b = Toward(pixel.b, colour.b, p);
                pixel.g = Toward(pixel.g, colour.g, p);
                // With addRed the red channel only rises, and the cap at 255 keeps the byte from
                // wrapping.
                pixel.r = layer.addRed
                              ? static_cast<uint8_t>(std::min(255, pixel.r + p * colour.r / 256))
                              : Toward(pixel.r, colour.r, p);
            }
        }
    }
}

}  // namespace HVX::tarvon
