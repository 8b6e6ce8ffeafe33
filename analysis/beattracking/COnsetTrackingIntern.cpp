/*
 * Finds onsets by measuring overlapping frames and then picking peaks in the measurements. Measure
 * mixes the channels to mono, and MeasureFrame stores for each hop its loudest sample and one
 * spectral-rise distance per band. MarkFrame smooths those distances, lets Peakpicking judge a
 * value about half a window old, and adds marks. The two stages meet only in m_measured, so
 * MeasureAhead can run the first early while Process later runs the second in the same order.
 * FinishProcessing pushes the last frames through with silence and, in mode 0, merges nearby
 * marks.
 */
#include "COnsetTrackingIntern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "CTactusResult.h"
#include "analysis/InstructionSet.h"

namespace {

constexpr float kThresholdFactor = 1.28f;
constexpr float kRelativeLevel = 0.8f;
constexpr float kStrongHeightFactor = 0.7f;
constexpr float kEnergyRatioLimit = 4.0f;
constexpr float kDcLimit = 1e-9f;
constexpr int kDefaultNormalisationMs = 6000;
constexpr float kOctaveLimit = 12000.0f;
constexpr float kStrengthExponent = 3.0f;

float squaredSine(double x) {
    const double s = std::sin(x);
    return static_cast<float>(s * s);
}

// A bin's rise above the louder of its neighbours two frames back, when both later frames exceed
// it; 0 otherwise. Adding a 0 leaves a sum as it was, so skipping and adding agree.
inline float GotoTerm(float previous, float current, float old) {
    // With previous 3, current 5 and old 2 the lower one exceeds old, and the term is 5 - 2 = 3.
    // With previous 1 it is 0.
    const float low = previous < current ? previous : current;
    const float high = previous < current ? current : previous;
    // Chosen by masking bits, which needs no branch: the loop over bins vectorises.
    const uint32_t keep = low > old ? ~uint32_t{0} : uint32_t{0};
    return std::bit_cast<float>(std::bit_cast<uint32_t>(high - old) & keep);
}

#if defined(__x86_64__)
// sum + terms[0] + terms[1] + ... in float, one by one. Every term is +0 or more and so is the
// sum, and adding +0 to it changes nothing: the nonzero terms are first gathered into `scratch`
// (room for n + 16 floats), so only they wait on each other. They are packed in a register and
// stored whole: a compressing store to memory is microcoded and far slower on some processors.
[[gnu::target("avx512f")]] float AddNonzeroTermsInOrder(float sum, const float* terms, int n,
                                                        float* scratch) {
    int kept = 0;
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512 block = _mm512_loadu_ps(terms + k);
        // The unordered comparison counts NaN as nonzero, so a NaN reaches the sum just as it
        // would in the plain loop.
        const __mmask16 nonzero = _mm512_cmp_ps_mask(block, _mm512_setzero_ps(), _CMP_NEQ_UQ);
        // Writes 16 floats each time; those past the kept ones are zeros that the next store
        // overwrites.
        _mm512_storeu_ps(scratch + kept, _mm512_maskz_compress_ps(nonzero, block));
        kept += __builtin_popcount(nonzero);
    }
    for (int i = 0; i < kept; ++i) sum += scratch[i];
    for (; k < n; ++k) sum += terms[k];
    return sum;
}
#endif

float AddTermsInOrder(float sum, const float* terms, int n, float* scratch) {
#if defined(__x86_64__)
    if (CurrentInstructionSet() == InstructionSet::Avx512) {
        return AddNonzeroTermsInOrder(sum, terms, n, scratch);
    }
#endif
    for (int k = 0; k < n; ++k) sum += terms[k];
    return sum;
}

// The largest |x[i]| of n samples, NaN never counting, and the first i where it occurs; `place`
// stays as it was when nothing exceeds 0. Four lanes find the largest, one pass its place.
float LargestMagnitude(const float* x, int n, int& place) {
    typedef float Floats __attribute__((vector_size(16)));
    typedef int32_t Words __attribute__((vector_size(16)));
    constexpr int kLanes = sizeof(Floats) / sizeof(float);
    const auto magnitude = [](Floats v) {
        return reinterpret_cast<Floats>(reinterpret_cast<Words>(v) & 0x7fffffff);
    };
    Floats lanes{};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats v;
        std::memcpy(&v, x + i, sizeof v);
        v = magnitude(v);
        // A comparison with NaN is false and keeps the lane, so the operands must stay in this
        // order.
        lanes = v > lanes ? v : lanes;
    }
    float largest = 0.0f;
    for (int l = 0; l < kLanes; ++l) largest = lanes[l] > largest ? lanes[l] : largest;
    for (; i < n; ++i) largest = std::fabs(x[i]) > largest ? std::fabs(x[i]) : largest;
    if (largest > 0.0f) {
        // The scan needs no bound, because largest is the magnitude of one of the samples.
        place = 0;
        while (std::fabs(x[place]) != largest) ++place;
    }
    return largest;
}

}  // namespace

int COnsetTrackingIntern::CreateInstance(COnsetTracking*& tracker, int sampleRate, int channels,
                                         int mode, int bandCount, const int* bandEdgesHz,
                                         int normalisationMs) {
    tracker = nullptr;
    if (sampleRate <= 11024) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    // More than one band needs bandCount - 1 inner edges from the caller; with 0 or 1 the array is
    // not read.
    if (bandCount < 0 || bandCount > kMaxBands || (bandCount > 1 && !bandEdgesHz) ||
        normalisationMs < 0)
        return kTactusInvalidArgument;
    auto* made = new (std::nothrow)
        COnsetTrackingIntern(sampleRate, channels, mode, bandCount, bandEdgesHz, normalisationMs);
    if (!made) return kTactusAllocationFailed;
    // The constructor cannot return a code, so transforms, filters or marks it failed to get show
    // up here.
    if (!made->IsValid()) {
        delete made;
        return kTactusAllocationFailed;
    }
    tracker = made;
    return kTactusNoError;
}

int COnsetTrackingIntern::DestroyInstance(COnsetTracking*& tracker) {
    if (!tracker) return kTactusInvalidArgument;
    delete tracker;
    tracker = nullptr;
    return kTactusNoError;
}

COnsetTrackingIntern::COnsetTrackingIntern(int sampleRate, int channels, int mode, int bandCount,
                                           const int* bandEdgesHz, int normalisationMs)
    : m_sampleRate(sampleRate), m_channels(channels), m_mode(mode), m_bandCount(bandCount) {
    // At 44100 Hz the frame is 2048 and the hop 256, which gives m_binWidth 21, m_smoothWindow 67,
    // m_halfWindow 33, m_taps 16, m_refractoryLength 20, m_mergeDistance 2205, m_energyWindow 8
    // and m_historyLength 41. The conversions to int cut fractions off.
    const float rate = static_cast<float>(sampleRate);
    if (sampleRate < 12000) {
        m_frameSize = 512, m_hop = 64;
    } else if (sampleRate < 24000) {
        m_frameSize = 1024, m_hop = 128;
    } else if (sampleRate <= 48000) {
        m_frameSize = 2048, m_hop = 256;
    } else {
        m_frameSize = 4096, m_hop = 512;
    }
    const float hop = static_cast<float>(m_hop);
    m_bins = m_frameSize / 2;
    m_binWidth = static_cast<int>(rate / static_cast<float>(m_frameSize));
    m_smoothWindow = static_cast<int>(rate * 384.0f / (hop * 1000.0f) + 1.0f);
    m_halfWindow = m_smoothWindow / 2;
    m_taps = std::max(1, static_cast<int>(rate * 96.0f / (hop * 1000.0f)));
    m_refractoryLength = static_cast<int>(rate * 120.0f / (hop * 1000.0f));
    m_mergeDistance = static_cast<int>(rate * 50.0f / 1000.0f);
    m_energyWindow = m_mergeDistance / m_hop;
    // This length lines the histories up with the smoothing window: at 44100 Hz entries 0 to 7 are
    // 40 to 33 frames old, and smoothing[33], the value under test, is 33 frames old.
    m_historyLength = m_energyWindow + m_halfWindow;
    const int periodMs = normalisationMs == 0 ? kDefaultNormalisationMs : normalisationMs;
    m_normalisationSamples = static_cast<int>(static_cast<float>(periodMs) * rate / 1000.0f);
    m_framesPerPeriod = std::max(1, m_normalisationSamples / m_hop);
    m_lowestSplit = 250 / m_binWidth;

    m_firCoefficients.resize(m_taps);
    for (int i = 0; i < m_taps; ++i)
        m_firCoefficients[i] = squaredSine(M_PI * (i + 1) / (m_taps + 1));
    // The factor is 1 over the first half and then falls along a squared sine. With a length of 20
    // the last one is about 0.02, so a much weaker peak may follow there.
    m_refractoryFactors.assign(m_refractoryLength, 1.0f);
    for (int i = m_refractoryLength / 2; i < m_refractoryLength; ++i)
        m_refractoryFactors[i] = squaredSine(M_PI * (i + 1) / (m_refractoryLength + 1));

    if (m_bandCount == 0) {
        m_automatic = m_mode == 0;
        m_bandCount = 1;
    }
    m_edges[0] = 0;
    // Edges go from Hz to bins: 1000 Hz at a bin width of 21 is bin 47. Band b covers m_edges[b]
    // up to m_edges[b + 1] - 1, and equal edges make an empty band that measures 0.
    for (int i = 1; i < m_bandCount; ++i)
        m_edges[i] = std::clamp(bandEdgesHz[i - 1] / m_binWidth, 0, m_bins);
    m_edges[m_bandCount] = m_bins;

    m_input.assign(m_frameSize + 2 * kMaxBlock, 0.0f);
    m_frameSums = std::make_unique<CFrameSums>(m_frameSize, m_hop, m_frameSize + 2 * kMaxBlock);
    // Three slices of a whole frame each, though only m_bins + 1 values of a slice are used.
    // MeasureFrame rotates the pointers instead of copying spectra.
    m_spectrumStore.assign(3 * static_cast<size_t>(m_frameSize), 0.0f);
    m_twoBack = m_spectrumStore.data();
    m_previous = m_twoBack + m_frameSize;
    m_current = m_previous + m_frameSize;
    m_gotoTerms.assign(static_cast<size_t>(m_bins), 0.0f);
    m_nonzeroTerms.assign(static_cast<size_t>(m_bins) + 16, 0.0f);
    // Reserved up front so that measuring within the promised limits of blocks and frames ahead
    // does not reallocate.
    m_measured.reserve(static_cast<size_t>((m_frameSize + kMostFramesAhead) / m_hop) + 1);
    m_aheadEnds.reserve(kMostBlocksAhead);
    m_energyHistory.assign(m_historyLength, 0.0f);
    m_positionHistory.assign(m_historyLength, 0);
    for (Band& band : m_bands) {
        band.smoothing.assign(m_smoothWindow, 0.0f);
        zplOnsetTracking::CFIRFilter::CreateInstance(band.fir, m_firCoefficients.data(), m_taps);
    }
    m_accumulated.assign(m_bins, 0.0f);
    m_decibels.assign(m_bins, 0.0f);
    // One entry for each power of two up to m_bins: 1024 bins give 11 entries, and entry 10 covers
    // all of them.
    m_octaveStats.assign(static_cast<size_t>(std::log2(m_bins)) + 1, 0.0f);
    if (CFft::CreateInstance(m_fft, m_frameSize) == kTactusNoError)
        m_fft->SetWindow(CFft::kWindowBlackman);
}

bool COnsetTrackingIntern::IsValid() {
    if (!m_fft || !GetMarkBuffer()) return false;
    for (const Band& band : m_bands)
        if (!band.fir) return false;
    return true;
}

COnsetTrackingIntern::~COnsetTrackingIntern() {
    for (Band& band : m_bands) zplOnsetTracking::CFIRFilter::DestroyInstance(band.fir);
    CFft::DestroyInstance(m_fft);
}

int COnsetTrackingIntern::Reset() {
    m_fill = 0;
    m_start = 0;
    // The stored hop sums describe the old buffer contents and must go together with them.
    m_frameSums->Reset();
    m_frameCounter = 0;
    m_consumed = 0;
    std::fill(m_input.begin(), m_input.end(), 0.0f);
    std::fill(m_spectrumStore.begin(), m_spectrumStore.end(), 0.0f);
    std::fill(m_energyHistory.begin(), m_energyHistory.end(), 0.0f);
    std::fill(m_positionHistory.begin(), m_positionHistory.end(), 0);
    // Starts at 1 because Peakpicking divides by it; MarkFrame replaces it only with values above
    // 0.
    m_lastMarkEnergy = 1.0f;
    m_risePosition = 0;
    m_energyFigure = 0.0f;
    for (Band& band : m_bands) {
        std::fill(band.smoothing.begin(), band.smoothing.end(), 0.0f);
        band.fir->Reset();
        band.runningMean = band.valley = band.lastStrength = band.lastPeak = 0.0f;
        band.lastFrame = 0;
        band.strongSum = band.weakSum = 0.0f;
        band.strongCount = band.weakCount = 0;
    }
    std::fill(m_accumulated.begin(), m_accumulated.end(), 0.0f);
    std::fill(m_decibels.begin(), m_decibels.end(), 0.0f);
    std::fill(m_octaveStats.begin(), m_octaveStats.end(), 0.0f);
    m_measured.clear();
    m_markedUpTo = 0;
    m_aheadEnds.clear();
    m_aheadDone = 0;
    return kTactusNoError;
}

void COnsetTrackingIntern::AppendMono(float const* const* channels, int frames) {
    // The caller must have made room for `frames` values behind m_fill; nothing is checked here.
    float* out = m_input.data() + m_fill;
    const float scale = 1.0f / static_cast<float>(m_channels);
    // Each sample is a sum from 0 of the scaled channels in order, built channel by channel so
    // that the loops vectorise.
    for (int i = 0; i < frames; ++i) out[i] = 0.0f + channels[0][i] * scale;
    for (int c = 1; c < m_channels; ++c) {
        const float* in = channels[c];
        for (int i = 0; i < frames; ++i) out[i] += in[i] * scale;
    }
    m_fill += frames;
}

int COnsetTrackingIntern::Process(float const* const* channels, int frames) {
    // A block measured ahead is only marked here, and its samples are not read again. Blocks that
    // gave 3 and 5 frames leave the ends 3 and 8: the first call marks frames 0 to 2, the second 3
    // to 7, and then the lists are emptied.
    if (m_aheadDone < m_aheadEnds.size()) {
        MarkFrames(m_aheadEnds[m_aheadDone++]);
        if (m_aheadDone == m_aheadEnds.size()) {
            m_aheadEnds.clear();
            m_aheadDone = 0;
            m_measured.clear();
            m_markedUpTo = 0;
        }
        return kTactusNoError;
    }
    Measure(channels, frames);
    return kTactusNoError;
}

void COnsetTrackingIntern::MeasureAhead(float const* const* channels, int frames) {
    m_measuringAhead = true;
    Measure(channels, frames);
    m_measuringAhead = false;
    // Pushed even when the block completed no frame, since each later Process call uses up one
    // entry.
    m_aheadEnds.push_back(m_measured.size());
}

void COnsetTrackingIntern::Measure(float const* const* channels, int frames) {
    if (!channels || frames <= 0) {
        AnalyseFrames();
        return;
    }
    for (int done = 0; done < frames;) {
        // After analysis a piece of up to 32768 always fits behind the samples left.
        const int piece = std::min(frames - done, kMaxBlock);
        // Up to 64 channels the shifted pointers live on the stack; only wider input split into
        // several pieces allocates.
        float const* offsets[64];
        std::vector<float const*> many;
        float const* const* view = channels;
        if (done > 0) {
            if (m_channels <= 64) {
                for (int c = 0; c < m_channels; ++c) offsets[c] = channels[c] + done;
                view = offsets;
            } else {
                many.resize(m_channels);
                for (int c = 0; c < m_channels; ++c) many[c] = channels[c] + done;
                view = many.data();
            }
        }
        AppendMono(view, piece);
        AnalyseFrames();
        done += piece;
    }
}

// Marks what it measures at once, unless measuring ahead: then the frames wait for Process.
void COnsetTrackingIntern::AnalyseFrames() {
    MeasureFrames();
    if (m_measuringAhead) return;
    MarkFrames(m_measured.size());
    m_measured.clear();
    m_markedUpTo = 0;
}

void COnsetTrackingIntern::MeasureFrames() {
    int maxIndex = 0;
    // Runs until less than a frame is left. Frames overlap by m_frameSize - m_hop samples, so
    // m_start moves on by a hop only.
    while (m_fill - m_start >= m_frameSize) {
        MeasureFrame(m_start, maxIndex);
        m_start += m_hop;
        m_consumed += m_hop;
        m_normalisationClock += m_hop;
    }
    // The samples still needed move to the front only when the next piece might not fit.
    if (m_fill + kMaxBlock > static_cast<int>(m_input.size())) {
        std::memmove(m_input.data(), m_input.data() + m_start, sizeof(float) * (m_fill - m_start));
        m_fill -= m_start;
        // m_start grows by whole hops from 0, so it is a multiple of the hop as Drop requires. It
        // must be passed on before it is cleared.
        m_frameSums->Drop(m_start);
        m_start = 0;
    }
}

void COnsetTrackingIntern::MeasureFrame(int start, int& maxIndex) {
    const float* frame = m_input.data() + start;
    ++m_frameCounter;
    MeasuredFrame& measured = m_measured.emplace_back();
    measured.frame = m_frameCounter;
    // Looks at the first hop of the frame only, so successive frames cover each sample once. In a
    // silent hop maxIndex keeps the place found by an earlier frame of the same run.
    measured.largest = LargestMagnitude(frame, m_hop, maxIndex);
    measured.position = (m_frameCounter - 1) * m_hop + maxIndex;
    const float mean = static_cast<float>(m_frameSums->Sum(m_input.data(), start) / m_frameSize);
    const float offset = mean >= kDcLimit ? mean : 0.0f;

    float* current = m_current;
    // Transform leaves the frame itself alone, which matters because the following frames and
    // their hop sums use the same samples.
    CFft::GetMagnitude(current, m_fft->Transform(frame, offset), m_bins);
    // A one-bin band at the top reads one value past the magnitudes: the frame's sample there,
    // less the offset, as when the frame was copied in place.
    current[m_bins] = frame[m_bins] - offset;

    if (m_automatic) UpdateAutomaticBands();
    // With automatic bands the call above has already cleared an expired clock, so this is true
    // only for a fixed layout.
    measured.normalise = m_normalisationClock > m_normalisationSamples;
    if (measured.normalise) m_normalisationClock = 0;

    ComputeGotoTerms();
    // Kept with the frame because automatic bands may change the layout before the frame is
    // marked.
    measured.bandCount = m_bandCount;
    for (int b = 0; b < m_bandCount; ++b)
        measured.distance[b] = GetGotoDistance(m_edges[b], m_edges[b + 1] - 1);

    // Rotates the three spectra once the distances are done: the oldest becomes the buffer for the
    // next frame.
    float* reused = m_twoBack;
    m_twoBack = m_previous;
    m_previous = m_current;
    m_current = reused;
}

void COnsetTrackingIntern::MarkFrames(size_t end) {
    for (; m_markedUpTo < end; ++m_markedUpTo) MarkFrame(m_measured[m_markedUpTo]);
}

void COnsetTrackingIntern::MarkFrame(const MeasuredFrame& measured) {
    std::copy(m_energyHistory.begin() + 1, m_energyHistory.end(), m_energyHistory.begin());
    m_energyHistory.back() = measured.largest;
    std::copy(m_positionHistory.begin() + 1, m_positionHistory.end(), m_positionHistory.begin());
    m_positionHistory.back() = measured.position;

    const int bandCount = measured.bandCount;
    if (measured.normalise) {
        for (int b = 0; b < bandCount; ++b) {
            Band& band = m_bands[b];
            // Folds the sum into its mean, which then weighs as much as one new peak. A sum of 12
            // over 4 peaks becomes 3 over 1, and a next height of 5 gives a mean of 4.
            if (band.strongCount != 0) {
                band.strongSum /= static_cast<float>(band.strongCount);
                band.strongCount = 1;
            }
            if (band.weakCount != 0) {
                band.weakSum /= static_cast<float>(band.weakCount);
                band.weakCount = 1;
            }
        }
    }

    float strength = 0.0f;
    float score = 0.0f;
    const float inverseWindow = 1.0f / static_cast<float>(m_smoothWindow);
    for (int b = 0; b < bandCount; ++b) {
        Band& band = m_bands[b];
        const float y = band.fir->Filter(measured.distance[b]);
        // The oldest value leaves the mean and the new one enters it, so this must come before the
        // shift that overwrites the front.
        band.runningMean =
            band.runningMean - inverseWindow * band.smoothing.front() + inverseWindow * y;
        std::copy(band.smoothing.begin() + 1, band.smoothing.end(), band.smoothing.begin());
        band.smoothing.back() = y;
        const float c = Peakpicking(b, bandCount);
        if (c != 0.0f) {
            strength += c;
            // Roughly the inverse of the mean peak height, with 1 added so that empty statistics
            // cannot divide by zero. Mode 1 uses it to weigh the strength against what the band
            // usually shows.
            score += static_cast<float>(band.strongCount + band.weakCount) /
                     (band.strongSum + 1.0f + band.weakSum);
        }
    }

    // The first m_halfWindow frames are skipped because the middle of the window then still holds
    // start-up zeros. A positive energy figure also keeps m_lastMarkEnergy fit to divide by.
    if (strength != 0.0f && measured.frame > m_halfWindow && m_energyFigure > 0.0f) {
        float markStrength = strength;
        bool make = true;
        if (m_mode == 1) {
            // Maps the strength into 0 to 1: strength 2 with score 0.5 gives 1 - exp(-1), about
            // 0.63.
            markStrength = 1.0f - std::exp(-strength * score);
            const int last = m_marks->GetLastMark();
            // Of two marks closer than the merge distance the stronger stays. The new one replaces
            // the last only if it is strictly stronger.
            if (last >= 1 && m_risePosition - last < m_mergeDistance) {
                if (markStrength > m_marks->GetTransitionEnergy(m_marks->GetNumOfMarks() - 1))
                    m_marks->RemoveLastMark();
                else
                    make = false;
            }
        }
        if (make) {
            m_marks->AddMark(m_risePosition, markStrength);
            m_lastMarkEnergy = m_energyFigure;
        }
    }
}

[[gnu::target_clones("avx512f", "avx2", "default")]] void COnsetTrackingIntern::ComputeGotoTerms() {
    // The three spectra are separate slices of m_spectrumStore, as __restrict demands.
    const float* __restrict p = m_twoBack;
    const float* __restrict q = m_previous;
    const float* __restrict c = m_current;
    float* __restrict terms = m_gotoTerms.data();
    // Branch-free, so the compiler vectorises it.
    for (int k = 1; k + 1 < m_bins; ++k) {
        float old = p[k - 1] < p[k] ? p[k] : p[k - 1];
        old = p[k + 1] > old ? p[k + 1] : old;
        terms[k] = GotoTerm(q[k], c[k], old);
    }
}

float COnsetTrackingIntern::GetGotoDistance(int first, int last) {
    if (last < first) return 0.0f;
    const float* p = m_twoBack;
    const float* q = m_previous;
    const float* c = m_current;
    // Summed in bin order, as the distance has always been.
    float sum = GotoTerm(q[first], c[first], p[first] < p[first + 1] ? p[first + 1] : p[first]);
    // In a one-bin band the count is -1 and nothing is added.
    sum = AddTermsInOrder(sum, m_gotoTerms.data() + first + 1, last - first - 1,
                          m_nonzeroTerms.data());
    // A one-bin band also takes in the bin above it. For the topmost bin that is index m_bins, the
    // extra value MeasureFrame stores behind the magnitudes.
    const int end = last == first ? first + 1 : last;
    sum += GotoTerm(q[end], c[end], p[end - 1] < p[end] ? p[end] : p[end - 1]);
    return sum;
}

float COnsetTrackingIntern::Peakpicking(int b, int bandCount) {
    Band& band = m_bands[b];
    // The value under test lies in the middle of the window, so the running mean covers frames
    // both before and after it. The price is a delay of about half a window.
    const float v = band.smoothing[m_halfWindow];
    const float before = band.smoothing[m_halfWindow - 1];
    const float after = band.smoothing[m_halfWindow + 1];
    // Remembers the latest dip, from which the height of the next peak is measured.
    if (v < before && v < after) band.valley = v;
    if (!(v > before && v > after)) return 0.0f;

    const float threshold = kThresholdFactor * band.runningMean;
    const float relative = threshold != 0.0f ? v / threshold : 0.0f;
    const float weakMean = band.weakCount != 0 ? band.weakSum / band.weakCount : 0.0f;
    const float strongMean = band.strongCount != 0 ? band.strongSum / band.strongCount : 0.0f;
    const float height = v - band.valley;

    float ratio = 0.0f;
    // Looks for the steepest step between neighbouring hops in the stretch up to the peak; its
    // position becomes the onset. The result depends on the histories alone, so with several bands
    // each band that has a peak sets the same m_risePosition and m_energyFigure for MarkFrame.
    float bestRise = 0.0f;
    int bestRiseIndex = -1;
    for (int i = 1; i < m_energyWindow; ++i) {
        const float rise = m_energyHistory[i] - m_energyHistory[i - 1];
        if (rise > 0.0f && rise > bestRise) {
            bestRise = rise;
            bestRiseIndex = i;
        }
    }
    if (bandCount == 1) {
        m_risePosition = m_positionHistory[m_energyWindow];
        float figure = 0.0f;
        for (int i = 0; i < m_energyWindow; ++i) figure = std::max(figure, m_energyHistory[i]);
        m_energyFigure = figure;
        if (bestRiseIndex >= 0) m_risePosition = m_positionHistory[bestRiseIndex];
        // Grows when the signal is much louder than at the last mark while the peak itself is no
        // higher. A figure of 0.5 after 0.1 with equal peaks gives about 5, over the limit of 4.
        // Before the first accepted peak lastPeak is 0 and so is the ratio; with several bands it
        // stays 0.
        ratio = (m_energyFigure / m_lastMarkEnergy) * (band.lastPeak / (v + 1e-12f));
    } else {
        m_energyFigure = bestRise;
        if (bestRiseIndex >= 0) m_risePosition = m_positionHistory[bestRiseIndex];
    }

    // Two ways in: a peak clearly over the threshold and taller than the usual weak one, or one
    // above 0.8 of the threshold whose height passes 0.7 of the usual strong one.
    const bool candidate = (v > threshold && height > weakMean && ratio < kEnergyRatioLimit) ||
                           (relative > kRelativeLevel && height > kStrongHeightFactor * strongMean);
    if (!candidate) {
        band.weakSum += height;
        band.weakCount += 1;
        return 0.0f;
    }

    const float c = (0.8f * height + v) * 0.5f;
    const int frame = m_risePosition / m_hop;
    const int distance = frame - band.lastFrame;
    if (distance <= m_refractoryLength) {
        // At or before the last accepted frame counts as the shortest distance (factor 1).
        const float factor = distance >= 1 ? m_refractoryFactors[distance - 1] : 1.0f;
        // A peak soon after an accepted one must reach a share of its strength. A refused one
        // leaves the band's last strength, frame and statistics as they were.
        if (c < factor * band.lastStrength) return 0.0f;
    }
    band.lastStrength = c;
    band.lastFrame = frame;
    band.lastPeak = v;
    // Peaks let in below the threshold do not count as strong, so they cannot lower the strong
    // mean.
    if (relative > 1.0f) {
        band.strongSum += height;
        band.strongCount += 1;
    }
    return c;
}

void COnsetTrackingIntern::UpdateAutomaticBands() {
    // The layout is recomputed from the finished period before this frame's magnitudes go into the
    // new one.
    if (m_normalisationClock > m_normalisationSamples) {
        ComputeFrequencyBands();
        std::fill(m_accumulated.begin(), m_accumulated.end(), 0.0f);
        m_normalisationClock = 0;
    }
    const float perPeriod = 1.0f / static_cast<float>(m_framesPerPeriod);
    const float* magnitude = m_current;
    for (int k = 0; k < m_bins; ++k) {
        m_accumulated[k] += magnitude[k] * perPeriod;
        // The factor 0.4342945 turns the natural logarithm into base 10, so a magnitude of 10
        // becomes 20 dB. Zero magnitudes count as 0 dB because their logarithm is infinite.
        m_decibels[k] = magnitude[k] != 0.0f ? std::log(magnitude[k]) * 0.4342945f * 20.0f : 0.0f;
    }
    for (size_t j = 1; j < m_octaveStats.size(); ++j) {
        // Entry j covers the lowest 2^j bins and gains the sum of squared deviations from their
        // mean level, not divided by n.
        const int n = 1 << j;
        double mean = 0.0;
        for (int i = 0; i < n; ++i) mean += m_decibels[i];
        const float m = static_cast<float>(mean / n);
        float deviation = 0.0f;
        for (int i = 0; i < n; ++i) deviation += (m_decibels[i] - m) * (m_decibels[i] - m);
        m_octaveStats[j] += deviation * perPeriod;
    }
}

int COnsetTrackingIntern::ComputeFrequencyBands() {
    int splits[kMaxBands];
    int found = 0;
    int upper = m_bins;
    float centroid = 0.0f;
    // Splits from the top down: the centroid of the bins below `upper` becomes a boundary if it
    // lies in the lower half, not under m_lowestSplit, and the level spread is small enough.
    // Either way the search goes on below the centroid.
    while (m_lowestSplit < upper && found < kMaxBands - 1) {
        double sum = 0.0;
        double weighted = 0.0;
        for (int k = 1; k < upper; ++k) {
            sum += m_accumulated[k];
            weighted += static_cast<double>(k) * m_accumulated[k];
        }
        if (sum != 0.0) centroid = static_cast<float>(weighted / sum);
        // Non-finite statistics (non-finite input) leave the layout as it was.
        if (!std::isfinite(centroid)) return kTactusNoError;
        const int octave = static_cast<int>(std::log(static_cast<float>(upper)) * 1.442695f);
        if (centroid < upper / 2.0f && centroid >= m_lowestSplit &&
            m_octaveStats[std::min<size_t>(octave, m_octaveStats.size() - 1)] < kOctaveLimit)
            splits[found++] = static_cast<int>(centroid);
        const int next = static_cast<int>(centroid);
        // Without progress the loop would not end. This happens when the sum is 0 and the centroid
        // keeps its previous value.
        if (next >= upper) break;
        upper = next;
    }
    // The layout is written only here, so the early return above leaves the old one whole.
    m_bandCount = found + 1;
    m_edges[0] = 0;
    // Splits were found from high to low and edges must rise: splits 300 and 80 give edges 0, 80,
    // 300 and m_bins.
    for (int i = 1; i <= found; ++i) m_edges[i] = splits[found - i];
    m_edges[m_bandCount] = m_bins;
    return kTactusNoError;
}

int COnsetTrackingIntern::FinishProcessing() {
    const int start = m_frameCounter;
    // Peakpicking lags by about half a window, so that many more frames are fed with silence to
    // bring the last real ones to the middle. Blocks measured ahead must have gone through Process
    // before this.
    while (m_frameCounter < start + m_halfWindow) {
        std::fill(m_input.begin() + m_fill, m_input.begin() + m_fill + m_frameSize + m_hop, 0.0f);
        m_fill += m_frameSize + m_hop;
        AnalyseFrames();
    }
    if (m_mode == 0) ClusterMarks();
    return kTactusNoError;
}

void COnsetTrackingIntern::ClusterMarks() {
    CBeatMarks& marks = *m_marks;
    // The base class calls bypass a selection, so the indices agree with GetTransitionEnergy,
    // which works on all marks.
    const int n = marks.CBeatMarks::GetNumOfMarks();
    float largest = 0.0f;
    int passes = 0;
    int remaining = n;
    int best = 0;
    // Takes the strongest mark left as a centre and adds the energies of its neighbours within the
    // merge distance to it. Absorbed marks drop to 0 and a finished centre turns negative, so
    // neither can win the search for the top again.
    while (n >= 1) {
        float top = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float e = marks.GetTransitionEnergy(i);
            if (e > top) {
                top = e;
                best = i;
            }
        }
        const int centre = marks.CBeatMarks::GetMark(best);
        float sum = marks.GetTransitionEnergy(best);
        for (int i = best - 1; i >= 0; --i) {
            // Stopping at the first mark too far away relies on marks being in order of position.
            // The 64-bit difference cannot overflow.
            if (int64_t{centre} - marks.CBeatMarks::GetMark(i) >= m_mergeDistance) break;
            sum += marks.GetTransitionEnergy(i);
            marks.SetTransitionEnergy(i, 0.0f);
            --remaining;
        }
        for (int i = best + 1; i < n; ++i) {
            if (int64_t{marks.CBeatMarks::GetMark(i)} - centre >= m_mergeDistance) break;
            sum += marks.GetTransitionEnergy(i);
            marks.SetTransitionEnergy(i, 0.0f);
            --remaining;
        }
        largest = std::max(largest, sum);
        marks.SetTransitionEnergy(best, -sum);
        ++passes;
        if (remaining <= 1) break;
        --remaining;
    }
    // Clusters go to a scratch list first: they are read from the marks being replaced.
    std::vector<stBeatInfoEntry> clusters;
    clusters.reserve(passes);
    for (int j = 0; j < n; ++j) {
        const float e = marks.GetTransitionEnergy(j);
        if (e < 0.0f && largest > 0.0f)
            clusters.push_back({marks.CBeatMarks::GetMark(j),
                                1.0f - std::exp(kStrengthExponent * e / largest), 0.0f, 0.0f});
    }
    marks.Reset();
    for (const stBeatInfoEntry& cluster : clusters)
        marks.AddMark(cluster.iPosition, cluster.fTransitionEnergy);
}
