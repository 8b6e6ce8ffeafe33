/*
 * Computes features while audio arrives, keeping only short rings of recent frames instead of the
 * whole song's spectra. Mono audio goes two overlapping frames at a time through one complex FFT;
 * each frame becomes weighted magnitudes, enters the history ring with its logarithms, and yields
 * one value each for arrays 1 to 3 once enough later frames are known. Finished supplies that
 * look-ahead with zero frames, smooths array 2 and then marks the record valid. The rings and
 * scratch buffers are shared members, so frames must be processed one by one in time order.
 */
#include "WaveformAnalyzerFast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/waveform/analysis/WaveformInput.h"

namespace HVX::tarvon {

namespace {

// Both factors are powers of two and exactly representable, so scaling by them adds no rounding
// error in the normal range.
constexpr float kTwoToMinus24 = 1.0f / 16777216.0f;
constexpr float kTwoToMinus48 = kTwoToMinus24 * kTwoToMinus24;
constexpr int kCompactAfter = 32769;
// Weights of the frequency smoothing for offsets 0 to 5 (symmetric), summing to 21.
constexpr int kFrequencyWeights[6] = {3, 3, 2, 2, 1, 1};
// The float nearest 1/47, the factor of both smoothings of the feature step.
constexpr float k47 = 1.0f / 47.0f;

const double kLogSmallestNormal = std::log(std::numeric_limits<double>::min());
const double kNoLog = -std::numeric_limits<double>::infinity();

// The 21st root of a weighted product of 21 factors, taken from the weighted sum of their
// logarithms: exp(logSum / 21), without a power. Where that product falls below the smallest
// normal double, its own rounding (down to 0 on underflow) sets the result, so `product()` then
// forms it as a plain product of the factors; a product that overflows keeps the root of the
// logarithms.
template <class Product>
float Root21(double logSum, Product product) {
    // The limit is about -708.4. Factors all equal to 1e-14 sum to about -677 and take this path;
    // factors of 1e-15 sum to about -725 and need the direct product. A sum of minus infinity
    // means a factor of 0, and the exponential then gives 0.
    if (logSum >= kLogSmallestNormal || logSum == kNoLog || std::isnan(logSum))
        return static_cast<float>(std::exp(logSum / 21.0));
    const double direct = product();
    // Besides overflow this catches NaN, which arises when a partial product that overflowed meets
    // one that underflowed to 0.
    if (!std::isfinite(direct)) return static_cast<float>(std::exp(logSum / 21.0));
    return static_cast<float>(std::pow(direct, 1.0 / 21.0));
}

// Weighted sums of the logarithms of each value's neighbours within 5 (weights 3, 3, 2, 2, 1,
// 1 by distance), offsets taken from -5 to 5; neighbours outside the n >= 10 values are left
// out.
void FrequencyLogSums(const double* logs, double* __restrict out, int n) {
    auto sum = [&](int j, int from, int to) {
        double total = 0.0;
        for (int d = from; d <= to; ++d) total += kFrequencyWeights[std::abs(d)] * logs[j + d];
        return total;
    };
    // A neighbour left out acts as a factor of 1, because the root stays the 21st. At j = 0 the
    // weights sum to 12, so a constant frame of 2 gives 2^(12/21), about 1.49. These loops check
    // only one end of the range, which is why n must be at least 10.
    for (int j = 0; j < 5; ++j) out[j] = sum(j, -j, 5);
    for (int j = 5; j < n - 5; ++j) {
        double total = 0.0;
        total += 1.0 * logs[j - 5];
        total += 1.0 * logs[j - 4];
        total += 2.0 * logs[j - 3];
        total += 2.0 * logs[j - 2];
        total += 3.0 * logs[j - 1];
        total += 3.0 * logs[j];
        total += 3.0 * logs[j + 1];
        total += 2.0 * logs[j + 2];
        total += 2.0 * logs[j + 3];
        total += 1.0 * logs[j + 4];
        total += 1.0 * logs[j + 5];
        out[j] = total;
    }
    for (int j = n - 5; j < n; ++j) out[j] = sum(j, -5, n - 1 - j);
}

// The logarithm of the sustained product at values first .. last: frames P(1) .. P(11)
// (logs[k - 1] = log P(k)) weighted 1, 1, 2, 2, 3, 3, 3, 2, 2, 1, 1.
void SustainedLogSums(const std::array<const double*, 11>& logs, double* __restrict out,
                      size_t first, size_t last) {
    const double *l1 = logs[0], *l2 = logs[1], *l3 = logs[2], *l4 = logs[3], *l5 = logs[4];
    const double *l6 = logs[5], *l7 = logs[6], *l8 = logs[7], *l9 = logs[8], *l10 = logs[9];
    const double* l11 = logs[10];
    for (size_t j = first; j <= last; ++j) {
        out[j] = l1[j] + l2[j] + l10[j] + l11[j] + 2.0 * (l3[j] + l4[j] + l8[j] + l9[j]) +
                 3.0 * (l5[j] + l6[j] + l7[j]);
    }
}

// T from frames P(1) .. P(11) (frames[k - 1] = P(k)), n values.
void TimeSmoothed(const std::array<const float*, 11>& frames, float* __restrict out, size_t n) {
    const float *p1 = frames[0], *p2 = frames[1], *p3 = frames[2], *p4 = frames[3];
    const float *p5 = frames[4], *p6 = frames[5], *p7 = frames[6], *p8 = frames[7];
    const float *p9 = frames[8], *p10 = frames[9], *p11 = frames[10];
    for (size_t j = 0; j < n; ++j) {
        // The weights sum to 47, so a level held over all 11 frames comes out unchanged, apart
        // from rounding.
        out[j] = (2.0f * (p1[j] + p11[j]) + 3.0f * (p2[j] + p10[j]) + 4.0f * (p3[j] + p9[j]) +
                  5.0f * (p4[j] + p8[j]) + 6.0f * (p5[j] + p7[j]) + 7.0f * p6[j]) *
                 k47;
    }
}

// The background B of the n >= 10 values of T. Neighbours outside the frame are left out;
// inside it, each pair is the plain sum.
void Background(const float* t, float* __restrict out, int n) {
    // The divisor stays 47 at the borders, so the background sinks there: at j = 0 the weights sum
    // to 27, and a constant 1 gives about 0.57.
    auto edge = [&](int j) {
        float sum = 7.0f * t[j];
        for (int d = 1; d <= 5; ++d) {
            float pair = 0.0f;
            if (j - d >= 0) pair += t[j - d];
            if (j + d < n) pair += t[j + d];
            sum += static_cast<float>(7 - d) * pair;
        }
        out[j] = sum * k47;
    };
    for (int j = 0; j < 5; ++j) edge(j);
    for (int j = 5; j < n - 5; ++j) {
        float sum = 7.0f * t[j];
        sum += 6.0f * (t[j - 1] + t[j + 1]);
        sum += 5.0f * (t[j - 2] + t[j + 2]);
        sum += 4.0f * (t[j - 3] + t[j + 3]);
        sum += 3.0f * (t[j - 4] + t[j + 4]);
        sum += 2.0f * (t[j - 5] + t[j + 5]);
        out[j] = sum * k47;
    }
    for (int j = std::max(5, n - 5); j < n; ++j) edge(j);
}

}  // namespace

const int WaveformAnalyzerFast::s_AnalyzerVersion = 2;

WaveformAnalyzerFast::WaveformAnalyzerFast(int sampleRate)
    : WaveformAnalyzerFast(sampleRate, nullptr) {}

// A given record is filled in place: its header fields are overwritten, and new values go behind
// those already in array 1.
WaveformAnalyzerFast::WaveformAnalyzerFast(int sampleRate, std::shared_ptr<WaveformData> data)
    : m_data(std::move(data)), m_sampleRate(sampleRate) {
    Initialize();
}

void WaveformAnalyzerFast::Initialize() {
    m_analyzerMode = 1;
    m_renderArgs.startTime = 0;
    m_renderArgs.endTime = 14400;
    m_finished = false;
    m_inputGain = 1.0;

    // The framing comes first, because the weighting table, the buffer sizes and the FFT plan
    // below all depend on it.
    const WaveformFraming framing = FramingForSampleRate(m_sampleRate);
    m_len = framing.len;
    m_hop = framing.hop;
    m_log2Len = framing.log2Len;
    m_aWeighting = AWeightingTable(m_sampleRate, m_len);

    m_audio.Reset();
    // Each buffer holds len complex values as interleaved real and imaginary floats.
    m_packed = HVXAlignedFloatArray(2 * static_cast<size_t>(m_len));
    m_transform = HVXAlignedFloatArray(2 * static_cast<size_t>(m_len));
    m_unpacked = HVXAlignedFloatArray(2 * static_cast<size_t>(m_len));
    m_fftPlan = &HVXFFTPlan::get(HVXFFTKind::ComplexForward, m_len, false);
    m_historyStart = m_historyCount = 0;
    m_smoothedStart = m_smoothedCount = 0;

    if (!m_data) m_data = std::make_shared<WaveformData>();
    m_data->sampleRate = m_sampleRate;
    m_data->hopSize = m_hop;
    m_data->analyzerVersion = static_cast<uint32_t>(GetAnalyzerVersion());
    m_data->analyzerMode = static_cast<uint32_t>(m_analyzerMode);
}

// The bin nearest 16 kHz, limited to 767 and to the last bin below half the length. With len 4096
// at 44100 Hz, 16 kHz lies near bin 1486, so 767 applies.
int WaveformAnalyzerFast::CalculateUsefulBinCount() const {
    const int byFrequency = static_cast<int>(std::floor(16000.0 / (m_sampleRate / m_len) + 0.5));
    return std::min(m_len / 2 - 1, std::min(767, byFrequency));
}

void WaveformAnalyzerFast::ReserveSamples(int64_t samples) {
    // One value per hop, and the frames that Finished flushes.
    const int64_t frames = std::max<int64_t>(0, samples) / m_hop + kHistory;
    // The count is limited before narrowing, so a huge sample estimate cannot wrap to a negative
    // size.
    const int items = static_cast<int>(std::min<int64_t>(frames, INT32_MAX));
    for (WaveformData::FeatureFrameArray& array : m_data->featureArrays)
        array.frames.Reserve(items);
}

void WaveformAnalyzerFast::AddAudio(const float* samples, int channels, int frames) {
    if (m_finished || !m_audio.Add(samples, channels, frames)) return;
    m_inputGain = 1.0;
    ProcessDual();
}

void WaveformAnalyzerFast::AddAudio(const int16_t* samples, int channels, int frames) {
    if (m_finished || !m_audio.Add(samples, channels, frames)) return;
    // Cancels the factor 32768 in ProcessFFT, so integer input at full scale weighs the same as
    // float input at 1.0. It must be set before ProcessDual, which uses it.
    m_inputGain = 1.0 / 32768.0;
    ProcessDual();
}

void WaveformAnalyzerFast::ProcessDual() {
    // The second frame starts one hop after the first, so a pair spans len + hop samples and
    // advances by two hops. With len 4096 and hop 1024 that is 5120 samples, advancing by 2048.
    m_audio.Consume(m_len + m_hop, 2 * m_hop, kCompactAfter,
                    [&](const float* frame) { ProcessBlockDual(frame, frame + m_hop, m_hop); });
}

void WaveformAnalyzerFast::ProcessBlockDual(const float* a, const float* b, int) {
    const int usefulBins = CalculateUsefulBinCount();
    // Each unpacked spectrum has room for len / 2 bins. This limit keeps the first from running
    // into the second.
    const int u = std::min(m_len / 2, usefulBins + 1);
    float* z = m_packed.get();
    // One frame goes into the real parts and the other into the imaginary parts. As both are real
    // signals, the symmetry of their spectra lets UnpackDualSpectra separate them after a single
    // transform.
    for (int t = 0; t < m_len; ++t) {
        z[2 * t] = a[t];
        z[2 * t + 1] = b[t];
    }
    m_fftPlan->executeComplex(z, m_transform.get());

    auto* sa = reinterpret_cast<std::complex<float>*>(m_unpacked.get());
    std::complex<float>* sb = sa + m_len / 2;
    UnpackDualSpectra(reinterpret_cast<const std::complex<float>*>(m_transform.get()), m_len, u, sa,
                      sb);
    // The earlier frame goes first, because the history takes call order as time order.
    ProcessFFT(sa, u);
    ProcessFFT(sb, u);
}

void WaveformAnalyzerFast::ProcessFFT(const std::complex<float>* spectrum, int count) {
    const int bins = std::min(count - 1, CalculateUsefulBinCount());
    Frame& v = m_frame;
    // Index k is still the bin number here. The loop leaves the first and last values at 0, and
    // its highest read, k + 1 = bins - 1, stays below `count`.
    v.assign(static_cast<size_t>(std::max(0, bins - 1)), 0.0f);
    for (int k = 1; k < bins - 1; ++k) {
        // The periodic Hann window applied as a frequency-domain difference.
        const std::complex<float> windowed =
            spectrum[k] - 0.5f * (spectrum[k - 1] + spectrum[k + 1]);
        v[static_cast<size_t>(k)] =
            HVXComplexMagnitude(windowed) * m_aWeighting[static_cast<size_t>(k)];
    }
    // From here on an index no longer equals a bin number in the merged upper part. The row limits
    // in ProcessMagnitudes refer to these merged positions.
    v.resize(MergeUpperBins(v.data(), v.size()));
    const float gain = static_cast<float>(m_inputGain) * 32768.0f * 3.0f * 0.5f;
    for (float& value : v) value *= gain;
    ProcessMagnitudes(v);
}

// Counts from the old end: k = kHistory - 1 is the newest frame. While the ring is filling, small
// k have no frame yet and give -1.
int WaveformAnalyzerFast::HistorySlot(int k) const {
    const int index = m_historyCount - kHistory + k;
    return index < 0 ? -1 : (m_historyStart + index) % kHistory;
}

const WaveformAnalyzerFast::Frame& WaveformAnalyzerFast::P(int k) const {
    const int slot = HistorySlot(k);
    return slot < 0 ? m_zeroFrame : m_history[static_cast<size_t>(slot)];
}

// A frame not yet seen counts as silence, whose logarithm is minus infinity, matching the zeros
// that P returns.
const WaveformAnalyzerFast::LogFrame& WaveformAnalyzerFast::LogP(int k) const {
    const int slot = HistorySlot(k);
    return slot < 0 ? m_zeroLogFrame : m_logHistory[static_cast<size_t>(slot)];
}

const WaveformAnalyzerFast::Frame& WaveformAnalyzerFast::Q(int k) const {
    const int index = m_smoothedCount - kSmoothed + k;
    if (index < 0) return m_zeroFrame;
    return m_smoothed[static_cast<size_t>((m_smoothedStart + index) % kSmoothed)];
}

// Frames of fewer than 10 values come out as zeros. `m_logSums` is scratch space that
// SustainedFrame overwrites later, so its contents hold only within this call.
void WaveformAnalyzerFast::SmoothInFrequency(const Frame& x, const LogFrame& logs, Frame& out) {
    const int n = static_cast<int>(x.size());
    out.assign(x.size(), 0.0f);
    if (n < 10) return;
    m_logSums.resize(x.size());
    FrequencyLogSums(logs.data(), m_logSums.data(), n);
    for (int j = 0; j < n; ++j) {
        out[static_cast<size_t>(j)] = Root21(m_logSums[static_cast<size_t>(j)], [&] {
            double product = 1.0;
            for (int d = std::max(-5, -j); d <= std::min(5, n - 1 - j); ++d)
                for (int w = 0; w < kFrequencyWeights[std::abs(d)]; ++w)
                    product *= x[static_cast<size_t>(j + d)];
            return product;
        });
    }
}

// Writes only `first` to `last`; other entries of `m_sustained` are left over from earlier calls
// and must not be read. A zero in any of the 11 frames, including a missing frame, makes the
// result 0, so only energy present throughout survives.
void WaveformAnalyzerFast::SustainedFrame(int first, int last) {
    std::array<const double*, 11> logs;
    for (int k = 1; k <= 11; ++k) logs[static_cast<size_t>(k - 1)] = LogP(k).data();
    SustainedLogSums(logs, m_logSums.data(), static_cast<size_t>(first), static_cast<size_t>(last));
    for (int j = first; j <= last; ++j) {
        const size_t i = static_cast<size_t>(j);
        m_sustained[i] = Root21(m_logSums[i], [&] {
            auto p = [&](int k) { return static_cast<double>(P(k)[i]); };
            const double outer = p(1) * p(2) * p(10) * p(11);
            const double middle = p(3) * p(4) * p(8) * p(9);
            const double inner = p(5) * p(6) * p(7);
            return outer * middle * middle * inner * inner * inner;
        });
    }
}

void WaveformAnalyzerFast::TimeSmooth() {
    std::array<const float*, 11> frames;
    for (int k = 1; k <= 11; ++k) frames[static_cast<size_t>(k - 1)] = P(k).data();
    TimeSmoothed(frames, m_timeSmoothed.data(), m_timeSmoothed.size());
}

void WaveformAnalyzerFast::ProcessMagnitudes(Frame& frame) {
    // Taken before the swap below, after which `frame` holds a different vector, possibly empty.
    const int n = static_cast<int>(frame.size());
    if (m_zeroFrame.size() != frame.size()) {
        m_zeroFrame.assign(frame.size(), 0.0f);
        m_zeroLogFrame.assign(frame.size(), kNoLog);
    }

    // Into the history without copying; the dropped oldest frame's storage goes back to `frame`.
    size_t slot;
    if (m_historyCount == kHistory) {
        slot = static_cast<size_t>(m_historyStart);
        m_historyStart = (m_historyStart + 1) % kHistory;
    } else {
        slot = static_cast<size_t>((m_historyStart + m_historyCount) % kHistory);
        ++m_historyCount;
    }
    std::swap(m_history[slot], frame);
    // Each frame's logarithms are taken once, for every geometric mean it enters.
    LogFrame& logs = m_logHistory[slot];
    logs.resize(m_history[slot].size());
    std::transform(m_history[slot].begin(), m_history[slot].end(), logs.begin(),
                   [](float value) { return std::log(static_cast<double>(value)); });
    // P(7) is smoothed one step before it becomes the centre P(6) of the time filters, so the
    // transient sum can see one smoothed frame beyond the centre.
    if (m_historyCount < 6) return;

    size_t smoothedSlot;
    if (m_smoothedCount == kSmoothed) {
        smoothedSlot = static_cast<size_t>(m_smoothedStart);
        m_smoothedStart = (m_smoothedStart + 1) % kSmoothed;
    } else {
        smoothedSlot = static_cast<size_t>((m_smoothedStart + m_smoothedCount) % kSmoothed);
        ++m_smoothedCount;
    }
    SmoothInFrequency(P(7), LogP(7), m_smoothed[smoothedSlot]);
    // Values start with the seventh frame. With the six zero frames that Finished adds, N input
    // frames (N at least 1) give N values.
    if (m_historyCount < 7) return;

    const size_t size = static_cast<size_t>(n);
    m_timeSmoothed.resize(size);
    m_background.assign(size, 0.0f);
    m_sustained.resize(size);
    m_logSums.resize(size);
    m_excess.resize(size);
    TimeSmooth();
    if (n >= 10) Background(m_timeSmoothed.data(), m_background.data(), n);

    // The weights depend only on the index, so they are made once and remade only for a longer
    // frame.
    if (m_midBandWeights.size() < size) {
        m_midBandWeights.resize(size);
        m_midBandFirst = n;
        m_midBandLast = -1;
        for (int j = 0; j < n; ++j) {
            const float rise = std::clamp((j - 16) / 16.0f, 0.0f, 1.0f);
            // With the rise, the weight is 0 up to index 16, 8 at 24, 16 from 32 to 70, 8 at 90
            // and 0 from 110. A long enough frame thus has the band 17 to 109.
            const float fall = std::clamp(1.0f - (j - 70) / 40.0f, 0.0f, 1.0f);
            m_midBandWeights[static_cast<size_t>(j)] = 16.0f * rise * fall;
            if (m_midBandWeights[static_cast<size_t>(j)] > 0.0f) {
                m_midBandFirst = std::min(m_midBandFirst, j);
                m_midBandLast = j;
            }
        }
    }

    const float g = static_cast<float>(m_renderArgs.beatDetectParam1) * 0.3061f;
    const Frame& q0 = Q(0);
    const Frame& q1 = Q(1);
    const Frame& q2 = Q(2);
    // A steady level L gives L / 4. Where the background also equals L, the transient sum
    // therefore stays 0 once `g` reaches 0.25, that is, once beatDetectParam1 is about 0.82.
    for (size_t j = 0; j < size; ++j) m_excess[j] = 0.125f * q1[j] + 0.0625f * (q0[j] + q2[j]);

    float transient = 0.0f;
    float loudTransient = 0.0f;
    // Starts at 1 because the weights divide by j, which also makes low positions count most.
    for (int j = 1; j < n; ++j) {
        const size_t i = static_cast<size_t>(j);
        const float background = g * m_background[i];
        transient += std::max(0.0f, (m_excess[i] - background) * 1200.0f / static_cast<float>(j));
        const float excessCubed = m_excess[i] * m_excess[i] * m_excess[i];
        const float cubeExcess = excessCubed - background * background * background;
        // A value without excess over its background adds exactly 0.
        if (!(cubeExcess > 0.0f)) continue;
        const float cubeRoot = std::pow(cubeExcess, 0.33333334f);
        loudTransient +=
            std::max(0.0f, std::pow(0.035f * m_background[i], 0.7f) *
                               std::pow(0.2f * cubeRoot, 0.3f) * 3960.0f / static_cast<float>(j));
    }
    // Values outside the mid band weigh 0 and add exactly 0: only the band's sustained values
    // (and their neighbours) are made.
    float sustained = 0.0f;
    // The limits leave room for the neighbours j - 1 and j + 1, which is why SustainedFrame is
    // asked for one more value on each side.
    const int first = std::max(3, m_midBandFirst);
    const int last = std::min(n - 3, m_midBandLast);
    if (n >= 6 && first <= last) {
        SustainedFrame(first - 1, last + 1);
        for (int j = first; j <= last; ++j) {
            const size_t i = static_cast<size_t>(j);
            // The background factor is fixed here and does not follow beatDetectParam1. A flat,
            // steady spectrum stays below it and adds 0; a lasting peak that stands out from its
            // surroundings gets through.
            const float excess =
                std::max(0.0f, 0.25f * (m_sustained[i - 1] + m_sustained[i + 1]) +
                                   0.5f * m_sustained[i] - 1.37745f * m_background[i]) *
                m_midBandWeights[i];
            sustained += excess * excess;
        }
    }
    // All three values grow with the square root of the level: the sustained sum is of squares,
    // hence its fourth root. Four times the level doubles each value.
    AppendFeatures(3.6f * std::sqrt(transient * kTwoToMinus24),
                   6.0f * std::sqrt(std::sqrt(sustained * kTwoToMinus48)),
                   3.6f * std::sqrt(loudTransient * kTwoToMinus24));
}

void WaveformAnalyzerFast::AppendFeatures(float transient, float sustained, float loudTransient) {
    auto& arrays = m_data->featureArrays;
    // Read once before the loop, because array 1 grows in its first round while arrays 2 and 3
    // must still use the same index.
    const int frame = arrays[1].frames.GetSize();
    // Array 0 grows with the others but is never written.
    arrays[0].frames.SetSize(std::max(arrays[0].frames.GetSize(), frame + 1));
    const float values[3] = {transient, sustained, loudTransient};
    for (int a = 1; a <= 3; ++a) {
        BlockBuffer<WaveformData::FeatureFrame>& frames = arrays[static_cast<size_t>(a)].frames;
        const WaveformData::FeatureFrame computed{values[a - 1], true};
        // Published only once written, so readers never see the frame half-made.
        if (frames.GetSize() <= frame) {
            // Pads an array that is shorter than array 1, so that Add lands exactly at index
            // `frame`.
            frames.SetSize(frame);
            frames.Add(computed);
        } else {
            frames.At(frame) = computed;
        }
    }
}

void WaveformAnalyzerFast::Finished() {
    if (m_finished) return;
    m_finished = true;
    if (m_historyCount > 0) {
        // The oldest frame held gives the length for the zero frames. Without any input frame
        // nothing is flushed, yet the record still becomes valid.
        const size_t values = P(kHistory - m_historyCount).size();
        for (int i = 0; i < 6; ++i) {
            // Refilled each round, because ProcessMagnitudes swaps the vector's storage into the
            // history.
            m_frame.assign(values, 0.0f);
            ProcessMagnitudes(m_frame);
        }
    }
    m_data->totalFrames = m_audio.framesAdded();

    BlockBuffer<WaveformData::FeatureFrame>& melody = m_data->featureArrays[2].frames;
    const int count = melody.GetSize();
    // Keeps the unsmoothed left neighbour, since the array is overwritten in place. Values beyond
    // the ends count as 0: 0, 4, 0 becomes 1, 2, 1, and 4, 4, 4 becomes 3, 4, 3.
    float previous = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float current = melody[i].value;
        const float next = i + 1 < count ? melody[i + 1].value : 0.0f;
        const float neighbours = previous + next;
        melody.At(i).value = static_cast<float>(0.5 * current + 0.25 * neighbours);
        previous = current;
    }
    // Must stay the last write: a reader that sees the flag set may rely on the frame total and
    // the smoothed array 2.
    m_data->valid.store(true);
}

}  // namespace HVX::tarvon
