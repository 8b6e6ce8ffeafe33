#include "WaveformAnalyzerFast.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/waveform/analysis/WaveformInput.h"

namespace HVX::tarvon {

namespace {

constexpr float kTwoToMinus24 = 1.0f / 16777216.0f;
constexpr float kTwoToMinus48 = kTwoToMinus24 * kTwoToMinus24;
constexpr int kCompactAfter = 32769;
// Weights of the frequency smoothing for offsets 0 to 5 (symmetric), summing to 21.
constexpr int kFrequencyWeights[6] = {3, 3, 2, 2, 1, 1};

// The 21st root of a weighted product taken in double precision. Clamped input (samples of
// 2^31) can overflow the product; the root is then taken through logarithms so that the
// features stay finite.
float Root21(double product, const double* factors, const int* weights, int count) {
    if (std::isfinite(product)) return static_cast<float>(std::pow(product, 1.0 / 21.0));
    double logSum = 0.0;
    for (int i = 0; i < count; ++i) logSum += weights[i] * std::log(factors[i]);
    return static_cast<float>(std::exp(logSum / 21.0));
}

}  // namespace

const int WaveformAnalyzerFast::s_AnalyzerVersion = 2;

WaveformAnalyzerFast::WaveformAnalyzerFast(int sampleRate)
    : WaveformAnalyzerFast(sampleRate, nullptr) {}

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

    const WaveformFraming framing = FramingForSampleRate(m_sampleRate);
    m_len = framing.len;
    m_hop = framing.hop;
    m_log2Len = framing.log2Len;
    m_aWeighting = AWeightingTable(m_sampleRate, m_len);

    m_audio.Reset();
    m_packed = HVXAlignedFloatArray(2 * static_cast<size_t>(m_len));
    m_unpacked = HVXAlignedFloatArray(2 * static_cast<size_t>(m_len));
    m_fftPlan = &HVXFFTPlan::get(HVXFFTKind::ComplexForward, m_len, true);
    m_historyStart = m_historyCount = 0;
    m_smoothedStart = m_smoothedCount = 0;

    if (!m_data) m_data = std::make_shared<WaveformData>();
    m_data->sampleRate = m_sampleRate;
    m_data->hopSize = m_hop;
    m_data->analyzerVersion = static_cast<uint32_t>(GetAnalyzerVersion());
    m_data->analyzerMode = static_cast<uint32_t>(m_analyzerMode);
}

int WaveformAnalyzerFast::CalculateUsefulBinCount() const {
    const int byFrequency = static_cast<int>(std::floor(16000.0 / (m_sampleRate / m_len) + 0.5));
    return std::min(m_len / 2 - 1, std::min(767, byFrequency));
}

void WaveformAnalyzerFast::ReserveSamples(int64_t samples) {
    // One value per hop, and the frames that Finished flushes.
    const int64_t frames = std::max<int64_t>(0, samples) / m_hop + kHistory;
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
    m_inputGain = 1.0 / 32768.0;
    ProcessDual();
}

void WaveformAnalyzerFast::ProcessDual() {
    m_audio.Consume(m_len + m_hop, 2 * m_hop, kCompactAfter,
                    [&](const float* frame) { ProcessBlockDual(frame, frame + m_hop, m_hop); });
}

void WaveformAnalyzerFast::ProcessBlockDual(const float* a, const float* b, int) {
    const int usefulBins = CalculateUsefulBinCount();
    const int u = std::min(m_len / 2, usefulBins + 1);
    float* z = m_packed.get();
    for (int t = 0; t < m_len; ++t) {
        z[2 * t] = a[t];
        z[2 * t + 1] = b[t];
    }
    m_fftPlan->executeComplex(z, z);

    auto* sa = reinterpret_cast<std::complex<float>*>(m_unpacked.get());
    std::complex<float>* sb = sa + m_len / 2;
    UnpackDualSpectra(reinterpret_cast<const std::complex<float>*>(z), m_len, u, sa, sb);
    ProcessFFT(sa, u);
    ProcessFFT(sb, u);
}

void WaveformAnalyzerFast::ProcessFFT(const std::complex<float>* spectrum, int count) {
    const int bins = std::min(count - 1, CalculateUsefulBinCount());
    Frame& v = m_frame;
    v.assign(static_cast<size_t>(std::max(0, bins - 1)), 0.0f);
    for (int k = 1; k < bins - 1; ++k) {
        // The periodic Hann window applied as a frequency-domain difference.
        const std::complex<float> windowed =
            spectrum[k] - 0.5f * (spectrum[k - 1] + spectrum[k + 1]);
        v[static_cast<size_t>(k)] =
            HVXComplexMagnitude(windowed) * m_aWeighting[static_cast<size_t>(k)];
    }
    v.resize(MergeUpperBins(v.data(), v.size()));
    const float gain = static_cast<float>(m_inputGain) * 32768.0f * 3.0f * 0.5f;
    for (float& value : v) value *= gain;
    ProcessMagnitudes(v);
}

const WaveformAnalyzerFast::Frame& WaveformAnalyzerFast::P(int k) const {
    const int index = m_historyCount - kHistory + k;
    if (index < 0) return m_zeroFrame;
    return m_history[static_cast<size_t>((m_historyStart + index) % kHistory)];
}

const WaveformAnalyzerFast::Frame& WaveformAnalyzerFast::Q(int k) const {
    const int index = m_smoothedCount - kSmoothed + k;
    if (index < 0) return m_zeroFrame;
    return m_smoothed[static_cast<size_t>((m_smoothedStart + index) % kSmoothed)];
}

void WaveformAnalyzerFast::SmoothInFrequency(const Frame& x, Frame& out) const {
    const int n = static_cast<int>(x.size());
    out.assign(x.size(), 0.0f);
    if (n < 10) return;
    for (int j = 0; j < n; ++j) {
        double product = 1.0;
        double factors[11];
        int weights[11];
        int count = 0;
        for (int d = -5; d <= 5; ++d) {
            const int at = j + d;
            if (at < 0 || at >= n) continue;
            const double value = x[static_cast<size_t>(at)];
            factors[count] = value;
            weights[count++] = kFrequencyWeights[std::abs(d)];
            for (int w = 0; w < kFrequencyWeights[std::abs(d)]; ++w) product *= value;
        }
        out[static_cast<size_t>(j)] = Root21(product, factors, weights, count);
    }
}

void WaveformAnalyzerFast::ProcessMagnitudes(Frame& frame) {
    const int n = static_cast<int>(frame.size());
    if (m_zeroFrame.size() != frame.size()) m_zeroFrame.assign(frame.size(), 0.0f);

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
    if (m_historyCount < 6) return;

    size_t smoothedSlot;
    if (m_smoothedCount == kSmoothed) {
        smoothedSlot = static_cast<size_t>(m_smoothedStart);
        m_smoothedStart = (m_smoothedStart + 1) % kSmoothed;
    } else {
        smoothedSlot = static_cast<size_t>((m_smoothedStart + m_smoothedCount) % kSmoothed);
        ++m_smoothedCount;
    }
    SmoothInFrequency(P(7), m_smoothed[smoothedSlot]);
    if (m_historyCount < 7) return;

    const size_t size = static_cast<size_t>(n);
    const float k47 = 1.0f / 47.0f;
    m_timeSmoothed.resize(size);
    m_background.assign(size, 0.0f);
    m_sustained.resize(size);
    m_excess.resize(size);
    const Frame& p1 = P(1);
    const Frame& p2 = P(2);
    const Frame& p3 = P(3);
    const Frame& p4 = P(4);
    const Frame& p5 = P(5);
    const Frame& p6 = P(6);
    const Frame& p7 = P(7);
    const Frame& p8 = P(8);
    const Frame& p9 = P(9);
    const Frame& p10 = P(10);
    const Frame& p11 = P(11);
    for (size_t j = 0; j < size; ++j) {
        m_timeSmoothed[j] =
            (2.0f * (p1[j] + p11[j]) + 3.0f * (p2[j] + p10[j]) + 4.0f * (p3[j] + p9[j]) +
             5.0f * (p4[j] + p8[j]) + 6.0f * (p5[j] + p7[j]) + 7.0f * p6[j]) *
            k47;
        const double outer = static_cast<double>(p1[j]) * p2[j] * p10[j] * p11[j];
        const double middle = static_cast<double>(p3[j]) * p4[j] * p8[j] * p9[j];
        const double inner = static_cast<double>(p5[j]) * p6[j] * p7[j];
        const double factors[11] = {p1[j], p2[j], p10[j], p11[j], p3[j], p4[j],
                                    p8[j], p9[j], p5[j],  p6[j],  p7[j]};
        static constexpr int kTimeWeights[11] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
        m_sustained[j] =
            Root21(outer * middle * middle * inner * inner * inner, factors, kTimeWeights, 11);
    }
    if (n >= 10) {
        for (int j = 0; j < n; ++j) {
            float sum = 7.0f * m_timeSmoothed[static_cast<size_t>(j)];
            for (int d = 1; d <= 5; ++d) {
                float pair = 0.0f;
                if (j - d >= 0) pair += m_timeSmoothed[static_cast<size_t>(j - d)];
                if (j + d < n) pair += m_timeSmoothed[static_cast<size_t>(j + d)];
                sum += static_cast<float>(7 - d) * pair;
            }
            m_background[static_cast<size_t>(j)] = sum * k47;
        }
    }

    if (m_midBandWeights.size() < size) {
        m_midBandWeights.resize(size);
        for (int j = 0; j < n; ++j) {
            const float rise = std::clamp((j - 16) / 16.0f, 0.0f, 1.0f);
            const float fall = std::clamp(1.0f - (j - 70) / 40.0f, 0.0f, 1.0f);
            m_midBandWeights[static_cast<size_t>(j)] = 16.0f * rise * fall;
        }
    }

    const float g = static_cast<float>(m_renderArgs.beatDetectParam1) * 0.3061f;
    const Frame& q0 = Q(0);
    const Frame& q1 = Q(1);
    const Frame& q2 = Q(2);
    for (size_t j = 0; j < size; ++j) m_excess[j] = 0.125f * q1[j] + 0.0625f * (q0[j] + q2[j]);

    float transient = 0.0f;
    float loudTransient = 0.0f;
    for (int j = 1; j < n; ++j) {
        const size_t i = static_cast<size_t>(j);
        const float background = g * m_background[i];
        transient += std::max(0.0f, (m_excess[i] - background) * 1200.0f / static_cast<float>(j));
        const float excessCubed = m_excess[i] * m_excess[i] * m_excess[i];
        const float cubeRoot = std::pow(
            std::max(0.0f, excessCubed - background * background * background), 0.33333334f);
        loudTransient +=
            std::max(0.0f, std::pow(0.035f * m_background[i], 0.7f) *
                               std::pow(0.2f * cubeRoot, 0.3f) * 3960.0f / static_cast<float>(j));
    }
    float sustained = 0.0f;
    if (n >= 6) {
        for (int j = 3; j <= n - 3; ++j) {
            const size_t i = static_cast<size_t>(j);
            const float excess =
                std::max(0.0f, 0.25f * (m_sustained[i - 1] + m_sustained[i + 1]) +
                                   0.5f * m_sustained[i] - 1.37745f * m_background[i]) *
                m_midBandWeights[i];
            sustained += excess * excess;
        }
    }
    AppendFeatures(3.6f * std::sqrt(transient * kTwoToMinus24),
                   6.0f * std::sqrt(std::sqrt(sustained * kTwoToMinus48)),
                   3.6f * std::sqrt(loudTransient * kTwoToMinus24));
}

void WaveformAnalyzerFast::AppendFeatures(float transient, float sustained, float loudTransient) {
    auto& arrays = m_data->featureArrays;
    const int frame = arrays[1].frames.GetSize();
    // Array 0 grows with the others but is never written.
    arrays[0].frames.SetSize(std::max(arrays[0].frames.GetSize(), frame + 1));
    const float values[3] = {transient, sustained, loudTransient};
    for (int a = 1; a <= 3; ++a) {
        BlockBuffer<WaveformData::FeatureFrame>& frames = arrays[static_cast<size_t>(a)].frames;
        const WaveformData::FeatureFrame computed{values[a - 1], true};
        // Published only once written, so readers never see the frame half-made.
        if (frames.GetSize() <= frame) {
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
        const size_t values = P(kHistory - m_historyCount).size();
        for (int i = 0; i < 6; ++i) {
            m_frame.assign(values, 0.0f);
            ProcessMagnitudes(m_frame);
        }
    }
    m_data->totalFrames = m_audio.framesAdded();

    BlockBuffer<WaveformData::FeatureFrame>& melody = m_data->featureArrays[2].frames;
    const int count = melody.GetSize();
    float previous = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float current = melody[i].value;
        const float next = i + 1 < count ? melody[i + 1].value : 0.0f;
        const float neighbours = previous + next;
        melody.At(i).value = static_cast<float>(0.5 * current + 0.25 * neighbours);
        previous = current;
    }
    m_data->valid.store(true);
}

}  // namespace HVX::tarvon
