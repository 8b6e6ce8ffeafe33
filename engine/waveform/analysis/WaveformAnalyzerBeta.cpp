/*
 * Computes features by treating a window of stored spectrum frames as an image, with time along x
 * and frequency along y. FeaturePass blurs copies of the window in several ways, derives an image
 * for each of arrays 1 to 3 from the blurs, and has StoreArray reduce its columns to single
 * values. CalculateFeatureTracks runs the pass on the linked record first, if one is wanted, then
 * on the analyzer's own record, and releases old spectrum frames last because both passes read
 * them.
 */
#include "WaveformAnalyzerBeta.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/waveform/analysis/WaveformRoutines.h"

namespace HVX::tarvon {

namespace {

float& Pixel(Bitmap<float>& image, int row, int column) { return image.Row(row)[column]; }
float Pixel(const Bitmap<float>& image, int row, int column) { return image.Row(row)[column]; }

struct Images {
    Bitmap<float> a;  // time-wise geometric mean
    Bitmap<float> b;  // frequency-wise geometric mean
    Bitmap<float> c;  // tent-blurred background
    Bitmap<float> d;  // geometric mean in both directions
};

Bitmap<float> CopyOf(Bitmap<float>& image) {
    Bitmap<float> copy(image.width(), image.height());
    CopyElements(copy.GetData(), image.GetData());
    return copy;
}

// The blurs overwrite their input, so each result starts from its own copy, and `s` stays
// unblurred for array 0.
Images Filter(Bitmap<float>& s, int radius) {
    Images images{CopyOf(s), CopyOf(s), CopyOf(s), CopyOf(s)};
    GeomBlurX(images.a.GetData(), radius);
    GeomBlurY(images.b.GetData(), radius);
    BlurY(images.c.GetData(), radius);
    BlurX(images.c.GetData(), radius);
    GeomBlurY(images.d.GetData(), radius);
    GeomBlurX(images.d.GetData(), radius);
    return images;
}

}  // namespace

const int WaveformAnalyzerBeta::s_AnalyzerVersion = 2;

WaveformAnalyzerBeta::WaveformAnalyzerBeta(int sampleRate)
    : WaveformAnalyzerBeta(sampleRate, nullptr) {}

WaveformAnalyzerBeta::WaveformAnalyzerBeta(int sampleRate, std::shared_ptr<WaveformData> data)
    : WaveformAnalyzer(sampleRate, std::move(data), true) {}

bool WaveformAnalyzerBeta::CalculateFeatureTracks(const WaveformRenderArgs& args, int startFrame,
                                                  int endFrame) {
    bool linked = false;
    if (args.fftView && m_data->linkedData)
        linked = CalculateFeatureTracksInternal3(args, *m_data->linkedData, startFrame, endFrame);
    // Called into a variable of its own, because `linked || ...` would skip this pass whenever the
    // linked one had found work.
    const bool features = CalculateFeatureTracksInternal(args, *m_data, startFrame, endFrame);
    // A later pass that starts here still reads 16 frames of context: for startFrame 100, frames
    // 84 and up are kept. The subtraction is done in 64 bits so that it cannot overflow.
    EmptySpectraBelow(static_cast<int64_t>(startFrame) - kContext);
    return features || linked;
}

void WaveformAnalyzerBeta::HighBandImage(const PassWindow& window, const WaveformData& target,
                                         const Bitmap<float>& d, Bitmap<float>& out) {
    if (window.height < 6) return;
    // Column x stands for frame j - 16 + x, so column 16 is frame j. The 16 columns on each side
    // only fed the blurs and get no values.
    for (int x = kContext; x <= window.width - kContext - 1; ++x) {
        if (IsSet(target, 3, window.j - kContext + x)) continue;
        for (int r = 3; r <= window.height - 3; ++r) {
            // Weight 0 up to row 90, 0.5 at row 125 and 1 from row 160 on.
            const float ramp = std::clamp((r - 90) / 70.0f, 0.0f, 1.0f);
            Pixel(out, r, x) = ramp * 16.0f * std::max(0.0f, 0.1f * Pixel(d, r, x));
        }
    }
}

void WaveformAnalyzerBeta::LoudSustainedImage(const PassWindow& window, const WaveformData& target,
                                              const Bitmap<float>& a, const Bitmap<float>& c,
                                              Bitmap<float>& out) {
    if (window.height < 6) return;
    for (int x = kContext; x <= window.width - kContext - 1; ++x) {
        if (IsSet(target, 2, window.j - kContext + x)) continue;
        for (int r = 3; r <= window.height - 3; ++r) {
            // A 1-2-1 average over neighbouring rows, less a fixed multiple of the background. The
            // row limits keep r - 1 and r + 1 inside the image.
            const float u = 0.25f * Pixel(a, r - 1, x) + 0.5f * Pixel(a, r, x) +
                            0.25f * Pixel(a, r + 1, x) - 0.3061f * 3.5f * Pixel(c, r, x);
            const float rise = std::clamp((r - 16) / 16.0f, 0.0f, 1.0f);
            // The exponents 0.7 and 0.3 add up to 1, so doubling both input images doubles the
            // pixel.
            Pixel(out, r, x) = rise * std::pow(0.035f * Pixel(c, r, x), 0.7f) *
                               std::pow(16.0f * std::max(0.0f, u), 0.3f) * 10.0f * 2.3f;
        }
    }
}

// Hides the base method of this name, which is not virtual: a call through a WaveformAnalyzer
// reference runs the base pass.
bool WaveformAnalyzerBeta::CalculateFeatureTracksInternal(const WaveformRenderArgs& args,
                                                          WaveformData& target, int startFrame,
                                                          int endFrame) const {
    return FeaturePass(args, target, startFrame, endFrame, false);
}

bool WaveformAnalyzerBeta::CalculateFeatureTracksInternal3(const WaveformRenderArgs& args,
                                                           WaveformData& target, int startFrame,
                                                           int endFrame) const {
    return FeaturePass(args, target, startFrame, endFrame, true);
}

bool WaveformAnalyzerBeta::FeaturePass(const WaveformRenderArgs& args, WaveformData& target,
                                       int startFrame, int endFrame, bool linked) const {
    PassWindow window;
    if (!PreparePass(args, target, startFrame, endFrame, window)) return false;
    Bitmap<float>& s = window.spectrogram;
    const Images images = Filter(s, kBlurRadius);
    // One scratch image serves arrays 1 to 3 in turn. Pixels that a step does not write keep the
    // previous step's values, so reordering the steps changes results.
    Bitmap<float> out(window.width, window.height);
    const double v = args.beatDetectParam1;
    const bool publish = args.fftView;

    StoreArray(window, target, 0, s, 2.0f, Finish::Plain, false);
    if (linked) {
        LoudTransientImage(window, images.b, images.c, v, out);
        StoreArray(window, target, 1, out, 1.0f, Finish::RootTimes06, publish);
        LoudSustainedImage(window, target, images.a, images.c, out);
        StoreArray(window, target, 2, out, 0.9f, Finish::Power07, publish);
    } else {
        TransientImage(window, images.b, images.c, v, out);
        StoreArray(window, target, 1, out, 1.0f, Finish::RootTimes06, publish);
        SustainedImage(window, target, images.a, images.c, false, out);
        StoreArray(window, target, 2, out, 2.0f, Finish::Root, publish);
    }
    HighBandImage(window, target, images.d, out);
    StoreArray(window, target, 3, out, 1.0f, Finish::Times02, publish);
    return true;
}

}  // namespace HVX::tarvon
