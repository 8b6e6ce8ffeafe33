/*
 * Condenses audio into a profile of twelve pitch classes. Analyze mixes the channels to mono and
 * feeds a ring buffer, from which ProcessBlock takes overlapping windowed frames, transforms them
 * and accumulates the bins that look like steady tones. GetResults processes what is left,
 * averages over m_frameCount, folds six octaves into twelve values and resets everything for the
 * next stretch of audio. The frame count also tells ProcessBlock whether there is an earlier phase
 * to compare with.
 */
#include "CChroma.h"

#include <algorithm>
#include <cmath>

#include "CTactusResult.h"

namespace {

// Edges are bin indices, not frequencies; the last band runs from 800 to the end of the spectrum.
constexpr int kBandEdges[] = {0, 28, 60, 100, 158, 254, 440, 800};
constexpr int kNumEdges = sizeof(kBandEdges) / sizeof(kBandEdges[0]);
constexpr float kShapeMargin = 0.001f;

// Keeps the frame near the same duration at different rates: 22050 Hz gives 2048 samples, 44100
// gives 4096 and 96000 gives 8192. Above that the multiple is rounded up to a power of two.
int chromaFrameSize(int sampleRate) {
    const int k = static_cast<int>(sampleRate / 44100.0 + 0.00001);
    if (k < 1) {
        if (sampleRate <= 11024) return 512;
        if (sampleRate <= 22049) return 1024;
        return 2048;
    }
    int power = 1;
    while (power < k) power *= 2;
    return 4096 * power;
}

}  // namespace

// Bad arguments come back as codes, but running out of memory reaches the caller as an exception.
int CChroma::CreateInstance(CChroma*& chroma, int sampleRate, int channels) {
    chroma = nullptr;
    if (sampleRate <= 0) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    chroma = new CChroma(sampleRate, channels);
    return kTactusNoError;
}

int CChroma::DestroyInstance(CChroma*& chroma) {
    if (!chroma) return kTactusInvalidArgument;
    delete chroma;
    chroma = nullptr;
    return kTactusNoError;
}

// At 44100 Hz the hop is 1024 samples, a quarter of the frame. m_bins is computed from
// m_frameSize, so the class must declare m_frameSize first.
CChroma::CChroma(int sampleRate, int channels)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_frameSize(chromaFrameSize(sampleRate)),
      m_hop(static_cast<int>(sampleRate * 0.02322 + 0.5)),
      m_bins(m_frameSize / 2) {
    CRingBuffer<float>::CreateInstance(m_ring, 2 * std::max(4096, m_frameSize));
    if (CFft::CreateInstance(m_fft, m_frameSize) != kTactusNoError) {
        // The destructor does not run when a constructor throws, so the ring has to be released by
        // hand.
        CRingBuffer<float>::DestroyInstance(m_ring);
        throw std::bad_alloc();
    }
    m_fft->SetWindow(CFft::kWindowHann);
    m_work.assign(std::max(kWorkSize, m_frameSize), 0.0f);
    m_spectrum.assign(m_frameSize + 2, 0.0f);
    m_accumulated.assign(m_bins, 0.0f);
    m_magnitude.assign(m_frameSize, 0.0f);
    m_phase.assign(m_frameSize, 0.0f);
    m_previousPhase.assign(m_frameSize, 0.0f);
}

CChroma::~CChroma() {
    CFft::DestroyInstance(m_fft);
    CRingBuffer<float>::DestroyInstance(m_ring);
}

int CChroma::Analyze(float** channels, int frames) {
    if (!channels || frames < 0) return kTactusInvalidArgument;
    // Each piece must fit in the ring beside one frame.
    const int most = m_ring->GetCapacity() - m_frameSize;
    const float scale = 1.0f / static_cast<float>(m_channels);
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, most);
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c) sum += channels[c][done + i];
            m_work[i] = sum * scale;
        }
        // The mix must be in the ring before ProcessBlock runs, because that reuses m_work as its
        // FFT input.
        m_ring->Write(m_work.data(), n);
        while (m_ring->GetFill() >= m_frameSize) ProcessBlock(m_frameSize);
        done += n;
    }
    return kTactusNoError;
}

int CChroma::ProcessBlock(int count) {
    const int n = std::min(count, m_frameSize);
    if (n <= 0) return kTactusNoError;
    // Clearing the whole frame first pads a short last block with zeros.
    std::fill(m_work.begin(), m_work.begin() + m_frameSize, 0.0f);
    m_ring->Read(m_work.data(), n);
    m_fft->DoFft(m_spectrum.data(), m_work.data());
    const int bins = m_bins;
    CFft::GetPhase(m_phase.data(), m_spectrum.data(), bins);
    CFft::GetMagnitude(m_magnitude.data(), m_spectrum.data(), bins);
    const float* mag = m_magnitude.data();

    auto meanOf = [&](int from, int to) {  // bins from..to inclusive, clipped to the spectrum
        to = std::min(to, bins - 1);
        if (to < from) return 0.0f;
        double sum = 0.0;
        for (int i = from; i <= to; ++i) sum += mag[i];
        return static_cast<float>(sum / (to - from + 1));
    };
    const float global = meanOf(0, bins - 1);
    // A bin must reach both the mean of the whole spectrum and the mean of its band, so a loud
    // band does not let its own background through.
    float threshold = std::max(global, meanOf(0, kBandEdges[1] - 1));
    int band = 0;
    auto nextEdge = [&](int b) { return b + 1 < kNumEdges ? kBandEdges[b + 1] : bins; };

    const double twoPi = 2.0 * M_PI;
    const double halfRate = m_sampleRate / 2;
    const double halfBin = halfRate * 0.5 / (bins - 1);
    for (int i = 0; i < bins; ++i) {
        const float m = mag[i];
        float v = m < threshold ? 0.0f : m;
        bool phaseRejected = false;
        if (v > 0.0f && m_frameCount > 0) {
            const double binFrequency = halfRate * i / (bins - 1);
            // Phase a tone at the bin's centre gains in one hop: with hop 1024 and frame 4096, bin
            // 5 gains 2.5 pi.
            const double expected = static_cast<double>(i) * m_hop * twoPi / m_frameSize;
            const double x = m_phase[i] - m_previousPhase[i] - expected;
            // Wraps the difference into the range above -pi up to pi; added to the expected gain
            // it yields the frequency actually sounding. A tone more than half a bin away belongs
            // to a neighbour and is dropped.
            const double wrapped = (x + M_PI) + twoPi * std::floor(-(x + M_PI) / twoPi) + M_PI;
            const double frequency = m_sampleRate * (expected + wrapped) / (twoPi * m_hop);
            if (std::fabs(frequency - binFrequency) > halfBin) {
                v = 0.0f;
                phaseRejected = true;
            }
        }
        // A peak must fall by the margin over two bins on both sides, like 0.1, 0.3, 0.5, 0.2,
        // 0.1. The two outermost bins at each end lack those neighbours and skip this test.
        if (!phaseRejected && v > 0.0f && i > 1 && i <= bins - 3) {
            const bool peak = m - mag[i - 1] >= kShapeMargin && m - mag[i + 1] >= kShapeMargin &&
                              mag[i - 1] - mag[i - 2] >= kShapeMargin &&
                              mag[i + 1] - mag[i + 2] >= kShapeMargin;
            if (!peak) v = 0.0f;
        }
        m_accumulated[i] += v;
        // At the last bin of a band the threshold for the next is prepared: bin 27 sets the one
        // used from bin 28.
        if (i < bins - 1 && i == nextEdge(band) - 1) {
            ++band;
            threshold = std::max(
                global, meanOf(kBandEdges[std::min(band, kNumEdges - 1)], nextEdge(band) - 2));
        }
    }
    std::copy(m_phase.begin(), m_phase.begin() + bins, m_previousPhase.begin());
    // Moves back from the end of the frame to one hop after its start; adding the capacity keeps
    // the index from going negative.
    m_ring->SetReadIdx(m_ring->GetReadIdx() + m_hop + m_ring->GetCapacity() - m_frameSize);
    ++m_frameCount;
    return kTactusNoError;
}

int CChroma::GetResults(float* profile) {
    if (!profile) return kTactusInvalidArgument;
    // Audio shorter than one frame has not been processed yet, so the profile is all zeros and the
    // samples stay in the ring.
    if (m_frameCount == 0) {
        std::fill(profile, profile + 12, 0.0f);
        return kTactusNoError;
    }
    while (m_ring->GetFill() >= m_frameSize) ProcessBlock(m_frameSize);
    // The padded remainder counts as a frame, so it must be added before the averaging below.
    if (m_ring->GetFill() > 0) ProcessBlock(m_ring->GetFill());
    for (float& a : m_accumulated) {
        a /= static_cast<float>(m_frameCount);
        a *= a;
    }
    const double toBin = static_cast<double>(m_frameSize) / m_sampleRate;
    for (int c = 0; c < 12; ++c) {
        double sum = 0.0;
        for (int octave = 0; octave < 6; ++octave) {
            // Class 0 starts at about 130.8 Hz and class 9 at 220 Hz, each followed through six
            // octaves.
            const double cents = 100.0 * c + 3600.0 + 1200.0 * octave;
            const double f = 16.351597 * std::pow(2.0, cents / 1200.0);
            // The two factors reach a quarter tone down and up. For 220 Hz at 44100 Hz and 4096
            // samples they give 20 and 21, so bins 19 and 20 are summed. Clipping to m_bins keeps
            // high notes inside the spectrum.
            const int lower =
                static_cast<int>(std::min(f * 0.9715319 * toBin + 0.5, double(m_bins)));
            const int upper =
                static_cast<int>(std::min(f * 1.0293022 * toBin + 0.5, double(m_bins)));
            for (int b = std::max(lower - 1, 0); lower <= upper && b <= upper - 1; ++b)
                sum += m_accumulated[b];
        }
        profile[c] = static_cast<float>(std::sqrt(sum));
    }
    // Scales the strongest class to 1; silence stays at zero instead of being divided by 0.
    const float largest = *std::max_element(profile, profile + 12);
    if (largest > 0.0f)
        for (int c = 0; c < 12; ++c) profile[c] /= largest;
    return Reset();
}

int CChroma::Reset() {
    m_frameCount = 0;
    std::fill(m_accumulated.begin(), m_accumulated.end(), 0.0f);
    std::fill(m_previousPhase.begin(), m_previousPhase.end(), 0.0f);
    std::fill(m_work.begin(), m_work.end(), 0.0f);
    m_ring->Reset();
    return kTactusNoError;
}
