/*
 * Turns PCM into weighted magnitude spectra and those into feature values per analysis frame.
 * AddAudio queues samples, ProcessDual transforms them two frames at a time and ProcessFFT2
 * appends the results to m_spectra. Once enough input has arrived, AnalyzeFeatures starts a pass:
 * PreparePass picks the frames still unset and copies their spectra into a bitmap, from which
 * blurred copies and feature images are made. Finished runs a last pass, releases the spectra and
 * then marks the records valid.
 */
#include "WaveformAnalyzer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/waveform/analysis/WaveformInput.h"
#include "engine/waveform/analysis/WaveformRoutines.h"
#include "platform/fftw/HVXFFT.h"

namespace HVX::tarvon {

namespace {

constexpr float kTwoToMinus24 = 1.0f / 16777216.0f;
constexpr int kCompactAfterDual = 32769;
constexpr int kCompactAfterSingle = 16385;
constexpr int kMaxBins = 1023;
constexpr int kTransientIterations = 20;
// Four hours, used as the end of the analyzer's own passes; PreparePass cuts it back to the
// spectra that exist.
constexpr double kOwnEndSeconds = 14400.0;

// Truncates toward zero into the int range; NaN gives 0.
int TruncateToInt(double value) {
    // NaN is unequal to itself. It must be caught first, since both range tests are false for it
    // and the cast would be undefined.
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

float& Pixel(Bitmap<float>& image, int row, int column) { return image.Row(row)[column]; }
float Pixel(const Bitmap<float>& image, int row, int column) { return image.Row(row)[column]; }

// Columns 16 .. width - 17 of a transient image: row 0 is zero, row k >= 1 is
// value(smoothed, background, x, k) with `smoothed` the time-smoothed frequency-wise mean at
// (k, x) and `background` the scaled background factor 0.3061 V.
template <class Value>
void FillTransientImage(int width, int height, int context, const Bitmap<float>& b, double v,
                        Bitmap<float>& out, Value value) {
    const float background = 0.3061f * static_cast<float>(v);
    if (height <= 0) return;
    for (int x = context; x <= width - context - 1; ++x) {
        // Set by hand because the value functions divide by k.
        Pixel(out, 0, x) = 0.0f;
        for (int k = 1; k < height; ++k) {
            // The inner weights add up to 1 and the outer 0.25 scales the mean, so a steady 8
            // gives 2. The context columns keep x - 1 and x + 1 inside the image.
            const float smoothed = 0.25f * (0.25f * Pixel(b, k, x - 1) + 0.5f * Pixel(b, k, x) +
                                            0.25f * Pixel(b, k, x + 1));
            Pixel(out, k, x) = value(smoothed, background, x, k);
        }
    }
}

void Clear(Bitmap<float>& image) {
    for (int y = 0; y < image.height(); ++y)
        std::fill(image.Row(y), image.Row(y) + image.width(), 0.0f);
}

}  // namespace

const int WaveformAnalyzer::s_AnalyzerVersion = 2;

WaveformAnalyzer::WaveformAnalyzer(int sampleRate) : WaveformAnalyzer(sampleRate, nullptr, false) {}

// With keepsGivenData false, Initialize replaces even a record that was passed in. With it true, a
// new record is made only if none was given, and the record's analyzerMode is left as it is.
WaveformAnalyzer::WaveformAnalyzer(int sampleRate, std::shared_ptr<WaveformData> data,
                                   bool keepsGivenData)
    : m_data(std::move(data)), m_keepsGivenData(keepsGivenData), m_sampleRate(sampleRate) {
    Initialize();
}

void WaveformAnalyzer::Initialize() {
    m_analyzerMode = 1;
    m_renderArgs.startTime = 0.0;
    m_renderArgs.endTime = kOwnEndSeconds;
    m_featureCounter = 0;
    m_counterAtLastPass = 0;
    m_finished = false;
    m_inputGain = 1.0;

    // The framing comes first because the weighting table and both FFT buffers are sized by m_len.
    const WaveformFraming framing = FramingForSampleRate(m_sampleRate);
    m_len = framing.len;
    m_hop = framing.hop;
    m_log2Len = framing.log2Len;
    m_aWeighting = AWeightingTable(m_sampleRate, m_len);

    m_audio.Reset();
    m_input.assign(static_cast<size_t>(m_len), {});
    m_spectrum.assign(static_cast<size_t>(m_len), {});

    if (!m_keepsGivenData || !m_data) m_data = std::make_shared<WaveformData>();
    m_data->sampleRate = m_sampleRate;
    m_data->hopSize = m_hop;
    // While the constructor runs, this virtual call cannot reach an override in a derived class.
    m_data->analyzerVersion = static_cast<uint32_t>(GetAnalyzerVersion());
    if (!m_keepsGivenData) m_data->analyzerMode = static_cast<uint32_t>(m_analyzerMode);
}

// Finds the bin nearest 16000 Hz, capped by kMaxBins and by the last bin below half the transform.
// A length of 2048 at 44100 Hz gives 743.04, hence 743; at 22050 Hz the result is 1486, which is
// capped to 1023. The negated comparison also sends NaN to the cap.
int WaveformAnalyzer::CalculateUsefulBinCount() const {
    // Compared in double first: a zero rate gives an infinite bin count.
    double byFrequency = std::floor(16000.0 * m_len / m_sampleRate + 0.5);
    if (!(byFrequency < kMaxBins)) byFrequency = kMaxBins;
    return std::min(m_len / 2 - 1, TruncateToInt(byFrequency));
}

// Input after Finished, or input the queue refuses, leaves the counter alone and starts no
// processing.
void WaveformAnalyzer::AddAudio(const float* samples, int channels, int frames) {
    if (m_finished || !m_audio.Add(samples, channels, frames)) return;
    m_featureCounter += static_cast<uint32_t>(frames);
    AfterInput(1.0);
}

void WaveformAnalyzer::AddAudio(const int16_t* samples, int channels, int frames) {
    if (m_finished || !m_audio.Add(samples, channels, frames)) return;
    m_featureCounter += static_cast<uint32_t>(frames);
    AfterInput(1.0 / 32768.0);
}

void WaveformAnalyzer::AfterInput(double inputGain) {
    m_inputGain = inputGain;
    ProcessDual();
    AnalyzeFeatures();
}

// The second frame starts one hop after the first, so a pair spans m_len + m_hop samples. Moving
// on by two hops makes the next pair start where a third frame would.
void WaveformAnalyzer::ProcessDual() {
    m_audio.Consume(m_len + m_hop, 2 * m_hop, kCompactAfterDual,
                    [&](const float* frame) { ProcessBlockDual(frame, frame + m_hop, m_hop); });
}

// Two real frames share one complex FFT, one as the real part and one as the imaginary part. The
// spectrum of real input is conjugate-symmetric, which is what lets the two be separated
// afterwards.
void WaveformAnalyzer::ProcessBlockDual(const float* a, const float* b, int) {
    for (int t = 0; t < m_len; ++t) m_input[static_cast<size_t>(t)] = {a[t], b[t]};
    CalcFFT(m_input.data(), m_log2Len);
    const int n = std::min(m_len / 2, CalculateUsefulBinCount() + 1);

    std::complex<float>* sa = m_spectrum.data();
    // The two spectra take one half of m_spectrum each; n is at most m_len / 2, so they cannot
    // overlap.
    std::complex<float>* sb = sa + m_len / 2;
    UnpackDualSpectra(m_input.data(), m_len, n, sa, sb);
    // The earlier frame goes first, since ProcessFFT2 appends and the position in m_spectra is the
    // frame number.
    ProcessFFT2(sa, n);
    ProcessFFT2(sb, n);
}

// Needs only m_len samples per step, so it can take a frame for which ProcessDual would still wait
// for a partner.
void WaveformAnalyzer::Process() {
    m_audio.Consume(m_len, m_hop, kCompactAfterSingle,
                    [&](const float* frame) { ProcessBlock(frame, m_hop); });
}

void WaveformAnalyzer::ProcessBlock(const float* frame, int) {
    for (int t = 0; t < m_len; ++t) m_input[static_cast<size_t>(t)] = {frame[t], 0.0f};
    CalcFFT(m_input.data(), m_log2Len);
    ProcessFFT2(m_input.data(), std::min(m_len / 2, CalculateUsefulBinCount() + 1));
}

void WaveformAnalyzer::ProcessFFT(std::complex<float>* spectrum, int count) {
    ProcessFFT2(spectrum, count);
}

// Scales the bins in place, then windows them in the frequency domain. Hann windowing there mixes
// a bin with its two neighbours, so k stops at c - 2 to keep k + 1 among the scaled bins. With a
// count of 744 and 743 useful bins, c is 743 and v has 742 values: v[0] stays 0 and 1 to 741 are
// filled.
void WaveformAnalyzer::ProcessFFT2(std::complex<float>* spectrum, int count) {
    const int c = std::min(count - 1, CalculateUsefulBinCount());
    // Float input has gain 1.0 and is multiplied by 32768; 16-bit input has 1 / 32768 and is
    // multiplied by 1.
    const float gain = static_cast<float>(m_inputGain * 32768.0);
    for (int i = 0; i < c; ++i)
        spectrum[i] = {spectrum[i].real() * gain, spectrum[i].imag() * gain};

    SpectrumFrame& v = m_frame;
    v.assign(static_cast<size_t>(std::max(0, c - 1)), 0.0f);
    for (int k = 1; k < c - 1; ++k) {
        const std::complex<float> windowed = GetHanningBin(spectrum, k);
        const float magnitude = HVXComplexMagnitude(windowed);
        v[static_cast<size_t>(k)] = static_cast<float>(
            static_cast<double>(m_aWeighting[static_cast<size_t>(k)]) * magnitude * 3.0);
    }
    const size_t size = MergeUpperBins(v.data(), v.size());
    v.resize(size);
    // Copied at its exact size: the frames are kept for the whole song.
    m_spectra.Add(v);
    // Kept apart from the frames because PreparePass needs the height even when the frame it looks
    // at has been emptied.
    m_spectrumFrameSize = static_cast<int>(size);
}

// Waits for kFramesPerPass new input frames between passes, except after Finished, when the
// remainder must be handled however short it is. At 44100 Hz with a hop of 512 the end would be
// frame 1240312.
void WaveformAnalyzer::AnalyzeFeatures() {
    if (!m_finished && m_featureCounter - m_counterAtLastPass < kFramesPerPass) return;
    const int end = TruncateToInt(kOwnEndSeconds * m_data->sampleRate / m_data->hopSize);
    CalculateFeatureTracks(m_renderArgs, 0, end);
    m_counterAtLastPass = m_featureCounter;
}

void WaveformAnalyzer::Finished() {
    if (m_finished) return;
    // Set before AnalyzeFeatures, which would otherwise skip a last pass that falls short of the
    // threshold.
    m_finished = true;
    std::vector<WaveformData*> chain;
    for (WaveformData* data = m_data.get(); data != nullptr; data = data->linkedData.get()) {
        // A record linked back into its own chain ends the walk.
        if (std::find(chain.begin(), chain.end(), data) != chain.end()) break;
        chain.push_back(data);
        data->totalFrames = m_audio.framesAdded();
    }
    AnalyzeFeatures();
    EmptySpectraBelow(m_spectra.GetSize());
    // Stored last, so that a reader who sees the flag also finds the frame total and the features
    // in place.
    for (WaveformData* data : chain) data->valid.store(true);
}

// The linked record is handled only for fftView requests. Both calculations read m_spectra, so
// spectra are released after them. Frames down to kContext before startFrame are kept as left
// context; with startFrame 0 the limit is negative and nothing is released.
bool WaveformAnalyzer::CalculateFeatureTracks(const WaveformRenderArgs& args, int startFrame,
                                              int endFrame) {
    bool transients = false;
    if (args.fftView && m_data->linkedData)
        transients =
            CalculateFeatureTracksInternal2(args, *m_data->linkedData, startFrame, endFrame);
    const bool features = CalculateFeatureTracksInternal(args, *m_data, startFrame, endFrame);
    EmptySpectraBelow(static_cast<int64_t>(startFrame) - kContext);
    return features || transients;
}

void WaveformAnalyzer::EmptySpectraBelow(int64_t limit) {
    const int end = static_cast<int>(std::clamp<int64_t>(limit, 0, m_spectra.GetSize()));
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    // m_emptiedBelow only rises: after a limit of 100, a limit of 40 does nothing.
    for (int i = m_emptiedBelow; i < end; ++i) SpectrumFrame().swap(m_spectra.At(i));
    m_emptiedBelow = std::max(m_emptiedBelow, end);
}

bool WaveformAnalyzer::IsSet(const WaveformData& target, int array, int frame) {
    const BlockBuffer<WaveformData::FeatureFrame>& frames =
        target.featureArrays[static_cast<size_t>(array)].frames;
    // A frame beyond the array counts as unset; the size test must come first because the index
    // operator accepts published items only.
    return frame < frames.GetSize() && frames[frame].isSet;
}

// Narrows the request to the span j .. m - 1 that still needs values and builds its spectrogram
// with kContext extra columns on both sides. Returns false when nothing is left to do.
bool WaveformAnalyzer::PreparePass(const WaveformRenderArgs& args, WaveformData& target,
                                   int startFrame, int endFrame, PassWindow& window) const {
    const int n = m_spectra.GetSize();
    int s = std::max(startFrame, 0);
    // A frame needs kContext spectra after it before it can be computed. With 100 spectra and a
    // context of 16, a far end becomes 84. The sum is widened so that a large endFrame cannot
    // overflow.
    int e = static_cast<int64_t>(endFrame) + kContext <= n ? endFrame : n - kContext;
    if (e <= s) return false;

    auto& arrays = target.featureArrays;
    // Array 0 alone decides the span; StoreArray checks the array it writes for itself.
    auto isSet = [&](int frame) { return IsSet(target, 0, frame); };
    const bool grown = std::all_of(arrays.begin(), arrays.end(), [&](const auto& array) {
        return array.frames.GetSize() >= e + kContext;
    });
    if (grown) {
        while (s < e && isSet(s)) ++s;
        while (e > s && isSet(e - 1)) --e;
        if (e <= s || n == 0) return false;
    }
    // Must come before the features are stored, because At reaches published items only.
    for (auto& array : arrays) array.frames.SetSize(e + kContext);
    // Trims set frames from the ends only; those in the middle stay in the window and are skipped
    // when storing. If frames 0 to 83 of 184 are set, j is 84 and m is 184, which with a context
    // of 16 makes a width of 132.
    int j = s;
    while (j < e && isSet(j)) ++j;
    int m = e;
    while (m > j && isSet(m - 1)) --m;
    if (m <= j || n == 0) return false;

    // Emptied frames read as zero columns; the height is that of any frame made.
    const SpectrumFrame& first = m_spectra[j];
    const int height = first.empty() ? m_spectrumFrameSize : static_cast<int>(first.size());
    window.j = j;
    window.m = m;
    window.width = m - j + 2 * kContext;
    window.height = height;
    window.spectrogram.Create(window.width, height);
    BlockBuffer<WaveformData::FeatureTrack>& track0 = target.featureTracks[0];
    for (int c = 0; c < window.width; ++c) {
        // Column 0 lies kContext frames before j, so at the start of a song the first columns have
        // negative frame numbers and are skipped.
        const int f = j - kContext + c;
        if (f < 0 || f >= n) continue;
        const SpectrumFrame& frame = m_spectra[f];
        const int values = std::min(height, static_cast<int>(frame.size()));
        for (int y = 0; y < values; ++y)
            Pixel(window.spectrogram, y, c) = frame[static_cast<size_t>(y)];
        if (args.fftView) {
            // The track index must equal the frame number. Gaps are filled with empty tracks, and
            // context frames that an earlier pass appended are not added twice.
            if (track0.GetSize() < f) track0.SetSize(f);
            if (track0.GetSize() == f)
                track0.Add(WaveformData::FeatureTrack(frame.begin(), frame.end()));
        }
    }
    return true;
}

Bitmap<float> WaveformAnalyzer::CopyOf(Bitmap<float>& image) {
    Bitmap<float> copy(image.width(), image.height());
    CopyElements(copy.GetData(), image.GetData());
    return copy;
}

// Subtracts the background c from the frequency-blurred b, leaving energy that spreads over
// neighbouring bins at one moment. A smoothed 2 over a background of 0.5 at row 10 gives 1200 *
// 1.5 / 10 = 180.
void WaveformAnalyzer::TransientImage(const PassWindow& window, const Bitmap<float>& b,
                                      const Bitmap<float>& c, double v, Bitmap<float>& out) {
    FillTransientImage(window.width, window.height, kContext, b, v, out,
                       [&](float smoothed, float background, int x, int k) {
                           const float u = smoothed - background * Pixel(c, k, x);
                           return 1200.0f * std::max(0.0f, u) / static_cast<float>(k);
                       });
}

void WaveformAnalyzer::LoudTransientImage(const PassWindow& window, const Bitmap<float>& b,
                                          const Bitmap<float>& c, double v, Bitmap<float>& out) {
    FillTransientImage(
        window.width, window.height, kContext, b, v, out,
        [&](float smoothed, float background, int x, int k) {
            const double level = static_cast<double>(background * Pixel(c, k, x));
            const double excess = static_cast<double>(smoothed);
            // Smoothed 3 against level 2 gives 27 - 8 = 19, with a cube root of about 2.67; at or
            // below the level the pixel becomes 0. The exponents 0.7 and 0.3 below add up to 1, so
            // doubling the input doubles the result.
            const double d = std::max(0.0, excess * excess * excess - level * level * level);
            const float value = 3960.0f * std::pow(0.035f * Pixel(c, k, x), 0.7f) *
                                std::pow(0.2f * static_cast<float>(std::cbrt(d)), 0.3f) /
                                static_cast<float>(k);
            return std::max(0.0f, value);
        });
}

void WaveformAnalyzer::SustainedImage(const PassWindow& window, const WaveformData& target,
                                      const Bitmap<float>& a, const Bitmap<float>& c,
                                      bool clearEdges, Bitmap<float>& out) {
    const int h = window.height;
    for (int x = kContext; x <= window.width - kContext - 1; ++x) {
        // StoreArray skips the same frames, so whatever the shared image holds in these columns is
        // not read.
        if (IsSet(target, 2, window.j - kContext + x)) continue;
        // The loop below writes rows 3 to h - 3 only. In a reused image the other rows would keep
        // the previous feature's pixels and count in the sum.
        if (clearEdges) {
            for (int row : {0, 1, 2, h - 2, h - 1})
                if (row >= 0 && row < h) Pixel(out, row, x) = 0.0f;
        }
        if (h < 6) continue;
        for (int r = 3; r <= h - 3; ++r) {
            const float u = 0.25f * Pixel(a, r - 1, x) + 0.5f * Pixel(a, r, x) +
                            0.25f * Pixel(a, r + 1, x) - 0.3061f * 4.5f * Pixel(c, r, x);
            // Weights rows by a trapezoid: 0 up to row 16, 0.5 at row 24, 1 from 32 to 70, 0.5 at
            // row 90 and 0 from 110.
            const float rise = std::clamp((r - 16) / 16.0f, 0.0f, 1.0f);
            const float fall = std::clamp((110 - r) / 40.0f, 0.0f, 1.0f);
            Pixel(out, r, x) = rise * fall * 16.0f * std::max(0.0f, u);
        }
    }
}

// Pads with empty columns up to the frame and then appends; a column already stored for the frame
// is kept.
void WaveformAnalyzer::AppendTrackColumn(WaveformData& target, int track, int frame,
                                         WaveformData::FeatureTrack column) {
    BlockBuffer<WaveformData::FeatureTrack>& tracks =
        target.featureTracks[static_cast<size_t>(track)];
    if (tracks.GetSize() < frame) tracks.SetSize(frame);
    if (tracks.GetSize() == frame) tracks.Add(column);
}

// Reduces each unset column of the image to one number, the q-norm of its scaled pixels, shaped by
// finish. With q = 2, scaled pixels 0.3 and 0.4 give 0.5, stored as 3 for Plain and about 4.24 for
// Root.
void WaveformAnalyzer::StoreArray(const PassWindow& window, WaveformData& target, int p,
                                  const Bitmap<float>& image, float q, Finish finish,
                                  bool publish) {
    if (window.width < 2 * kContext + 1) return;
    BlockBuffer<WaveformData::FeatureFrame>& frames =
        target.featureArrays[static_cast<size_t>(p)].frames;
    WaveformData::FeatureTrack column;
    for (int x = kContext; x <= window.width - kContext - 1; ++x) {
        const int f = window.j - kContext + x;
        if (f >= frames.GetSize() || frames[f].isSet) continue;
        float sum = 0.0f;
        column.resize(static_cast<size_t>(window.height));
        for (int y = 0; y < window.height; ++y) {
            column[static_cast<size_t>(y)] = Pixel(image, y, x);
            sum += std::pow(Pixel(image, y, x) * kTwoToMinus24, q);
        }
        float norm = std::pow(sum, 1.0f / q);
        switch (finish) {
            case Finish::Plain:
                break;
            case Finish::RootTimes06:
                norm = 0.6f * std::sqrt(norm);
                break;
            case Finish::Root:
                norm = std::sqrt(norm);
                break;
            case Finish::Times02:
                norm = 0.2f * norm;
                break;
            case Finish::Power07:
                norm = 3.5f * 0.07f * std::pow(norm, 0.7f);
                break;
        }
        frames.At(f) = {6.0f * norm, true};
        if (publish) AppendTrackColumn(target, p, f, column);
    }
}

// Builds three blurred copies, a along time, b along frequency and c along both, because the blurs
// work in place and s is still needed. The image out is reused, so each feature must be stored
// before the next one is drawn.
bool WaveformAnalyzer::CalculateFeatureTracksInternal(const WaveformRenderArgs& args,
                                                      WaveformData& target, int startFrame,
                                                      int endFrame) const {
    PassWindow window;
    if (!PreparePass(args, target, startFrame, endFrame, window)) return false;
    Bitmap<float>& s = window.spectrogram;
    Bitmap<float> a = CopyOf(s);
    GeomBlurX(a.GetData(), kBlurRadius);
    Bitmap<float> b = CopyOf(s);
    GeomBlurY(b.GetData(), kBlurRadius);
    Bitmap<float> c = CopyOf(s);
    BlurY(c.GetData(), kBlurRadius);
    BlurX(c.GetData(), kBlurRadius);
    Bitmap<float> out(window.width, window.height);
    const double v = args.beatDetectParam1;

    StoreArray(window, target, 0, s, 2.0f, Finish::Plain, false);
    TransientImage(window, b, c, v, out);
    StoreArray(window, target, 1, out, 1.0f, Finish::RootTimes06, false);
    SustainedImage(window, target, a, c, true, out);
    StoreArray(window, target, 2, out, 2.0f, Finish::Root, false);
    LoudTransientImage(window, b, c, v, out);
    StoreArray(window, target, 3, out, 1.0f, Finish::RootTimes06, false);
    return true;
}

// Separates short events from the spectrogram by repeatedly moving part of the columns that stand
// out in time into removed, then derives array 1 from what was moved.
bool WaveformAnalyzer::CalculateFeatureTracksInternal2(const WaveformRenderArgs& args,
                                                       WaveformData& target, int startFrame,
                                                       int endFrame) const {
    PassWindow window;
    if (!PreparePass(args, target, startFrame, endFrame, window)) return false;
    const int w = window.width;
    const int h = window.height;
    // Frames already set keep their values; the others are set now and array 1 is filled below.
    std::vector<bool> computed(static_cast<size_t>(window.m - window.j), false);
    for (int p = 0; p < WaveformData::kFeatureArrayCount; ++p) {
        BlockBuffer<WaveformData::FeatureFrame>& frames =
            target.featureArrays[static_cast<size_t>(p)].frames;
        for (int f = window.j; f < window.m; ++f) {
            if (frames[f].isSet) continue;
            frames.At(f) = {0.0f, true};
            // Remembers which frames of array 1 were unset, since the flag just written no longer
            // tells.
            if (p == 1) computed[static_cast<size_t>(f - window.j)] = true;
        }
    }

    Bitmap<float> x = CopyOf(window.spectrogram);
    Bitmap<float> removed(w, h);
    Bitmap<float> peaks(w, h);
    Bitmap<float> contrast(w, h);
    std::vector<float> up(static_cast<size_t>(h));
    std::vector<float> down(static_cast<size_t>(h));
    // A round moves a tenth of what is left in a peak column. A pixel of 100 that is chosen in all
    // 20 rounds loses 10, then 9, and ends near 12.2, with about 87.8 in removed.
    for (int iteration = 0; iteration < kTransientIterations; ++iteration) {
        Clear(peaks);
        Clear(contrast);
        for (int col = 1; col <= w - 2; ++col) {
            for (int y = 0; y < h; ++y) {
                const float here = Pixel(x, y, col);
                // Only rises above the previous and next column count: 10 between 4 and 12 gives
                // up 6 and down 0.
                up[static_cast<size_t>(y)] = std::max(0.0f, here - Pixel(x, y, col - 1));
                down[static_cast<size_t>(y)] = std::max(0.0f, here - Pixel(x, y, col + 1));
            }
            if (h < 7) continue;
            for (int y = 3; y <= h - 4; ++y) {
                float sum = 0.0f;
                for (int i = -3; i <= 3; ++i)
                    sum += up[static_cast<size_t>(y + i)] + down[static_cast<size_t>(y + i)];
                Pixel(contrast, y, col) = sum / 7.0f;
            }
        }
        if (w >= 7) {
            for (int col = 3; col <= w - 4; ++col) {
                int count = 0;
                for (int y = 1; y < h; ++y) {
                    float sum = 0.0f;
                    for (int i = -3; i <= 3; ++i) sum += Pixel(contrast, y, col + i);
                    // The mean includes the column itself. A contrast of 7 among zeros has mean 1
                    // and passes; among neighbours of 3 the mean is about 3.57 and 7 fails. With
                    // 120 rows, 20 must pass for the column to be a peak.
                    if (Pixel(contrast, y, col) > 2.0f * (sum / 7.0f)) ++count;
                }
                if (count < h / 6) continue;
                for (int y = 0; y < h; ++y) Pixel(peaks, y, col) = Pixel(x, y, col);
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int col = 1; col <= w - 2; ++col) {
                // Done after the search, so one column's reduction cannot affect the test of
                // another in the same round. Apart from rounding, x plus removed stays equal to
                // the spectrogram.
                Pixel(x, y, col) -= 0.1f * Pixel(peaks, y, col);
                Pixel(removed, y, col) += 0.1f * Pixel(peaks, y, col);
            }
        }
    }

    BlockBuffer<WaveformData::FeatureFrame>& transients = target.featureArrays[1].frames;
    for (int f = window.j; f < window.m; ++f) {
        if (!computed[static_cast<size_t>(f - window.j)]) continue;
        const int col = f - window.j + kContext;
        double total = 0.0;
        // Starts at row 1 because of the division by y. A total of 4194304 is a quarter of
        // 16777216, so the level is 3 * 0.5 = 1.5 and the stored value 3.6.
        for (int y = 1; y < h; ++y) total += 30.0 * Pixel(removed, y, col) / y;
        const float level = static_cast<float>(3.0 * std::sqrt(total / 16777216.0));
        transients.At(f) = {2.4f * level, true};
    }
    return true;
}

}  // namespace HVX::tarvon
