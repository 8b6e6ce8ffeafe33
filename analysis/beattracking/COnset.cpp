/*
 * Turns the spectra of one band into onset strengths and finds the period and phase of those
 * strengths. onsOnsetComp gives one value per frame; the caller gathers m_length of them for
 * onsOnsetProc, which autocorrelates them and sets the beat interval in frames. onsGetStart then
 * looks for the phase within that interval, and onsGetIntersec turns both into samples, so the
 * calls must come in this order. The peak list is shared: each FindPeaks call overwrites the one
 * before.
 */
#include "COnset.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

int roundedBin(float hz, float binWidth) { return static_cast<int>(hz / binWidth + 0.5f); }

// A pulse whose period is no whole number of frames, or whose onsets wander by a few
// milliseconds, spreads its autocorrelation peak over neighbouring lags, while some multiple of
// it may happen to fall on whole frames and stand out. So a shorter period counts as present
// when the peak list holds a peak within 5 % of it at half the height of the longer one's.
constexpr float kPulseTolerance = 0.05f;
constexpr float kPulseHeight = 0.5f;
constexpr int kOddDivisors[] = {3, 5, 7};

}  // namespace

COnset::COnset(int band, float binWidth, int history, int length) : m_length(std::max(length, 1)) {
    if (band == 0) {
        m_lowest = 0;
        m_highest = roundedBin(200.0f, binWidth);
    } else if (band == 1) {
        m_lowest = std::max(roundedBin(800.0f, binWidth), 1) - 1;
        m_highest = roundedBin(2200.0f, binWidth);
    } else {
        m_lowest = std::max(roundedBin(4000.0f, binWidth), 1) - 1;
        m_highest = roundedBin(15000.0f, binWidth);
    }
    m_bins = m_highest - m_lowest + 1;
    // At least four rows, because onsOnsetComp reads the newest frame and the three before it.
    m_history.assign(std::max(history, 4), std::vector<float>(std::max(m_bins, 1), 0.0f));

    // Doubling the power of two leaves at least m_length zeros behind the values, so no lag below
    // m_length wraps round. A length of 300 gives power 512 and a transform of 1024.
    int power = 1;
    while (power < m_length) power *= 2;
    m_transformSize = 2 * power;
    if (CFft::CreateInstance(m_fft, m_transformSize) != 0) throw std::bad_alloc();
    m_spectrum.assign(m_transformSize + 2, 0.0f);
    m_autocorrelation.assign(m_transformSize, 0.0f);

    m_peakPositions.assign(m_length, 0);
    m_peakValues.assign(m_length, 0.0f);
    m_harmonicLags.assign(m_length + 1, 0);
    m_comb.assign(m_length, 0.0f);
}

COnset::~COnset() { CFft::DestroyInstance(m_fft); }

float COnset::onsOnsetComp(float* spectrum, int frameIndex) {
    // Brings the oldest row to the front, where the new frame overwrites it, so no row is
    // allocated again.
    std::rotate(m_history.begin(), m_history.end() - 1, m_history.end());
    std::copy(spectrum + m_lowest, spectrum + m_highest + 1, m_history[0].begin());
    if (frameIndex < 3 || m_bins < 3) return 0.0f;
    const float* h0 = m_history[0].data();
    const float* h1 = m_history[1].data();
    const float* h2 = m_history[2].data();
    const float* h3 = m_history[3].data();
    float sum = 0.0f;
    for (int k = 1; k <= m_bins - 2; ++k) {
        // With older values of at most 1, h1[k] at 3 and the newest three at 2, 4 and 2, both
        // tests pass and the bin adds 4 - 1 = 3. One newest neighbour at or below 1 would make it
        // add nothing.
        const float old = std::max({h2[k - 1], h2[k], h2[k + 1], h3[k]});
        const float newMin = std::min({h0[k - 1], h0[k], h0[k + 1]});
        if (h1[k] > old && newMin > old) sum += std::max(h1[k], h0[k]) - old;
    }
    return sum;
}

void COnset::FindPeaks(const float* values, int n) {
    m_peakCount = 0;
    if (n <= 3) return;
    // Peaks count only from the first valley on, which skips the slope down from lag 0. Without a
    // valley only position n - 2 is tested. Positions come out in rising order, which the binary
    // search in HasPeakNear relies on.
    int valley = -1;
    for (int v = 2; v <= n - 3; ++v) {
        if (values[v] < values[v - 1] && values[v] < values[v + 1]) {
            valley = v;
            break;
        }
    }
    const int from = valley < 0 ? n - 2 : valley;
    for (int p = from; p <= n - 2 && m_peakCount < m_length; ++p) {
        if (values[p] > values[p - 1] && values[p] > values[p + 1]) {
            m_peakPositions[m_peakCount] = p;
            m_peakValues[m_peakCount] = values[p];
            ++m_peakCount;
        }
    }
}

float COnset::onsOnsetProc(float* onsets) {
    std::fill(m_autocorrelation.begin(), m_autocorrelation.end(), 0.0f);
    std::copy(onsets, onsets + m_length, m_autocorrelation.begin());
    m_fft->DoFft(m_spectrum.data(), m_autocorrelation.data());
    CFft::MultiplyConjugate(m_spectrum.data(), m_transformSize / 2 + 1);
    m_fft->DoInvFft(m_autocorrelation.data(), m_spectrum.data());

    FindPeaks(m_autocorrelation.data(), m_length);
    const float s1 = onsGetRelComp();
    // Both results must be taken here: the loop below zeroes peak values that OddMultipleOf needs,
    // and the second onsGetRelComp call may move m_bestLag to another peak.
    m_beatInterval = m_bestLag;
    m_oddMultiple = OddMultipleOf(m_beatInterval);

    int cursor = 0;
    for (int i = 0; i < m_peakCount; ++i) {
        const int lag = m_peakPositions[i];
        if (cursor < m_harmonicCount && m_harmonicLags[cursor] < lag) ++cursor;
        if (cursor < m_harmonicCount && std::abs(lag - m_harmonicLags[cursor]) <= 1) {
            m_peakValues[i] = 0.0f;
            ++cursor;
        }
    }
    const float s2 = onsGetRelComp();
    // The tiny terms make two zero strengths give 1 instead of NaN. The unscaled transforms
    // multiply s1 and s2 by the same factor, which cancels.
    m_relativeComponent = static_cast<float>((s1 + 1e-37) / (s2 + 1e-37));
    return m_relativeComponent;
}

bool COnset::HasPeakNear(float lag, float height) const {
    // The reach is at least one lag: around 20 it covers 19 to 21.
    const float reach = std::max(1.0f, lag * kPulseTolerance);
    const auto first = m_peakPositions.begin();
    const auto last = first + m_peakCount;
    for (auto at = std::lower_bound(first, last, lag - reach); at != last && *at <= lag + reach;
         ++at) {
        if (m_peakValues[at - first] >= height) return true;
    }
    return false;
}

// The tempo reading takes the beat interval as a power-of-two number of beats; this divides out
// the odd factors whose shorter period the peak list shows too. The peak list begins after the
// zero-lag lobe, so the division ends there at the latest.
int COnset::OddMultipleOf(int lag) const {
    if (lag < 1) return 1;
    const float height = kPulseHeight * m_autocorrelation[lag];
    if (!(height > 0.0f)) return 1;
    int multiple = 1;
    float period = static_cast<float>(lag);
    for (bool divided = true; divided;) {
        divided = false;
        // For lag 60 with a high enough peak near 20, 3 divides first, and the search starts again
        // from period 20. The height stays half that of the original lag throughout, so later
        // divisions are held to the same level.
        for (int m : kOddDivisors) {
            if (HasPeakNear(period / static_cast<float>(m), height)) {
                multiple *= m;
                period /= static_cast<float>(m);
                divided = true;
                break;
            }
        }
    }
    return multiple;
}

int COnset::HarmonicLags(int lag, int length, int* lags) {
    if (lag < 1) return 0;
    // Lag 50 and length 200 give c = 2 and m = 3, so the family is 25, 50, 100, 150: c + m - 1
    // lags in rising order. Lags up to 25 have no subharmonics.
    const int c = static_cast<int>(std::ceil(static_cast<float>(lag) / 25.0f));
    const int m = (length - 1) / lag;
    int count = 0;
    for (int k = c; k >= 2; --k)
        lags[count++] = static_cast<int>(static_cast<float>(lag) * (1.0f / static_cast<float>(k)));
    for (int k = 1; k <= m; ++k) lags[count++] = k * lag;
    return count;
}

float COnset::onsGetRelComp() {
    float bestValue = 0.0f;
    for (int i = 0; i < m_peakCount; ++i) {
        if (m_peakValues[i] > bestValue) {
            // Changes only for a peak above 0; otherwise m_bestLag keeps its earlier value, which
            // is -1 at first.
            bestValue = m_peakValues[i];
            m_bestLag = m_peakPositions[i];
        }
    }
    const int lag = m_bestLag;
    m_harmonicCount = HarmonicLags(lag, m_length, m_harmonicLags.data());
    if (lag < 1) return 0.0f;
    const int c = static_cast<int>(std::ceil(static_cast<float>(lag) / 25.0f));
    const int m = (m_length - 1) / lag;
    const float* ac = m_autocorrelation.data();
    float sum = 0.0f;
    for (int i = 0; i < m_harmonicCount; ++i) {
        const int g = m_harmonicLags[i];
        // The neighbours stay in the buffer: the smallest family lag is at least 1, and g + 1 is
        // at most m_length, half the buffer or less.
        sum += std::max({ac[g - 1], ac[g], ac[g + 1]});
    }
    return sum / static_cast<float>(std::max(c + m - 1, 1));
}

int COnset::onsGetStart(float* onsets) {
    const int period = m_beatInterval;
    if (period > 0) {
        const int repeats = m_length / period;
        for (int i = 0; i < m_length; ++i) {
            float sum = 0.0f;
            for (int j = 0; j <= repeats; ++j) {
                const float at = static_cast<float>(i) + static_cast<float>(j) * period;
                sum += onsets[static_cast<int>(std::fmod(at, static_cast<float>(m_length)))];
            }
            // The comb adds to what earlier calls left, so phases that recur over several calls
            // gain weight. Positions past the end wrap to the front.
            m_comb[i] += sum;
        }
    }
    FindPeaks(m_comb.data(), std::min(period, m_length));
    float best = 0.0f;
    for (int i = 0; i < m_peakCount; ++i) {
        if (m_peakValues[i] > best) {
            best = m_peakValues[i];
            m_start = m_peakPositions[i];
        }
    }
    return m_start;
}

int COnset::onsGetIntersec(int lengthSamples, int hopSamples) {
    // Converts the members in place, so this may run once for each onsOnsetProc and onsGetStart
    // pair.
    m_beatInterval *= hopSamples;
    m_start *= hopSamples;
    if (m_beatInterval == 0) return 0;
    const int q = (lengthSamples - m_start) / m_beatInterval;
    // For 100000 samples, interval 15360 and start 12800, q is 5, and six intervals, 92160, still
    // fit. The product is taken in 64 bits because one more interval could pass the int range.
    const int64_t whole = int64_t{q + 1} * m_beatInterval;
    return whole <= lengthSamples ? static_cast<int>(whole) : q * m_beatInterval;
}
