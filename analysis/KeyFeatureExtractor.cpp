/*
 * Turns PCM into one row of 88 pitch saliences per half-overlapping FFT frame and condenses the
 * rows into a normalised vector for the stream or a time range. AddAudio sums the channels into
 * one buffer, ProcessDual cuts frames from it, and ProcessFFT tracks sinusoids twice over the same
 * magnitudes. The feature pass yields saliences at once for the realtime methods; the harmonicity
 * pass stores its sines and feeds the tuning detector. Finished handles the left-over frame and
 * then builds a second set of rows from the stored sines, corrected for tuning. It does its work
 * once, so it belongs after the last AddAudio; GetResults and GetResultsForTimeRange call it
 * themselves.
 */
#include "KeyFeatureExtractor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "platform/assert/HVXAssert.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kSampleLimit = 2147483648.0;
// 89 cells rather than 88, because the salience of pitch 87 also looks at the cell one semitone
// above it.
constexpr int kGridSize = KeyFeatureExtractor::kPitches + 1;
// Images wider than this (about 50 minutes of frames) are cut; songs are at most 1020 s.
constexpr double kMaximumImageWidth = 65536.0;

// Zwicker's critical-band edges in Hz.
constexpr std::array<double, 25> kBarkEdges = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480, 1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500};

// A-weighting magnitude, not normalised at 1 kHz.
double aWeighting(double f) {
    // At 0 Hz the numerator is 0, so bin 0 gets weight 0 and a constant offset in the audio adds
    // nothing to the loudness.
    const double f2 = f * f;
    return f2 * f2 * 1.4884e8 /
           ((f2 + 1.4884e8) * std::sqrt((f2 + 544496.41) * (f2 + 11599.29)) * (f2 + 424.36));
}

float aWeightingSingle(float f) {
    const float f2 = f * f;
    return f2 * f2 * 1.4884e8f /
           ((f2 + 1.4884e8f) * std::sqrt((f2 + 544496.41f) * (f2 + 11599.29f)) * (f2 + 424.36f));
}

// A raised cosine over 0 to 1: 0 at both ends, 1 at 0.5 and 0.5 at 0.25 and 0.75. Outside that
// interval it is 0, which lets callers pass positions that lie beyond the cell.
float bump(float w) { return (w > 0.0f && w < 1.0f) ? 0.5f - 0.5f * std::cos(kTwoPi * w) : 0.0f; }

// Semitones above A0 of a frequency in bins.
float pitchIndex(float bins, float binHz) {
    // 440 Hz gives 12 * (0 + 4) = 48 and 27.5 Hz gives 12 * (-4 + 4) = 0. A frequency of 0 gives
    // minus infinity, so callers have to allow for results that are not finite.
    return 12.0f * (std::log2(bins * binHz / 440.0f) + 4.0f);
}

// A weight raised to the power the saliences are weighted with.
float saliencePower(float weight) { return std::pow(weight, 3.003f); }

// 6000000 times the 0.666th root of a weighted grid value; +0 stays +0.
float weightedSalience(float value) {
    // The overall exponent is 0.333 / 2 = 0.1665. Applied to weight^3.003 * amplitude^2, it leaves
    // roughly the square root of the weight times the cube root of the amplitude, so loud sines
    // are strongly compressed.
    return value == 0.0f ? 0.0f : 6000000.0f * std::sqrt(std::pow(value, 0.333f));
}

// The real part of a / b. For a finite, non-zero b the runtime's complex division works in double
// and rounds once, which this spells out without the call; anything else is left to it.
float realOfQuotient(std::complex<float> a, std::complex<float> b) {
    const double c = b.real();
    const double d = b.imag();
    // Squares of floats neither overflow nor underflow in double, so for finite operands the
    // result fails to be finite when b is zero or the quotient exceeds the float range; the next
    // line hands those cases to the library division.
    const float real = float((double(a.real()) * c + double(a.imag()) * d) / (c * c + d * d));
    return std::isfinite(real) ? real : (a / b).real();
}

// Two frequencies (in bins) below kOrderlyLimit and more than kOrderlyGap apart keep their
// distances from any third one below it apart after rounding: floats below 2 × kOrderlyLimit lie
// within 2^-13 of their neighbours.
constexpr float kOrderlyLimit = 1024.0f;
constexpr float kOrderlyGap = 1.0f / 256.0f;

// Whether the sines' frequencies rise by more than `gap` from one to the next (or, for a gap of 0,
// never fall), all from 0 to below kOrderlyLimit. Then, for each sine but the last, whether the
// next sine is nearer to a frequency in that range turns from no to yes at most once as the
// frequency rises.
bool ascendsWithin(const std::vector<SineWave>& sines, float gap) {
    // Starting at -1 lets a first frequency of 0 pass either gap test. The range test below is
    // written as a negation so that a NaN frequency fails it too.
    float last = -1.0f;
    for (const SineWave& sine : sines) {
        const float frequency = sine.frequency;
        if (!(frequency >= 0.0f && frequency < kOrderlyLimit)) {
            return false;
        }
        if (gap > 0.0f ? !(frequency - last > gap) : frequency < last) {
            return false;
        }
        last = frequency;
    }
    return true;
}

// The middle one of three values: for 3, 1, 2 this is max(1, min(3, 2)) = 2. Taken over
// neighbouring frames, it removes a peak that lasts a single frame.
float median3(float a, float b, float c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// A NaN or out-of-range double never reaches an integer conversion.
int clampedInt(double value, double limit) {
    if (!(value == value)) {
        return 0;
    }
    return int(std::clamp(value, -limit, limit));
}

// A stereo block's channel sums: clamped to +-2^31, all zero when their total lies beyond.
void limitLoudBlock(float* sums, size_t count) {
    double total = 0.0;
    for (size_t i = 0; i < count; ++i) {
        total += sums[i];
        // Huge values whose signs cancel in the total would still overflow the saliences.
        sums[i] = std::clamp(sums[i], float(-kSampleLimit), float(kSampleLimit));
    }
    // Written so that a total that is not a number zeroes the block as well.
    if (!(total >= -kSampleLimit && total <= kSampleLimit)) {
        std::fill(sums, sums + count, 0.0f);
    }
}

// Averages the energy of blocks of 8 frames that start every 2 frames, counting blocks whose level
// exceeds the threshold, and returns decibels. If no block passes, the largest block mean stands
// in. A mean of 0 is reported as 0.0, so silence cannot be told from a true level of 0 dB by this
// value alone.
double gatedLoudness(const std::vector<double>& frames, double thresholdDb) {
    double largest = 0.0;
    double gatedSum = 0.0;
    int count = 0;
    for (size_t start = 0; start + 8 < frames.size(); start += 2) {
        double sum = 0.0;
        for (size_t i = start; i < start + 8; ++i) {
            sum += frames[i];
        }
        const double mean = sum * 0.125;
        largest = std::max(largest, mean);
        if (mean > 0.0 && 10.0 * std::log10(mean) > thresholdDb) {
            gatedSum += mean;
            ++count;
        }
    }
    const double mean = count > 0 ? gatedSum / count : largest;
    return mean > 0.0 ? 10.0 * std::log10(mean) : 0.0;
}

}  // namespace

void KeyAnalyzerImage::Create(int imageWidth, int imageHeight, int imageBitsPerPixel) {
    width = imageWidth;
    height = imageHeight;
    bitsPerPixel = imageBitsPerPixel;
    // Rows are padded to a multiple of 4 bytes: a width of 5 at 8 bits gives (5 + 3) / 4 * 4 = 8.
    // Pixel addresses must therefore use rowBytes, not width.
    rowBytes = (width * (bitsPerPixel / 8) + 3) / 4 * 4;
    // Clearing first makes the resize write zeros everywhere, so a reused image keeps nothing of
    // its former contents.
    pixels.clear();
    pixels.resize(size_t(rowBytes) * size_t(height), 0);
}

KeyFeatureExtractor::KeyFeatureExtractor(int sampleRate, bool computeLoudness)
    : m_sampleRate(sampleRate), m_computeLoudness(computeLoudness), m_tuningDetector(16) {
    HVX_ASSERT(sampleRate > 0);
    // The FFT size follows the sample rate so that a bin stays close to 11 Hz wide. 44100 Hz keeps
    // 4096, 22050 Hz takes one halving to 2048, 8000 Hz takes two to 1024, and 96000 Hz doubles
    // once to 8192. The size limits in both loops stop this for extreme rates.
    int size = 4096;
    double rate = sampleRate;
    if (rate < 30000.0) {
        for (;;) {
            const bool last = rate > 14999.0 || size <= 129;
            size /= 2;
            rate *= 2.0;
            if (last) {
                break;
            }
        }
    }
    while (rate > 60000.0 && size <= 16383) {
        size *= 2;
        rate /= 2.0;
    }
    m_fftSize = size;
    m_hopSize = size / 2;
    m_fftOrder = int(std::ceil(std::log(double(size)) / std::log(2.0)));
    const double binHz = m_sampleRate / size;
    m_binHz = float(m_sampleRate / size);
    // Analysis stops near 5512.5 Hz: at 44100 Hz a bin is 10.77 Hz, which gives 512 bins. The
    // other two bounds keep the range inside the half spectrum and hold the bin numbers below
    // kOrderlyLimit.
    m_usefulBins = std::min(size / 2 - 1, std::min(1023, int(std::floor(5512.5 / binHz + 0.5))));

    m_aWeightPerBin.resize(size_t(size));
    for (int i = 0; i < size; ++i) {
        m_aWeightPerBin[size_t(i)] = float(aWeighting(i * m_sampleRate / size));
    }
    for (size_t i = 0; i < m_aWeightQuarterTones.size(); ++i) {
        const float f = 440.0f * std::exp2(float(i) / 24.0f - 4.0f);
        m_aWeightQuarterTones[i] = aWeightingSingle(f);
    }
    // Each bin gets the width, in bins, of the critical band it lies in; FindSinusoids derives its
    // masking reach from this. Bands starting above 440 Hz count as narrower by a factor of 1.4,
    // and the last band runs on to the end of the table so that no bin is left without a width.
    m_bandWidthPerBin.assign(size_t(size), 0.0f);
    auto edgeBin = [&](double edge) { return std::clamp(int(edge / binHz + 0.5), 0, size); };
    for (size_t band = 0; band + 1 < kBarkEdges.size(); ++band) {
        const int first = edgeBin(kBarkEdges[band]);
        const int end = band + 2 == kBarkEdges.size() ? size : edgeBin(kBarkEdges[band + 1]);
        double width = (kBarkEdges[band + 1] - kBarkEdges[band]) / binHz;
        if (kBarkEdges[band] > 440.0) {
            width /= 1.4;
        }
        for (int bin = first; bin < end; ++bin) {
            m_bandWidthPerBin[size_t(bin)] = float(width);
        }
    }
    auto nearestBinWeight = [&](double pitch) {
        const double f = 440.0 * std::pow(2.0, pitch / 12.0 - 4.0);
        return m_aWeightPerBin[size_t(std::min(int(f / binHz + 0.5), size - 1))];
    };
    // Index i of the G tables stands for semitone i and of the H tables for the quarter tone above
    // it, i + 0.5. The untuned tables take the weight of the nearest FFT bin, the tuned ones the
    // exact frequency, where entry 2i is the semitone and 2i + 1 the half step. The last index
    // read is 177, so the quarter-tone table needs at least 178 entries.
    for (int i = 0; i < kGridSize; ++i) {
        m_weightsG[size_t(i)] = saliencePower(nearestBinWeight(i));
        m_weightsH[size_t(i)] = saliencePower(nearestBinWeight(i + 0.5));
        m_tunedWeightsG[size_t(i)] = saliencePower(m_aWeightQuarterTones[size_t(2 * i)]);
        m_tunedWeightsH[size_t(i)] = saliencePower(m_aWeightQuarterTones[size_t(2 * i + 1)]);
    }
    for (int j = 0; j < kPitches; ++j) {
        const float frequency = 440.0f * std::exp2(float(j) / 12.0f - 4.0f);
        m_pitchBins[size_t(j)] = frequency / m_binHz;
    }

    m_sampleBuffer.reserve(131072);
    // Each buffer holds one complex value, that is two floats, per FFT point. m_dualSpectra is
    // shared by two half spectra of size / 2 values each.
    m_fftBuffer = HVXAlignedFloatArray(2 * size_t(size));
    m_transform = HVXAlignedFloatArray(2 * size_t(size));
    m_dualSpectra = HVXAlignedFloatArray(2 * size_t(size));
    if (!m_fftBuffer || !m_transform || !m_dualSpectra) {
        throw std::bad_alloc();
    }
    // The address is kept rather than a copy, so the plan has to outlive this extractor.
    m_plan = &HVXFFTPlan::get(HVXFFTKind::ComplexForward, size, false);
    m_harmonicityPass.harmonicity = true;
    m_magnitudes.resize(size_t(m_usefulBins) + 1);
    m_peakCandidates.reserve(size_t(m_usefulBins) + 1);
    for (Pass* pass : {&m_featurePass, &m_harmonicityPass}) {
        pass->magnitudes.resize(size_t(m_usefulBins) + 1);
        pass->binOffsets.resize(size_t(m_usefulBins) + 1);
        pass->peakBins.reserve(1024);
        for (std::vector<SineWave>& frame : pass->frames) {
            frame.reserve(size_t(m_usefulBins));
        }
        pass->tracked.reserve(size_t(m_usefulBins));
    }
}

KeyFeatureExtractor::~KeyFeatureExtractor() = default;

void KeyFeatureExtractor::ReserveSamples(size_t samples) {
    // An upper bound on the frames of a whole stream with that many samples, since each frame
    // after the first needs one more hop. Reserving sets total capacity, so the count must cover
    // the entire stream, not just the next block.
    const size_t frames = samples / size_t(m_hopSize) + 1;
    m_frameFeatures.reserve(frames * kPitches);
    m_stableSineStarts.reserve(frames);
    m_stableSines.reserve(frames * kReservedSinesPerFrame);
    m_tuningDetector.ReserveFrames(frames);
    if (m_computeLoudness) {
        m_loudnessFrames.reserve(frames);
    }
}

double KeyFeatureExtractor::ConvertTimeToFrameIndex(double seconds) const {
    // At 44100 Hz, with an FFT size of 4096 and a hop of 2048, 1 s becomes (44100 - 2048) / 2048 -
    // 1 = 19.53. The result may be negative or lie past the last frame; FrameRange does the
    // clipping.
    return (seconds * m_sampleRate - double(m_fftSize / 2)) / m_hopSize - 1.0;
}

void KeyFeatureExtractor::AddAudio(const float* samples, int channels, int frames) {
    if (frames <= 0 || channels <= 0 || samples == nullptr) {
        return;
    }
    // The channels are summed, not averaged, and the missing division is kept here for the
    // loudness. The gain applies to every frame processed from now on, including samples still
    // buffered from earlier calls, so a stream should keep one channel count and one sample type.
    m_gain = 1.0 / channels;
    const size_t start = m_sampleBuffer.size();
    m_sampleBuffer.resize(start + size_t(frames));
    float* out = m_sampleBuffer.data() + start;
    const size_t stride = size_t(channels);
    if (channels == 2) {
        // The largest |sum| as bits: for numbers that are not NaN, the order of the magnitude
        // bits is the order of the magnitudes, and integers let the loop vectorise.
        uint32_t largestBits = 0;
        for (size_t i = 0; i < size_t(frames); ++i) {
            float sum = samples[2 * i] + samples[2 * i + 1];
            // A NaN becomes 0 here. Left in, it would spread through the FFT to every bin of the
            // frames that contain the sample.
            sum = sum == sum ? sum : 0.0f;
            largestBits = std::max(largestBits, std::bit_cast<uint32_t>(sum) & 0x7fffffffu);
            out[i] = sum;
        }
        const float largest = std::bit_cast<float>(largestBits);
        // Below this the block's total stays within +-2^31 however it is rounded, and no sum
        // needs clamping.
        if (!(double(largest) * frames <= kSampleLimit / 2)) {
            limitLoudBlock(out, size_t(frames));
        }
    } else {
        for (size_t i = 0; i < size_t(frames); ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < stride; ++c) {
                sum += samples[i * stride + c];
            }
            if (std::isnan(sum)) {
                sum = 0.0f;
            }
            out[i] = std::clamp(sum, float(-kSampleLimit), float(kSampleLimit));
        }
    }
    ProcessDual();
}

void KeyFeatureExtractor::AddAudio(const short* samples, int channels, int frames) {
    if (frames <= 0 || channels <= 0 || samples == nullptr) {
        return;
    }
    // Samples enter the buffer at integer scale and only the loudness is brought back to full
    // scale 1: for stereo the gain is 1 / 65536. The saliences keep the larger scale, which the
    // normalisation in StaticProcessFeatures cancels.
    m_gain = 1.0 / (channels * 32768.0);
    const size_t start = m_sampleBuffer.size();
    m_sampleBuffer.resize(start + size_t(frames));
    const size_t stride = size_t(channels);
    for (size_t i = 0; i < size_t(frames); ++i) {
        int sum = 0;
        for (size_t c = 0; c < stride; ++c) {
            sum += samples[i * stride + c];
        }
        m_sampleBuffer[start + i] = float(sum);
    }
    ProcessDual();
}

void KeyFeatureExtractor::ProcessDual() {
    // Two frames one hop apart are taken per round, so FFT size plus hop must be available: 6144
    // samples at size 4096, of which 4096 are then consumed. At most one complete frame can stay
    // behind, and it waits for more audio or for Process.
    while (int(m_sampleBuffer.size()) - m_readPosition >= m_fftSize + m_hopSize) {
        ProcessBlockDual(m_sampleBuffer.data() + m_readPosition,
                         m_sampleBuffer.data() + m_readPosition + m_hopSize);
        m_readPosition += 2 * m_hopSize;
    }
    Compact(32768);
}

void KeyFeatureExtractor::Process() {
    // Called from Finished to take the frame ProcessDual could not pair. Samples after the last
    // complete frame are not analysed.
    while (int(m_sampleBuffer.size()) - m_readPosition >= m_fftSize) {
        ProcessBlock(m_sampleBuffer.data() + m_readPosition);
        m_readPosition += m_hopSize;
    }
    Compact(16384);
}

void KeyFeatureExtractor::Compact(int threshold) {
    // Dropping consumed samples moves the rest of the buffer, so it waits until enough have piled
    // up. The count is rounded down to a multiple of 16, which leaves the read position's
    // remainder unchanged: at 40005, 40000 samples go and the position becomes 5.
    if (m_readPosition > threshold) {
        const int drop = m_readPosition & ~15;
        m_sampleBuffer.erase(m_sampleBuffer.begin(), m_sampleBuffer.begin() + drop);
        m_readPosition -= drop;
    }
}

void KeyFeatureExtractor::ProcessBlock(const float* frame) {
    float* buffer = m_fftBuffer.get();
    for (int i = 0; i < m_fftSize; ++i) {
        buffer[2 * i] = frame[i];
        buffer[2 * i + 1] = 0.0f;
    }
    m_plan->executeComplex(buffer, m_transform.get());
    const int count = std::min(m_fftSize / 2, m_usefulBins + 1);
    ProcessFFT(reinterpret_cast<const std::complex<float>*>(m_transform.get()), count);
}

// Transforms two real frames with one complex FFT, the first as the real and the second as the
// imaginary part, and separates them by symmetry. With spectra A and B of the frames, z[k] = A +
// iB and the mirrored conjugate is A - iB, so the sum is 2A and the negated difference is -2iB.
// The factor -i changes neither magnitudes nor quotients of neighbouring bins, which is all that
// later steps use.
void KeyFeatureExtractor::ProcessBlockDual(const float* first, const float* second) {
    float* buffer = m_fftBuffer.get();
    for (int i = 0; i < m_fftSize; ++i) {
        buffer[2 * i] = first[i];
        buffer[2 * i + 1] = second[i];
    }
    m_plan->executeComplex(buffer, m_transform.get());
    const auto* z = reinterpret_cast<const std::complex<float>*>(m_transform.get());
    auto* r = reinterpret_cast<std::complex<float>*>(m_dualSpectra.get());
    auto* s = r + m_fftSize / 2;
    const int count = std::min(m_fftSize / 2, m_usefulBins + 1);
    // The loudness sums the whole half spectrum, whereas the sinusoid search needs just the useful
    // bins, so the separation goes further when loudness is wanted.
    const int separated = m_computeLoudness ? m_fftSize / 2 : count;
    r[0] = {2.0f * z[0].real(), 0.0f};
    s[0] = {0.0f, -2.0f * z[0].imag()};
    for (int k = 1; k < separated; ++k) {
        const std::complex<float> mirror = std::conj(z[m_fftSize - k]);
        r[k] = z[k] + mirror;
        s[k] = -(z[k] - mirror);
    }
    // The earlier frame has to go first: tracking, the tuning detector and the stored rows all
    // rely on frames arriving in time order.
    ProcessFFT(r, count);
    ProcessFFT(s, count);
}

void KeyFeatureExtractor::ProcessFFT(const std::complex<float>* spectrum, int count) {
    const int bins = std::min(count - 1, m_usefulBins);
    // Both passes start from these magnitudes and the candidates found in them, so these two steps
    // come before either call of FindSinusoids.
    for (int k = 0; k < bins; ++k) {
        m_magnitudes[size_t(k)] = HVXComplexMagnitude(spectrum[k]);
    }
    FindPeakCandidates(bins);
    ProcessFFT_Harmonicity(spectrum, count);
    if (m_computeLoudness) {
        ProcessFFT_Loudness(spectrum);
    }
    FindSinusoids(m_featurePass, spectrum, count);
    std::array<float, kPitches> saliences;
    CalculateSalience(m_featurePass.tracked.data(), m_featurePass.tracked.size(), 0.0f,
                      m_weightsG.data(), m_weightsH.data(), saliences.data());
    if (m_featureSums.empty()) {
        m_featureSums.assign(kPitches, 0.0);
    }
    // A row is stored for every frame, even when tracking has found nothing yet and it is all
    // zeros. That keeps the row number equal to the frame number.
    m_frameFeatures.insert(m_frameFeatures.end(), saliences.begin(), saliences.end());
    for (int k = 0; k < kPitches; ++k) {
        // Sums powers of the saliences; Finished takes the matching root. The exponent in both
        // places must be the same.
        m_featureSums[size_t(k)] += double(std::pow(saliences[size_t(k)], float(kFeatureExponent)));
    }
    UpdateBitmap(saliences.data());
}

void KeyFeatureExtractor::ProcessFFT_Harmonicity(const std::complex<float>* spectrum, int count) {
    FindSinusoids(m_harmonicityPass, spectrum, count);
    const std::vector<SineWave>& tracked = m_harmonicityPass.tracked;
    m_tuningDetector.AddPitches(tracked, m_binHz);
    // The start is recorded before the sines are appended, so the sines of frame u run from its
    // start to the start of frame u + 1, or to the end of the list for the last frame. A frame
    // without sines gives two equal starts.
    m_stableSineStarts.push_back(m_stableSines.size());
    m_stableSines.insert(m_stableSines.end(), tracked.begin(), tracked.end());
}

void KeyFeatureExtractor::ProcessFFT_Loudness(const std::complex<float>* spectrum) {
    double energy = 0.0;
    for (int k = 0; k < m_fftSize / 2; ++k) {
        const double weight = m_aWeightPerBin[size_t(k)];
        energy += double(std::norm(spectrum[k])) * weight * weight;
    }
    // Both the gain and the FFT scale are amplitude factors, so they are squared to apply to
    // energy.
    const double scale = m_gain / (m_fftSize / 2);
    m_loudnessFrames.push_back(scale * scale * energy);
}

void KeyFeatureExtractor::FindPeakCandidates(int bins) {
    const float* mag = m_magnitudes.data();
    // Bins 1 to bins - 2 that rise above the left neighbour or match it and stand above the right
    // one, both neighbours above 0; gathered without a branch per bin.
    m_peakCandidates.resize(size_t(std::max(bins, 0)));
    int found = 0;
    // The upper bound leaves room for FindSinusoids, which reads the spectrum up to two bins above
    // a candidate: with 512 bins the last candidate is 510 and the last value read is 512. On a
    // plateau the right-hand bin is chosen: in 1, 2, 2, 1 it is the second 2.
    for (int i = 1; i + 2 <= bins; ++i) {
        const float left = mag[i - 1];
        const float centre = mag[i];
        const float right = mag[i + 1];
        // Each index is written, but the slot is kept only if the count then moves on; otherwise
        // the next bin overwrites it. This is why the vector is sized for all bins first and cut
        // afterwards.
        m_peakCandidates[size_t(found)] = i;
        found += int(left <= centre && right < centre && left > 0.0f && right > 0.0f);
    }
    m_peakCandidates.resize(size_t(found));
}

void KeyFeatureExtractor::FindSinusoids(Pass& pass, const std::complex<float>* x, int count) {
    const int n = std::min(count - 1, m_usefulBins);
    float* mag = pass.magnitudes.data();
    // The pass works on its own copy because accepted peaks are overwritten with corrected
    // amplitudes, which the other pass must not see.
    std::copy_n(m_magnitudes.data(), n, mag);
    pass.peakBins.clear();
    const float a = m_frequencyCorrection[0];
    const float b = m_frequencyCorrection[1];
    // For positive a and negative b, a * c + b * c^3 returns to zero at sqrt(-a / b) and changes
    // sign beyond it. Holding the neighbours' values within this limit avoids that far branch.
    const float limit = b < 0.0f ? std::sqrt(-a / b) : 1e9f;
    auto polynomial = [a, b](float c) { return a * c + b * c * c * c; };
    const float tolerance = pass.harmonicity ? 0.6f : 0.4f;
    // A bin is a candidate by the magnitudes as computed: the bin after an accepted peak, whose
    // magnitude it changes, is below it and never one.
    for (int i : m_peakCandidates) {
        const float left = mag[i - 1];
        const float centre = mag[i];
        const float right = mag[i + 1];
        // The difference of the two neighbours divided by the peak's own bin measures how far the
        // sine lies from the bin centre; the polynomial turns it into the offset d in bins. A
        // factor common to all three bins cancels out.
        const float c = 0.45f * realOfQuotient(x[i - 1] - x[i + 1], x[i]);
        if (!pass.harmonicity && !(std::fabs(c) < 0.7f)) {
            continue;
        }
        const float d = polynomial(c);
        const float g = 4.0f * m_amplitudeCorrection[0] * c + m_amplitudeCorrection[1] * c * c * c;
        // The divisor is at most 1, so the amplitude is raised, and more so the farther the sine
        // lies from the bin centre.
        const float amp = centre / std::exp2(-g * g);
        float cl = 0.0f;
        if (i > 1) {
            cl = 0.45f * realOfQuotient(x[i - 2] - x[i], x[i - 1]);
        } else if (pass.harmonicity) {
            cl = d + 1.0f;
        }
        float cr = 0.45f * realOfQuotient(x[i] - x[i + 2], x[i + 1]);
        cl = std::clamp(cl, -limit, limit);
        cr = std::clamp(cr, -limit, limit);
        // One agreeing neighbour is enough. The tolerance grows as the neighbour weakens against
        // the peak: in the feature pass, a neighbour at a fifth of the amplitude allows 0.4 * 5 =
        // 2 bins. The floor of 0.001 caps this growth at a factor of 1000. Comparisons with NaN
        // are false, so such a peak is rejected.
        const bool accepted =
            std::fabs(polynomial(cl) + 1.0f - d) < tolerance * amp / std::max(0.001f * amp, left) ||
            std::fabs(polynomial(cr) - 1.0f - d) < tolerance * amp / std::max(0.001f * amp, right);
        if (!accepted) {
            continue;
        }
        mag[i] = amp;
        pass.binOffsets[size_t(i)] = d;
        pass.peakBins.push_back(i);
    }

    // The newest of the last three frames.
    if (pass.filledFrames < 3) {
        ++pass.filledFrames;
    } else {
        // The oldest list moves to the back, where it is cleared and refilled, so its memory is
        // used again.
        std::rotate(pass.frames.begin(), pass.frames.begin() + 1, pass.frames.end());
    }
    std::vector<SineWave>& newest = pass.frames[size_t(pass.filledFrames - 1)];
    newest.clear();
    for (int bin : pass.peakBins) {
        const float amp = mag[bin];
        // Within this many bins on either side, any magnitude above 0.96 of the peak's removes the
        // peak. At 44100 Hz the 400 to 510 Hz band is 10.2 bins wide, giving int(10.2 * 0.4 - 1) =
        // 3. Two peaks of equal height within reach remove each other, and a band narrower than 5
        // bins yields no peaks at all.
        const int reach = int(m_bandWidthPerBin[size_t(bin)] * 0.4f - 1.0f);
        if (reach <= 0) {
            continue;
        }
        bool dominated = false;
        const int end = std::min(n, bin + reach + 1);
        for (int j = std::max(0, bin - reach); j < end && !dominated; ++j) {
            dominated = j != bin && mag[j] > 0.96f * amp;
        }
        const float frequency = float(bin) + pass.binOffsets[size_t(bin)];
        if (!dominated && frequency >= 1.0f) {
            newest.push_back({frequency, amp});
        }
    }

    pass.tracked.clear();
    // Tracking needs a frame on either side, so the first two frames yield nothing and each later
    // call reports the sines of the frame before the newest one.
    if (pass.filledFrames < 3) {
        return;
    }
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const std::vector<SineWave>& previous = pass.frames[0];
    const std::vector<SineWave>& middle = pass.frames[1];
    // The first sine from `index` on that is no farther from the frequency than the next one.
    auto nearest = [](const std::vector<SineWave>& frame, float frequency, size_t index) {
        while (index + 1 < frame.size() && std::fabs(frame[index + 1].frequency - frequency) <
                                               std::fabs(frame[index].frequency - frequency)) {
            ++index;
        }
        return index;
    };
    // Searching from the start, as the tracking is defined, finds what searching on from the last
    // answer finds when the middle sines ascend and the frames' sines are orderly.
    const bool resumable = ascendsWithin(middle, 0.0f) && ascendsWithin(previous, kOrderlyGap) &&
                           ascendsWithin(newest, kOrderlyGap);
    size_t fromBefore = 0;
    size_t fromAfter = 0;
    for (const SineWave& sine : middle) {
        const float pitch = pitchIndex(sine.frequency, m_binHz);
        const SineWave* before = nullptr;
        const SineWave* after = nullptr;
        float dp = kInfinity;
        float dn = kInfinity;
        if (!previous.empty()) {
            const size_t index = nearest(previous, sine.frequency, fromBefore);
            fromBefore = resumable ? index : 0;
            before = &previous[index];
            dp = std::fabs(pitchIndex(before->frequency, m_binHz) - pitch);
        }
        if (!newest.empty()) {
            const size_t index = nearest(newest, sine.frequency, fromAfter);
            fromAfter = resumable ? index : 0;
            after = &newest[index];
            dn = std::fabs(pitchIndex(after->frequency, m_binHz) - pitch);
        }
        // An empty neighbouring frame leaves its distance at infinity. A sine survives if at least
        // one side has a partner less than 4 semitones away; the negated form also drops it when
        // its own pitch is NaN.
        if (!(std::min(dp, dn) < 4.0f)) {
            continue;
        }
        SineWave kept = sine;
        // Distances below 0.4 prove that both pointers are set. A steady sine is smoothed over the
        // three frames: amplitudes 1, 4, 1 become 0.4 * 4 + 0.3 * 2 = 2.2. With one close partner
        // the middle values stay as they are.
        if (dp < 0.4f && dn < 0.4f) {
            kept.frequency = 0.4f * sine.frequency + 0.3f * (before->frequency + after->frequency);
            kept.amplitude = 0.4f * sine.amplitude + 0.3f * (before->amplitude + after->amplitude);
        }
        pass.tracked.push_back(kept);
    }
}

// Spreads the sines over two interleaved semitone grids, g centred on the semitones and h halfway
// between them, then keeps a semitone if it stands out from its surroundings. The offset, in
// semitones, is subtracted from each pitch first, which moves a detuned recording back onto the
// grid.
void KeyFeatureExtractor::CalculateSalience(const SineWave* sinusoids, size_t count, float offset,
                                            const float* weightsG, const float* weightsH,
                                            float* out) const {
    std::array<float, kGridSize> g{};
    std::array<float, kGridSize> h{};
    for (size_t s = 0; s < count; ++s) {
        const float p = pitchIndex(sinusoids[s].frequency, m_binHz) - offset;
        if (!std::isfinite(p)) {
            continue;
        }
        const float power = sinusoids[s].amplitude * sinusoids[s].amplitude;
        const int k = int(double(p) + 0.5);
        if (k >= 0 && k <= kPitches) {
            // The bump reaches 0.4 semitones to either side. A pitch of 40.2 puts 0.5 of its power
            // into g[40] and, being 0.3 below 40.5, about 0.15 into h[40]. The conversion above
            // truncates towards zero, so a pitch of -1 also lands in cell 0, but there the bump is
            // 0.
            const float v = bump((p - float(k)) / 0.8f + 0.5f);
            // The strongest sine in a cell counts, so several weak ones do not add up to a strong
            // pitch.
            g[size_t(k)] = std::max(g[size_t(k)], v * power);
        }
        const float between = p - 0.5f;
        const int k2 = int(double(between) + 0.5);
        if (k2 >= 0 && k2 <= kPitches) {
            const float v = bump((between - float(k2)) / 0.8f + 0.5f);
            h[size_t(k2)] = std::max(h[size_t(k2)], v * power);
        }
    }
    for (size_t i = 0; i < size_t(kGridSize); ++i) {
        if (m_weighting) {
            g[i] = weightedSalience(weightsG[i] * g[i]);
            h[i] = weightedSalience(weightsH[i] * h[i]);
        } else {
            g[i] *= 6000000.0f;
            h[i] *= 6000000.0f;
        }
    }
    // The comparison below reaches 1.5 semitones down to h[j - 2], which does not exist for the
    // two lowest pitches, so they are fixed at 0.
    out[0] = 0.0f;
    out[1] = 0.0f;
    for (size_t j = 2; j < size_t(kPitches); ++j) {
        const float neighbours = h[j - 2] + g[j - 1] + h[j - 1] + h[j] + g[j + 1] + h[j + 1];
        // A pitch must reach 0.4 of the sum of the six half-step cells around it: with a sum of
        // 10, a value of 3 is cleared and 5 is kept unchanged. An all-zero grid passes and gives
        // 0.
        float value = g[j] < 0.4f * neighbours ? 0.0f : g[j];
        if (m_weighting) {
            value /= m_pitchBins[j];
        }
        out[j] = value;
    }
}

std::vector<SineWave> KeyFeatureExtractor::GetStableSines(size_t frame) const {
    if (frame >= m_stableSineStarts.size()) {
        return {};
    }
    const size_t end = frame + 1 < m_stableSineStarts.size() ? m_stableSineStarts[frame + 1]
                                                             : m_stableSines.size();
    return std::vector<SineWave>(m_stableSines.begin() + ptrdiff_t(m_stableSineStarts[frame]),
                                 m_stableSines.begin() + ptrdiff_t(end));
}

void KeyFeatureExtractor::Finished() {
    if (m_finished) {
        return;
    }
    Process();
    // The detector is finished after Process has delivered the last frame and before its curve is
    // read. The loop below needs a curve entry for every stored frame.
    m_tuningDetector.Finish();
    m_loudness = CalculateFinalLoudness();
    const std::vector<double>& curve = m_tuningDetector.GetCurve();
    const size_t frames = m_stableSineStarts.size();
    m_tunedFrameFeatures.resize(frames * kPitches);
    for (size_t u = 0; u < frames; ++u) {
        const double deviation = curve[u];
        // Just the distance to the nearest semitone is removed, from -0.5 up to but not including
        // 0.5: a deviation of 1.3 gives 0.3, and 0.7 gives -0.3. Whole semitones are left in
        // place.
        const double offset = deviation - std::floor(deviation + 0.5);
        const size_t first = m_stableSineStarts[u];
        const size_t end = u + 1 < frames ? m_stableSineStarts[u + 1] : m_stableSines.size();
        CalculateSalience(m_stableSines.data() + first, end - first, float(offset),
                          m_tunedWeightsG.data(), m_tunedWeightsH.data(),
                          m_tunedFrameFeatures.data() + u * kPitches);
    }
    m_finished = true;
    m_rawFeatures.clear();
    for (double sum : m_featureSums) {
        m_rawFeatures.push_back(std::pow(sum, 1.0 / kFeatureExponent));
    }
    ProcessFeatures(m_rawFeatures, m_features);
}

bool KeyFeatureExtractor::GetResults(Features& out) {
    Finished();
    // The caller may pass a structure whose feature vector is the member itself; then there is
    // nothing to copy.
    if (&out.features != &m_features) {
        out.features = m_features;
        out.rawFeatures = m_rawFeatures;
    }
    out.pitch = m_pitch;
    return !out.features.empty();
}

void KeyFeatureExtractor::StaticProcessFeatures(const std::vector<double>& in,
                                                std::vector<double>& out) {
    // The output is cleared before the input is read, so the two must be different vectors. An
    // input without exactly 88 values, such as an empty one, leaves the output empty.
    out.clear();
    if (in.size() != size_t(kPitches)) {
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < kPitches; ++i) {
        // The factor rises by 0.55 powers of two per octave (12 * 0.0458333), lifting high pitches
        // before the exponent of 0.62 evens out strong and weak ones.
        double v = std::pow(std::pow(2.0, i * 0.04583333333333334) * in[size_t(i)], 0.62);
        if (i < 5 || i == 87) {
            v = 0.0;
        }
        if (i == 5 || i == 6) {
            v *= 0.5;
        }
        out.push_back(v);
        sum += v;
    }
    // With nothing to go on, every pitch gets the same share, 0.9 / 88 or about 0.0102, including
    // those that were zeroed above.
    if (sum == 0.0) {
        std::fill(out.begin(), out.end(), 1.0);
        sum = double(kPitches);
    }
    const double scale = sum > 0.0 ? 0.9 / sum : 0.0;
    for (double& v : out) {
        v *= scale;
    }
}

double KeyFeatureExtractor::CalculateFinalLoudness() const {
    if (m_loudnessFrames.empty()) {
        return 0.0;
    }
    std::vector<double> frames = m_loudnessFrames;
    if (frames.size() < 8) {
        frames.resize(8, 0.0);
    }
    // The first pass ignores blocks at or below -70 dB. The second raises the gate to 10 dB under
    // the first result, so -20 dB leads to a gate of -30 dB and quiet passages no longer pull the
    // average down.
    const double first = gatedLoudness(frames, -70.0);
    return gatedLoudness(frames, std::max(first - 10.0, -70.0));
}

double KeyFeatureExtractor::Range::weight(size_t frame) const {
    const double index = double(frame);
    const double i0 = std::floor(first);
    const double i1 = std::floor(last);
    double w = 1.0;
    if (index == i0) {
        w = 1.0 - (first - i0);
    }
    if (index == i1) {
        w = last - i1;
    }
    return w / span;
}

bool KeyFeatureExtractor::FrameRange(double startTime, double endTime, size_t frames,
                                     Range& range) const {
    if (!std::isfinite(startTime) || !std::isfinite(endTime) || endTime < startTime) {
        return false;
    }
    double first = ConvertTimeToFrameIndex(startTime);
    double last = ConvertTimeToFrameIndex(endTime);
    double span = last - first;
    // Shorter ranges are widened to one frame around their middle, so the division by the span
    // stays well defined: 10.2 to 10.4 becomes 9.8 to 10.8, which weighs frame 9 with 0.2 and
    // frame 10 with 0.8.
    if (span < 1.0) {
        const double centre = (first + last) / 2.0 - 0.5;
        first = centre;
        last = centre + 1.0;
        span = last - first;
    }
    const double i0 = std::floor(first);
    const double i1 = std::floor(last);
    if (i0 > i1) {
        return false;
    }
    const double begin = std::max(0.0, i0);
    const double end = std::min(double(frames), i1 + 1.0);
    // A range wholly before the first frame or after the last ends here. Past this point both
    // bounds lie between 0 and the frame count, so they convert to unsigned indices without
    // trouble.
    if (!(begin < end)) {
        return false;
    }
    range = {first, last, span, size_t(begin), size_t(end)};
    return true;
}

bool KeyFeatureExtractor::GetRealtimeResultsForTimeRange(Features& out, double startTime,
                                                         double endTime, bool harmonicityMode) {
    HVX_ASSERT(!harmonicityMode);
    // The outputs are set before the range is checked, so a call that returns false still leaves
    // 88 zeros and the standard pitch.
    out.features.assign(kPitches, 0.0);
    out.rawFeatures.assign(kPitches, 0.0);
    out.pitch = 440.0;
    Range range;
    if (!FrameRange(startTime, endTime, GetNumberOfFrames(), range)) {
        return false;
    }
    for (size_t j = range.begin; j < range.end; ++j) {
        const double weight = range.weight(j);
        const float* values = GetFrameFeatures(j);
        for (size_t k = 0; k < size_t(kPitches); ++k) {
            out.rawFeatures[k] += values[k] * weight;
        }
    }
    ProcessFeatures(out.rawFeatures, out.features);
    return !out.features.empty();
}

bool KeyFeatureExtractor::GetResultsForTimeRangeHarmonicity(Features& out, double startTime,
                                                            double endTime) {
    Finished();
    out.rawFeatures.resize(kPitches, 0.0);
    out.features.resize(kPitches, 0.0);
    const size_t frames = m_tunedFrameFeatures.size() / kPitches;
    Range range;
    if (!FrameRange(startTime, endTime, frames, range)) {
        return false;
    }
    const float* tuned = m_tunedFrameFeatures.data();
    for (size_t j = range.begin; j < range.end; ++j) {
        const double weight = range.weight(j);
        for (size_t k = 0; k < size_t(kPitches); ++k) {
            // Outside the stream the neighbour counts as 0. As saliences are not negative, the
            // first and last frames then yield the smaller of their own value and their one
            // neighbour's. Inside, a lone spike such as 1, 9, 2 gives 2.
            const float before = j > 0 ? tuned[(j - 1) * kPitches + k] : 0.0f;
            const float after = j + 1 < frames ? tuned[(j + 1) * kPitches + k] : 0.0f;
            out.rawFeatures[k] += median3(before, tuned[j * kPitches + k], after) * weight;
        }
    }
    ProcessFeatures(out.rawFeatures, out.features);
    return !out.features.empty();
}

bool KeyFeatureExtractor::GetResultsForTimeRange(Features& out, double startTime, double endTime,
                                                 bool harmonicityMode) {
    if (harmonicityMode) {
        return GetResultsForTimeRangeHarmonicity(out, startTime, endTime);
    }
    Finished();
    return GetRealtimeResultsForTimeRange(out, startTime, endTime, false);
}

double KeyFeatureExtractor::GetRealtimeBufferEnd() {
    const size_t frames = GetNumberOfFrames();
    if (frames <= 1) {
        return 0.0;
    }
    // The inverse of ConvertTimeToFrameIndex for the newest frame: the time returned maps back to
    // index frames - 1. Ten frames at 44100 Hz give (2048 + 20480) / 44100 = 0.51 s.
    return (double(m_fftSize / 2) + double(m_hopSize) * double(frames)) / m_sampleRate;
}

void KeyFeatureExtractor::GetRealtimeImage(KeyAnalyzerImage& image, double startTime,
                                           double endTime, int, bool, bool) {
    const int end = clampedInt((m_sampleRate * endTime - m_fftSize / 2) / m_hopSize - 1.0,
                               double(std::numeric_limits<int>::max() / 2));
    const int width = std::max(
        1, clampedInt(((endTime - startTime) * m_sampleRate - m_fftSize / 2) / m_hopSize - 1.0,
                      kMaximumImageWidth));
    image.Create(width, kPitches, 8);
    // The columns are aligned to the end of the range, so the start may be negative when less has
    // been recorded than the image is wide. Columns without a frame keep the zeros from Create.
    const long long start = (long long)end - width;
    const long long first = std::max(0LL, start);
    const long long last = std::min<long long>(end, (long long)GetNumberOfFrames());
    float largest = 0.0f;
    for (long long j = first; j < last; ++j) {
        const float* values = GetFrameFeatures(size_t(j));
        largest = std::max(largest, *std::max_element(values, values + kPitches));
    }
    // Without a positive value the image stays blank; this also keeps the scaling below from
    // dividing by zero.
    if (!(largest > 0.0f)) {
        return;
    }
    for (long long j = first; j < last; ++j) {
        const float* values = GetFrameFeatures(size_t(j));
        for (int k = 0; k < kPitches; ++k) {
            // Row 0 is the top of the image, so the highest pitch, 87, goes there and pitch 0 to
            // the bottom row. The largest value shown becomes 255, so brightness is relative to
            // the visible range and can change from one call to the next.
            const size_t row = size_t(kPitches - 1 - k);
            image.pixels[row * size_t(image.rowBytes) + size_t(j - start)] =
                uint8_t(int(values[k] * 255.0f / largest));
        }
    }
}
