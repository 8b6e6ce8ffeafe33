/*
 * Cuts a mono excerpt into overlapping windowed blocks, turns the magnitudes of each block into
 * one onset value per band, and reads tempo and loop bounds from the band with the largest
 * relative component. The constructor settles band count, frame count and buffers. Process fills
 * the onset functions, lets every detector rate its own and asks the chosen one for its interval.
 * GetBPM folds the raw tempo stored by Process, so Process has to run first. With unusable
 * settings the detector list stays empty and Process returns at once.
 */
#include "CDaLoopa.h"

#include <cmath>
#include <new>

#include "CTactusResult.h"

namespace {

// Drops bands the sample rate cannot carry: at 4000 Hz the Nyquist frequency is 2000, so a request
// for 3 bands gives 1. A request of zero or less comes back as it is and fails the constructor's
// test.
int bandsBelowNyquist(int requested, double nyquist) {
    if (requested >= 3) {
        if (nyquist < 200.0) return 0;
        if (nyquist < 2200.0) return 1;
        if (nyquist < 15000.0) return 2;
        return requested;
    }
    if (requested == 2) {
        if (nyquist < 200.0) return 0;
        if (nyquist < 2200.0) return 1;
        return 2;
    }
    if (requested == 1) return nyquist < 200.0 ? 0 : 1;
    return requested;
}

bool isPowerOfTwo(int n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

int CDaLoopa::CreateInstance(CDaLoopa*& estimator, int bandCount, int blockSize, int hop,
                             int lengthSamples, int sampleRate) {
    estimator = new CDaLoopa(bandCount, blockSize, hop, lengthSamples, sampleRate);
    return kTactusNoError;
}

int CDaLoopa::DestroyInstance(CDaLoopa* estimator) {
    delete estimator;
    return kTactusNoError;
}

CDaLoopa::CDaLoopa(int bandCount, int blockSize, int hop, int lengthSamples, int sampleRate)
    : m_bandCount(bandsBelowNyquist(bandCount, sampleRate / 2.0)),
      m_blockSize(blockSize),
      m_hop(hop),
      m_length(lengthSamples),
      m_sampleRate(sampleRate) {
    // Outside these bounds there is nothing to analyse; no buffer of negative size is made.
    const bool usable = m_bandCount >= 1 && isPowerOfTwo(blockSize) && hop >= 1 && sampleRate > 0 &&
                        int64_t{lengthSamples} > int64_t{blockSize} + hop;
    if (!usable) {
        m_bandCount = std::max(m_bandCount, 0);
        return;
    }
    // Rounded down so that the last block stays inside the excerpt: length 10000, block 1024 and
    // hop 512 give 17 frames, the last one ending at sample 9216.
    m_frames =
        static_cast<int>(static_cast<float>(lengthSamples - blockSize) / static_cast<float>(hop));
    const float binWidth = static_cast<float>(sampleRate) / static_cast<float>(blockSize);
    for (int b = 0; b < m_bandCount; ++b) {
        m_detectors.push_back(std::make_unique<COnset>(b, binWidth, 4, m_frames));
        m_onsetFunctions.emplace_back(m_frames, 0.0f);
    }
    m_relativeComponents.assign(m_bandCount, 0.0f);
    m_magnitudes.assign(blockSize / 2, 0.0f);
    // Periodic Blackman window.
    m_window.resize(blockSize);
    for (int j = 0; j < blockSize; ++j) {
        const float a = static_cast<float>(2.0 * M_PI * j / blockSize);
        const float b = static_cast<float>(4.0 * M_PI * j / blockSize);
        m_window[j] = static_cast<float>(0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(b));
    }
    if (CFft::CreateInstance(m_fft, blockSize) != kTactusNoError) throw std::bad_alloc();
    m_fft->SetWindow(CFft::kWindowCustom, m_window.data());
}

CDaLoopa::~CDaLoopa() {
    if (m_fft) CFft::DestroyInstance(m_fft);
}

void CDaLoopa::Process(const float* excerpt) {
    if (m_detectors.empty() || !excerpt) return;
    const int bins = m_blockSize / 2;
    for (int j = 0; j < m_frames; ++j) {
        const float* block = excerpt + static_cast<size_t>(j) * m_hop;
        CFft::GetMagnitude(m_magnitudes.data(), m_fft->Transform(block, 0.0f), bins);
        for (float& m : m_magnitudes)
            if (m < 1e-37f) m = 0.0f;
        // Frame 0 yields no onset value, so frame j lands in slot j - 1 and the last slot is not
        // written here.
        if (j >= 1)
            for (int b = 0; b < m_bandCount; ++b)
                m_onsetFunctions[b][j - 1] = m_detectors[b]->onsOnsetComp(m_magnitudes.data(), j);
    }
    for (int b = 0; b < m_bandCount; ++b)
        m_relativeComponents[b] = m_detectors[b]->onsOnsetProc(m_onsetFunctions[b].data());

    int chosen = 0;
    float best = 0.0f;
    for (int b = 0; b < m_bandCount; ++b) {
        // On a tie the later band wins, and when every component is 0 the last band is taken.
        if (m_relativeComponents[b] >= best) {
            best = m_relativeComponents[b];
            chosen = b;
        }
    }
    COnset& detector = *m_detectors[chosen];
    m_loopStart = detector.onsGetStart(m_onsetFunctions[chosen].data()) * m_hop;
    m_loopLength = detector.onsGetIntersec(m_length, m_hop);
    const int interval = detector.onsGetBeatInterval();
    // The interval counts as 2, 4 or 8 beats after its band, once its odd factors are out.
    const float beats =
        static_cast<float>(1 << chosen) * 120.0f * static_cast<float>(detector.onsGetOddMultiple());
    // In band 1, an interval of 88200 samples at 44100 Hz with an odd multiple of 1 gives 44100 *
    // 240 / 88200 = 120 BPM. An interval of 0 must not reach the division.
    m_rawTempo = interval == 0
                     ? 0.0f
                     : static_cast<float>(m_sampleRate) * beats / static_cast<float>(interval);
}

float CDaLoopa::FoldTempo(float raw) {
    // Infinity has to be stopped here, because halving it never brings it below 180 and the loop
    // would not end. The negated comparison also catches NaN.
    if (!(raw > 0.0f) || !std::isfinite(raw)) return 0.0f;
    while (raw > 180.0f) raw *= 0.5f;
    while (raw < 50.0f) raw *= 2.0f;
    return raw;
}

float CDaLoopa::GetBPM() {
    // The folded value is stored back; it already lies within 50 to 180, so further calls return
    // the same number.
    m_rawTempo = FoldTempo(m_rawTempo);
    return m_rawTempo;
}
