#include "EnergyFeatureExtractor.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "EnergySlidingPercentile.h"
#include "InstructionSet.h"

namespace {

constexpr int kSeriesCapacity = 65536;
constexpr int kInputCapacity = 32768;
constexpr int64_t kCompactionThreshold = 16384;
constexpr int kFloorWidth = 20;
constexpr double kFloorFraction = 0.3;

// Edges in Hz of the 14 bands.
constexpr std::pair<double, double> kBands[EnergyFeatureExtractor::kBandCount] = {
    {0, 75},      {75, 125},    {125, 180},   {180, 250},   {250, 375},
    {375, 500},   {500, 800},   {800, 1200},  {1200, 1800}, {1800, 2500},
    {2500, 3700}, {3700, 5000}, {5000, 7000}, {7000, 13000}};

// A-weighting magnitude without dB normalisation, times 1/√2.
double AWeighting(double f) {
    const double f2 = f * f;
    const double f4 = f2 * f2;
    return 1.4884e8 * f4 /
           ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 1.4884e8)) *
           0.7071067811865476;
}

// A frame index from seconds × rate, kept inside what int64 holds (a NaN or negative duration
// gives 0, an absurd one a far end that no block reaches).
int64_t FrameIndex(double frames) {
    constexpr double kLimit = 4.0e18;
    if (!(frames > 0.0)) return 0;
    if (frames >= kLimit) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(frames);
}

// Bin k's power in both channels of the shared transform z, from it and its mirror bin.
float Power(const float* z, int k, int mirror) {
    return z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1] + z[2 * mirror] * z[2 * mirror] +
           z[2 * mirror + 1] * z[2 * mirror + 1];
}

// Bins 1 to kSpectrumSize - 1 of weighting × √Power, sixteen at a time, with the same arithmetic
// (square roots are correctly rounded in any width; the masked form keeps GCC 12's
// uninitialised-value check quiet); returns the first bin not done.
[[gnu::target("avx512f")]] int WeightedMagnitudesAvx512(const float* z, const float* weighting,
                                                        float* spectrum) {
    constexpr int kLanes = 16;
    constexpr int kSize = EnergyFeatureExtractor::kBlockSize;
    // Real and imaginary parts of 16 interleaved bins, in order and in reverse order.
    const __m512i real =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i imaginary = _mm512_add_epi32(real, _mm512_set1_epi32(1));
    const __m512i reversedReal = _mm512_sub_epi32(_mm512_set1_epi32(30), real);
    const __m512i reversedImaginary = _mm512_add_epi32(reversedReal, _mm512_set1_epi32(1));
    int k = 1;
    for (; k + kLanes <= EnergyFeatureExtractor::kSpectrumSize; k += kLanes) {
        const float* bins = z + 2 * k;
        // Bins k .. k + 15 mirror kSize - k down to kSize - k - 15.
        const float* mirrors = z + 2 * (kSize - k - (kLanes - 1));
        const __m512 low = _mm512_loadu_ps(bins);
        const __m512 high = _mm512_loadu_ps(bins + kLanes);
        const __m512 mirrorLow = _mm512_loadu_ps(mirrors);
        const __m512 mirrorHigh = _mm512_loadu_ps(mirrors + kLanes);
        const __m512 re = _mm512_permutex2var_ps(low, real, high);
        const __m512 im = _mm512_permutex2var_ps(low, imaginary, high);
        const __m512 mirrorRe = _mm512_permutex2var_ps(mirrorLow, reversedReal, mirrorHigh);
        const __m512 mirrorIm = _mm512_permutex2var_ps(mirrorLow, reversedImaginary, mirrorHigh);
        const __m512 power =
            _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(re, re), _mm512_mul_ps(im, im)),
                                        _mm512_mul_ps(mirrorRe, mirrorRe)),
                          _mm512_mul_ps(mirrorIm, mirrorIm));
        _mm512_storeu_ps(spectrum + k, _mm512_mul_ps(_mm512_loadu_ps(weighting + k),
                                                     _mm512_maskz_sqrt_ps(0xffff, power)));
    }
    return k;
}

// A sample as the block analysis reads it. For floats, NaN is silence and infinities become the
// largest level the int range held.
template <class Sample_t>
[[gnu::always_inline]] inline float Level(Sample_t sample, float scale) {
    const float value = static_cast<float>(sample) * scale;
    if constexpr (std::is_floating_point_v<Sample_t>) {
        constexpr float kLimit = 2147483648.0f;
        return std::isnan(value) ? 0.0f : std::clamp(value, -kLimit, kLimit);
    }
    return value;
}

// Interleaved stereo, the usual input, in a loop of fixed stride that vectorises (built per
// instruction set: the same arithmetic, wider).
template <class Sample_t>
[[gnu::always_inline]] inline void StereoFramesOf(const Sample_t* samples,
                                                  EnergyFeatureExtractor::Sample* out, int frames,
                                                  float scale) {
    for (int i = 0; i < frames; ++i)
        out[i] = {Level(samples[2 * i], scale), Level(samples[2 * i + 1], scale)};
}

[[gnu::target_clones("avx512f", "avx2", "default")]] void StereoFrames(
    const float* samples, EnergyFeatureExtractor::Sample* out, int frames, float scale) {
    StereoFramesOf(samples, out, frames, scale);
}

void StereoFrames(const int16_t* samples, EnergyFeatureExtractor::Sample* out, int frames,
                  float scale) {
    StereoFramesOf(samples, out, frames, scale);
}

}  // namespace

EnergyFeatureExtractor::EnergyFeatureExtractor(int sampleRate, double duration, double skipStart,
                                               double skipEnd, int version)
    : m_sampleRate(sampleRate),
      m_duration(duration),
      m_skipStart(skipStart),
      m_skipEnd(skipEnd),
      m_version(std::clamp(version, 1, 2)),
      m_weighting(kSpectrumSize),
      m_window(kBlockSize),
      m_fftBuffer(HVXAlignedFloatArray(2 * kBlockSize)),
      m_transform(HVXAlignedFloatArray(2 * kBlockSize)),
      m_plan(HVXFFTPlan::get(HVXFFTKind::ComplexForward, kBlockSize, false)),
      m_spectrum(kSpectrumSize),
      m_floor(kSpectrumSize),
      m_flux(kSpectrumSize),
      m_bandEdges(std::begin(kBands), std::end(kBands)) {
    if (!m_fftBuffer || !m_transform) throw std::bad_alloc();
    for (int k = 0; k < kSpectrumSize; ++k) {
        m_weighting[k] = static_cast<float>(AWeighting(k * m_sampleRate / kBlockSize));
    }
    for (int i = 1; i < kBlockSize; ++i) {
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kBlockSize));
    }
    for (auto& floor : m_floorHistory) floor.assign(kSpectrumSize, 0.0f);
    m_input.reserve(kInputCapacity);
    m_timeLevels.reserve(kSeriesCapacity);
    m_spectralLevels.reserve(kSeriesCapacity);
}

template <class Sample_t>
void EnergyFeatureExtractor::AppendFrames(const Sample_t* samples, int step, int frames,
                                          float scale) {
    if (frames <= 0 || step <= 0 || samples == nullptr) return;
    const int second = step == 1 ? 0 : 1;
    const size_t start = m_input.size();
    m_input.resize(start + frames);
    Sample* out = m_input.data() + start;
    if (step == 2) {
        StereoFrames(samples, out, frames, scale);
    } else {
        for (int i = 0; i < frames; ++i) {
            const Sample_t* frame = samples + static_cast<size_t>(i) * step;
            out[i] = {Level(frame[0], scale), Level(frame[second], scale)};
        }
    }
    m_totalFrames += frames;
    Process();
}

void EnergyFeatureExtractor::AddAudio(const int16_t* samples, int step, int frames) {
    AppendFrames(samples, step, frames, 1.0f / 32768.0f);
}

void EnergyFeatureExtractor::AddAudio(const float* samples, int step, int frames) {
    AppendFrames(samples, step, frames, 1.0f);
}

void EnergyFeatureExtractor::Process() {
    const int64_t buffered = static_cast<int64_t>(m_input.size());
    while (buffered - m_readPosition >= kBlockSize) {
        ProcessBlock(m_input.data() + m_readPosition, m_totalFrames - buffered + m_readPosition);
        m_readPosition += kHopSize;
    }
    if (m_readPosition > kCompactionThreshold) {
        const int64_t consumed = m_readPosition & ~int64_t{15};
        m_input.erase(m_input.begin(), m_input.begin() + consumed);
        m_readPosition -= consumed;
    }
}

int64_t EnergyFeatureExtractor::WindowStartFrame() const {
    return FrameIndex(m_skipStart * m_duration * m_sampleRate);
}

int64_t EnergyFeatureExtractor::WindowEndFrame() const {
    // Without a skipped end the window runs to the end of the audio, so a duration taken from a
    // header that underestimates the song (or says 0) does not silence the rest of it.
    if (!(m_skipEnd > 0.0)) return std::numeric_limits<int64_t>::max();
    return FrameIndex(m_sampleRate * m_duration * (1.0 - m_skipEnd));
}

void EnergyFeatureExtractor::ProcessBlock(const Sample* block, int64_t firstFrame) {
    if (m_bandLevels.size() != kBandCount || m_bandFlux.size() != kBandCount) {
        m_bandLevels.assign(kBandCount, {});
        m_bandFlux.assign(kBandCount, {});
        for (int b = 0; b < kBandCount; ++b) {
            m_bandLevels[b].reserve(kSeriesCapacity);
            m_bandFlux[b].reserve(kSeriesCapacity);
        }
    }
    if (m_bandBins.empty()) {
        for (const auto& [low, high] : m_bandEdges) {
            int from = static_cast<int>(std::floor(low * kBlockSize / m_sampleRate));
            int to = static_cast<int>(std::ceil(high * kBlockSize / m_sampleRate));
            from = std::max(from, 0);
            to = std::min(to, kSpectrumSize);
            m_bandBins.push_back(to <= from ? std::pair{0, 0} : std::pair{from, to});
            m_bandWeights.push_back(std::pow((low + high) / 2.0 / 16000.0, -0.5));
        }
    }

    const bool inside =
        WindowStartFrame() <= firstFrame + kBlockSize && firstFrame <= WindowEndFrame();
    if (!inside) {
        m_timeLevels.push_back(0.0f);
        m_spectralLevels.push_back(0.0f);
        for (int b = 0; b < kBandCount; ++b) {
            m_bandLevels[b].push_back(0.0f);
            m_bandFlux[b].push_back(0.0f);
        }
        return;
    }

    const int t = static_cast<int>(m_spectralLevels.size());
    if (m_firstWindowBlock == m_endWindowBlock) m_firstWindowBlock = t;
    m_endWindowBlock = t + 1;

    // Both channels share one complex transform: left real, right imaginary.
    float* windowed = m_fftBuffer.get();
    for (int i = 0; i < kBlockSize; ++i) {
        windowed[2 * i] = block[i].left * m_window[i];
        windowed[2 * i + 1] = block[i].right * m_window[i];
    }
    float* z = m_transform.get();
    m_plan.executeComplex(windowed, z);
    m_spectrum[0] = m_weighting[0] * std::sqrt(Power(z, 0, 0));
    const int vectorised = CurrentInstructionSet() == InstructionSet::Avx512
                               ? WeightedMagnitudesAvx512(z, m_weighting.data(), m_spectrum.data())
                               : 1;
    // Apart from bin 0, bin k's mirror is kBlockSize - k.
    for (int k = vectorised; k < kSpectrumSize; ++k) {
        m_spectrum[k] = m_weighting[k] * std::sqrt(Power(z, k, kBlockSize - k));
    }

    // The time level over the part of the block that the next block does not repeat, and the
    // spectral level: two sums in order, side by side so that neither waits for the other.
    constexpr int kLevelFrames = std::min(kHopSize, kBlockSize);
    static_assert(kLevelFrames <= kSpectrumSize);
    double energy = 0.0;
    double spectralEnergy = 0.0;
    for (int i = 0; i < kLevelFrames; ++i) {
        energy += static_cast<double>(block[i].left) * block[i].left +
                  static_cast<double>(block[i].right) * block[i].right;
        spectralEnergy += static_cast<double>(m_spectrum[i]) * m_spectrum[i];
    }
    for (int k = kLevelFrames; k < kSpectrumSize; ++k) {
        spectralEnergy += static_cast<double>(m_spectrum[k]) * m_spectrum[k];
    }
    m_timeLevels.push_back(static_cast<float>(std::sqrt(energy / (2.0 * kLevelFrames))));
    m_spectralLevels.push_back(static_cast<float>(std::sqrt(spectralEnergy / kSpectrumSize)));

    ComputeFloor(m_spectrum.data(), m_floor.data(), m_floorScratch);
    const std::vector<float>& f1 = m_floorHistory[0];
    const std::vector<float>& f2 = m_floorHistory[1];
    const std::vector<float>& f3 = m_floorHistory[2];
    if (m_version == 1) {
        for (int k = 0; k < kSpectrumSize; ++k) m_flux[k] = m_floor[k] - f1[k];
    } else {
        // std::max(0, std::min(floor, f1) - std::max({0, f2, f3})) spelt as the selects it makes,
        // which the compiler turns into vector min and max.
        for (int k = 0; k < kSpectrumSize; ++k) {
            const float lower = f1[k] < m_floor[k] ? f1[k] : m_floor[k];
            const float older = 0.0f < f2[k] ? f2[k] : 0.0f;
            const float oldest = older < f3[k] ? f3[k] : older;
            const float rise = lower - oldest;
            m_flux[k] = 0.0f < rise ? rise : 0.0f;
        }
    }

    for (int b = 0; b < kBandCount; ++b) {
        const auto [from, to] = m_bandBins[b];
        if (to <= from) {
            m_bandLevels[b].push_back(0.0f);
            m_bandFlux[b].push_back(0.0f);
            continue;
        }
        const double weight = m_bandWeights[b];
        double magnitude = 0.0;
        double flux = 0.0;
        for (int k = from; k < to; ++k) {
            magnitude += m_spectrum[k];
            flux += m_flux[k];
        }
        m_bandFlux[b].push_back(static_cast<float>(0.5 * weight * flux));
        m_bandLevels[b].push_back(
            static_cast<float>(0.5 * weight * (magnitude - std::max(0.0, flux))));
    }

    // The new floor becomes the newest history entry; the oldest buffer is reused for it.
    std::swap(m_floorHistory[2], m_floorHistory[1]);
    std::swap(m_floorHistory[1], m_floorHistory[0]);
    std::swap(m_floorHistory[0], m_floor);
}

void EnergyFeatureExtractor::ComputeFloor(const float* spectrum, float* floor,
                                          std::vector<float>& scratch) {
    EnergySlidingPercentile(spectrum, kSpectrumSize, kFloorWidth, kFloorFraction, floor, scratch);
}

void EnergyFeatureExtractor::AddSegmentDescription(const SegmentDescription& description) {
    m_descriptions.push_back(description);
}

void EnergyFeatureExtractor::GetSegmentDescription(SegmentDescription& description,
                                                   int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_descriptions.size()) {
        description = SegmentDescription();
        return;
    }
    description = m_descriptions[index];
}
