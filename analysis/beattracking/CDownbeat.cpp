/*
 * Turns audio and onset marks into a bar length, a number of beats per bar and a downbeat
 * position. The calls run in order: SetOnsetMarks, SetAnalysisBounds (which also estimates the
 * tatum), Analyse until the window is complete, Process, GetResults. Analyse cuts the audio at the
 * marks and fills the harmony and bass features, one slot per mark. Process replaces both in place
 * by values on the tatum grid, and from then on lags and positions count in tatums until the
 * results are turned back into samples. New marks or a new window clear the collected state
 * through ClearWindow.
 */
#include "CDownbeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CTactusResult.h"
#include "CVectorOps.h"

namespace {

constexpr float kKernel[5] = {0.25f, 0.75f, 1.0f, 0.74999994f, 0.24999982f};

}  // namespace

int CDownbeat::CreateInstance(CDownbeat*& downbeat, int sampleRate, int channels, int) {
    downbeat = nullptr;
    if (sampleRate <= 11024) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    downbeat = new CDownbeat(sampleRate, channels);
    return kTactusNoError;
}

int CDownbeat::DestroyInstance(CDownbeat*& downbeat) {
    if (!downbeat) return kTactusInvalidArgument;
    delete downbeat;
    downbeat = nullptr;
    return kTactusNoError;
}

CDownbeat::CDownbeat(int sampleRate, int channels)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_marks(2048, 0),
      m_harmony(kFeatureSize, 0.0f),
      m_bass(kFeatureSize, 0.0f),
      m_combination(kFeatureSize, 0.0f),
      m_enhanced(kFeatureSize, 0.0f),
      m_pieces(channels, nullptr),
      m_cdfPieces(channels, nullptr) {
    CChroma::CreateInstance(m_chroma, sampleRate, channels);
    CBassIntensity::CreateInstance(m_bassExtractor, sampleRate, channels, 100.0f, 0.08f);
}

CDownbeat::~CDownbeat() {
    CChroma::DestroyInstance(m_chroma);
    CBassIntensity::DestroyInstance(m_bassExtractor);
}

// Keeps the marks but forgets everything collected from audio. Dropping m_resultReady matters as
// much as clearing the features, since GetResults would otherwise hand out the result of the
// previous window.
void CDownbeat::ClearWindow() {
    m_windowSet = m_complete = m_resultReady = false;
    m_windowStart = m_windowLength = 0;
    m_firstMark = m_lastMark = m_position = m_currentMark = m_nextBoundary = 0;
    m_tatum = 0.0f;
    m_tatums = m_minLag = m_maxLag = 0;
    std::fill(std::begin(m_currentProfile), std::end(m_currentProfile), 0.0f);
    std::fill(std::begin(m_previousProfile), std::end(m_previousProfile), 0.0f);
    std::fill(m_harmony.begin(), m_harmony.end(), 0.0f);
    std::fill(m_bass.begin(), m_bass.end(), 0.0f);
    m_chroma->Reset();
    m_bassExtractor->Reset();
}

int CDownbeat::SetOnsetMarks(const stBeatInfoEntry* marks, int count) {
    if (!marks || count < 0) return kTactusInvalidArgument;
    if (count == 0) return kTactusNoError;
    // The buffer only grows, so its size says nothing about how many marks are valid; m_markCount
    // does.
    if (count > static_cast<int>(m_marks.size())) m_marks.resize(count);
    for (int i = 0; i < count; ++i) m_marks[i] = marks[i].iPosition;
    m_markCount = count;
    // Must follow the resize, which can move the marks to another address.
    m_bassExtractor->SetPointers(m_marks.data(), m_bass.data());
    m_bassExtractor->SetLimits(m_markCount, kFeatureSize);
    m_marksSet = true;
    ClearWindow();
    return kTactusNoError;
}

int CDownbeat::Reset() {
    if (m_marksSet) ClearWindow();
    return kTactusNoError;
}

// Counts the first and last mark inclusively. A window that no mark falls into can still give 1,
// because m_lastMark starts out equal to m_firstMark; callers therefore ask for at least 2.
int CDownbeat::WindowMarks() const {
    return m_firstMark < m_markCount ? m_lastMark - m_firstMark + 1 : 0;
}

int CDownbeat::SetAnalysisBounds(int start, int length) {
    if (!m_marksSet) return kTactusNotReady;
    if (start < 0 || length < 0) return kTactusInvalidArgument;
    if (length == 0) return kTactusNoError;
    ClearWindow();
    m_windowStart = start;
    m_windowLength = length;
    const int64_t end = int64_t{start} + length;
    // Expects ascending marks and keeps those strictly inside the window. With marks 0, 100, 200,
    // 300, a start of 0 and a length of 300, first is 1 and last is 2: a mark exactly on either
    // edge is left out.
    int first = 0;
    while (first < m_markCount && m_marks[first] <= start) ++first;
    int last = first;
    for (int i = first; i < m_markCount && m_marks[i] < end; ++i) last = i;
    // The feature buffers hold one value per mark: what does not fit is left out.
    last = std::min(last, first + kFeatureSize - 1);
    m_firstMark = first;
    m_lastMark = last;
    m_position = start;
    m_currentMark = first;
    // The first gap ends at the second mark of the window, or at the window's end when there is no
    // second one.
    m_nextBoundary =
        first + 1 <= last && first + 1 < m_markCount ? m_marks[first + 1] : static_cast<int>(end);
    m_bassExtractor->InitSegment(length, start, first);
    m_windowSet = true;
    return EstimateTatumPeriod();
}

// Finds the most common gap between marks from a histogram, then tries its half, third and so on
// down to a sixteenth, and finally halves the winner until it is at most 1/32 second. Gaps below
// 10 ms or above 1000 s are ignored.
int CDownbeat::EstimateTatumPeriod() {
    if (!m_windowSet || WindowMarks() < 2) return kTactusNotReady;
    const int shortest = static_cast<int>(0.01 * m_sampleRate);
    const int longest = static_cast<int>(1000.0 * m_sampleRate);
    int a = 0, z = 0;
    bool any = false;
    const int lastInterval = std::min(m_lastMark, m_markCount - 1);
    for (int i = m_firstMark; i < lastInterval; ++i) {
        const int d = m_marks[i + 1] - m_marks[i];
        if (d < shortest || d > longest) continue;
        a = any ? std::min(a, d) : d;
        z = any ? std::max(z, d) : d;
        any = true;
    }
    const float rate = static_cast<float>(m_sampleRate);
    // About one bin per millisecond: at 44100 Hz, gaps between 11025 and 22050 samples give 250
    // bins.
    const int bins = any ? static_cast<int>((z - a) / (0.001 * m_sampleRate) + 0.99) : 0;
    float tatum = 0.0f;
    // No bins means that the accepted gaps are practically equal, so the longest stands for all of
    // them. If no gap was accepted, z is still 0 and 1/32 second is used.
    if (bins == 0) {
        tatum = z >= 2 ? static_cast<float>(z) : rate / 32.0f;
    } else {
        m_histogram.assign(bins + 1, 0);
        for (int i = m_firstMark; i < lastInterval; ++i) {
            const int d = m_marks[i + 1] - m_marks[i];
            if (d < shortest || d > longest) continue;
            // The longest gap maps to index `bins` itself, hence the extra element in the
            // histogram. The product is formed in 64 bits because it can exceed an int.
            ++m_histogram[static_cast<int>(int64_t{d - a} * bins / (z - a))];
        }
        int mode = 0;
        for (int b = 1; b <= bins; ++b)
            if (m_histogram[b] > m_histogram[mode]) mode = b;
        const int accept = m_histogram[mode] / 3;
        const float span = static_cast<float>(z - a);
        const float t0 = mode * span / bins + a;
        tatum = t0;
        // Looks within two bins of t0 / k for a gap with at least a third of the mode's count.
        // Since a later k overwrites an earlier one, the shortest supported fraction wins. With
        // gaps of 11025 and 22050 samples and the mode at 22050, k = 2 points at bin 0 and moves
        // the tatum to 11025 if that gap is frequent enough.
        for (int k = 2; k <= 16; ++k) {
            const int j = static_cast<int>((t0 / k - a) * bins / span + 0.5f);
            // Tested as a float, because the conversion to int turns values such as -0.4 into bin
            // 0. Fractions shorter than the shortest gap have no bin, and larger k only lead
            // further below it.
            if ((t0 / k - a) * bins / span + 0.5f < 0.0f) break;
            int reference = 0;
            for (int b = std::max(j, 2) - 2; b <= j + 2 && b <= bins; ++b) {
                if (m_histogram[b] >= accept && m_histogram[b] >= reference) {
                    tatum = b * span / bins + a;
                    reference = j <= bins ? m_histogram[j] : 0;
                }
            }
        }
    }
    while (tatum > rate / 32.0f) tatum *= 0.5f;
    // For example, 11025 samples at 44100 Hz are halved three times to 1378.125.
    m_tatum = tatum;
    const double spanTatums = (m_marks[m_lastMark] - m_marks[m_firstMark]) / double{tatum};
    // One grid point more than the number of steps, so that the first and the last mark both have
    // one; capped at the size of the feature buffers.
    m_tatums = std::min(static_cast<int>(std::ceil(spanTatums)) + 1, kFeatureSize);
    // Bars between roughly 0.75 and 4 seconds are considered. A tatum of 1378.125 at 44100 Hz
    // gives lags 23 to 127, which is 105 values.
    m_minLag = static_cast<int>(0.75f * rate / tatum + 0.5f) - 1;
    m_maxLag = static_cast<int>(4.0f * rate / tatum + 0.5f) - 1;
    return kTactusNoError;
}

// Expects consecutive blocks, the first one beginning at the window's start, since positions are
// only counted and never passed in. A window with fewer than two marks accepts audio without using
// it and never completes, so Process keeps answering not ready.
int CDownbeat::Analyse(float** channels, int frames) {
    if (!m_windowSet) return kTactusNotReady;
    if (WindowMarks() < 2 || m_complete) return kTactusNoError;
    if (!channels || frames < 0 || frames > kMaxAnalyseFrames) return kTactusInvalidArgument;
    if (frames == 0) return kTactusNoError;
    const int64_t end = int64_t{m_windowStart} + m_windowLength;
    if (m_currentMark >= m_markCount - 1) {
        m_complete = true;
        return kTactusNoError;
    }
    int64_t count = frames;
    // A block that reaches the end of the window is cut there and the remaining samples are
    // ignored.
    if (m_position + count >= end) {
        m_complete = true;
        count = end - m_position;
    }
    int done = 0;
    while (done < count && m_currentMark < m_markCount - 1) {
        const int64_t boundary =
            m_currentMark < m_lastMark ? int64_t{m_marks[m_currentMark + 1]} : end;
        m_nextBoundary = static_cast<int>(boundary);
        const int piece = static_cast<int>(std::min<int64_t>(boundary - m_position, count - done));
        // Happens when marks coincide, so that the boundary is already reached. Moving on to the
        // next mark keeps the loop from standing still.
        if (piece <= 0) {
            ++m_currentMark;
            continue;
        }
        for (int c = 0; c < m_channels; ++c) m_pieces[c] = channels[c] + done;
        if (m_weight < 1.0f) {
            const int result = CalcCDF(m_pieces.data(), piece);
            if (result != kTactusNoError) return result;
        }
        if (m_weight > 0.0f) {
            const int result = m_bassExtractor->FeedInBuffer(m_pieces.data(), piece);
            if (result != kTactusNoError) return result;
        }
        // Advanced only after both extractors have run, because CalcCDF takes m_position as the
        // position of the first sample in the piece. The mark moves last for the same reason: it
        // selects the slot being filled.
        m_position += piece;
        done += piece;
        if (m_position >= boundary) ++m_currentMark;
    }
    return kTactusNoError;
}

// Accumulates chroma over the gap after the current mark. When the gap closes, its slot receives
// the root mean square difference between its profile and that of the gap before.
int CDownbeat::CalcCDF(float** channels, int frames) {
    if (!m_windowSet) return kTactusNotReady;
    if (!channels || frames < 0 || frames > kMaxAnalyseFrames) return kTactusInvalidArgument;
    if (frames == 0 || m_currentMark >= m_markCount) return kTactusNoError;
    const int64_t mark = m_marks[m_currentMark];
    const int64_t end = int64_t{m_position} + frames;
    // Audio ahead of the first mark belongs to no gap and is skipped, wholly here or in part
    // through `offset` below.
    if (end <= mark) return kTactusNoError;
    int offset = 0;
    if (m_position < mark) offset = static_cast<int>(mark - m_position);
    // Works on its own pointers: the caller's array also feeds the bass extractor.
    for (int c = 0; c < m_channels; ++c) m_cdfPieces[c] = channels[c] + offset;
    channels = m_cdfPieces.data();
    int length = frames - offset;
    const int64_t boundary = m_nextBoundary;
    const int64_t from = int64_t{m_position} + offset;
    // The gap goes on beyond this piece, so there is no profile to compare yet.
    if (from + length < boundary) return m_chroma->Analyze(channels, length);
    // Pieces from Analyse stop at the boundary, so for them this equals the whole length and no
    // tail is left. A longer piece passed in directly has its tail counted towards the next gap.
    const int before = static_cast<int>(std::max<int64_t>(boundary - from, 0));
    int result = m_chroma->Analyze(channels, before);
    if (result != kTactusNoError) return result;
    m_chroma->GetResults(m_currentProfile);
    float change = 0.0f;
    // The first gap has nothing to be compared with and keeps a change of 0.
    if (m_currentMark != m_firstMark) {
        float sum = 0.0f;
        for (int k = 0; k < 12; ++k) {
            const float d = m_currentProfile[k] - m_previousProfile[k];
            // Two classes that each differ by 0.6 give 0.72 / 12 = 0.06, and a change of about
            // 0.245.
            sum += d * d / 12.0f;
        }
        change = std::sqrt(sum);
    }
    const int slot = m_currentMark - m_firstMark;
    if (slot >= 0 && slot < kFeatureSize) m_harmony[slot] = change;
    std::copy(std::begin(m_currentProfile), std::end(m_currentProfile), m_previousProfile);
    length -= before;
    if (length > 0) {
        for (int c = 0; c < m_channels; ++c) channels[c] += before;
        result = m_chroma->Analyze(channels, length);
    }
    return result;
}

int CDownbeat::MarkTatum(int mark) const {
    return static_cast<int>((m_marks[mark] - m_marks[m_firstMark]) / m_tatum + 0.5f);
}

// Spreads the per-mark values over the tatum grid, scales them to a maximum of 1 and writes them
// back over `feature`. Both buffers need room for m_tatums values, of which there must be at least
// one. The last mark counts as 0.
int CDownbeat::MapToTatumTime(float* feature, float* scratch, bool interpolate) {
    if (!feature || !scratch) return kTactusInvalidArgument;
    const int n = m_tatums;
    std::fill(scratch, scratch + n, 0.0f);
    int a = 0;
    int e = 0;
    float g = 0.0f;
    for (int i = m_firstMark; i <= m_lastMark && a < n; ++i) {
        const int m = MarkTatum(i);
        const float v = i == m_lastMark ? 0.0f : feature[i - m_firstMark];
        if (interpolate) {
            for (; a <= m && a < n; ++a)
                scratch[a] = m == e || (a - e) * g == 0.0f
                                 ? (a == m ? v : 0.0f)
                                 : g + (v - g) * (a - e) / static_cast<float>(m - e);
        } else {
            // Between two marks the curve falls from the old value to 0 at the midpoint and then
            // rises to the new one. With e = 0, g = 1, m = 8 and v = 0.5, steps 1 to 4 get 0.75,
            // 0.5, 0.25, 0 and steps 5 to 8 get 0, 0.17, 0.33, 0.5.
            const float half = (m - e) / 2.0f;
            while (half + e >= a && a < n) {
                // The test for 0 comes before the division because `half` is 0 when both marks
                // round to the same tatum.
                scratch[a] = (a - e) * g == 0.0f ? 0.0f : g * (1.0f - (a - e) / half);
                ++a;
            }
            if (m >= a) {
                const int rise = m - a;
                for (int j = 0; j <= rise && a + j < n; ++j)
                    scratch[a + j] = j == 0 ? 0.0f : j * v / rise;
                a = m + 1;
            }
        }
        e = m;
        g = v;
    }
    if (a < n) scratch[a] = 0.0f;
    const float largest = *std::max_element(scratch, scratch + n);
    // A feature that is 0 throughout stays so instead of being divided by 0.
    if (largest > 0.0f)
        for (int t = 0; t < n; ++t) scratch[t] /= largest;
    std::copy(scratch, scratch + n, feature);
    return kTactusNoError;
}

// One minus the mean absolute difference between the feature and itself shifted by the lag, so a
// perfect repeat gives 1. A lag that leaves no overlap gives 0.
void CDownbeat::Similarity(float* feature, std::vector<float>& similarity) {
    const int n = m_tatums;
    for (int lag = m_minLag; lag <= m_maxLag; ++lag) {
        float value = 0.0f;
        if (n - lag > 0) {
            double sum = 0.0;
            for (int t = 0; t < n - lag; ++t)
                sum += 1.0f - std::fabs(feature[t] - feature[t + lag]);
            value = static_cast<float>(sum / (n - lag));
        }
        similarity[lag - m_minLag] = value;
    }
}

int CDownbeat::Process() {
    if (!m_complete) return kTactusNotReady;
    const int lags = m_maxLag - m_minLag + 1;
    if (lags < 1 || m_tatums < 1 || m_minLag < 0) return kTactusNoDownbeat;
    const float w = m_weight;
    std::vector<float> harmony(lags, 0.0f);
    std::vector<float> bass(lags, 0.0f);
    float* c = m_combination.data();
    if (w < 1.0f) {
        const int mapped = MapToTatumTime(m_harmony.data(), c, false);
        if (mapped != kTactusNoError) return mapped;
        Similarity(m_harmony.data(), harmony);
    }
    if (w > 0.0f) {
        const int mapped = MapToTatumTime(m_bass.data(), c, false);
        if (mapped != kTactusNoError) return mapped;
        Similarity(m_bass.data(), bass);
    }
    int fallback = 0;
    float largest = 0.0f;
    for (int j = 0; j < lags; ++j) {
        // The combination buffer was scratch space for the mapping until here. It now holds the
        // mixed similarity per lag, and further down the mixed feature per tatum.
        c[j] = (1.0f - w) * harmony[j] + w * bass[j];
        if (c[j] > largest) {
            largest = c[j];
            fallback = j;
        }
    }
    const float fallbackStrength = largest * 0.5f;

    float* enhanced = m_enhanced.data();
    float floorValue = 0.0f;
    for (int j = 0; j < lags; ++j) {
        // Supports each lag with half the similarity found at its half or its double, whichever is
        // stronger. With a minimum of 23, lag 50 looks at indices 2 (lag 25) and 77 (lag 100). A
        // half below the minimum lag leaves only the double.
        const int lag = j + m_minLag;
        const int h = static_cast<int>(std::round(lag / 2.0f)) - m_minLag;
        const int doubled = static_cast<int>(2.0f * lag + 0.5f);
        const int d = doubled - m_minLag;
        const float atD = d >= 0 && d < lags ? c[d] : 0.0f;
        float other = 0.0f;
        if (h < 0)
            other = atD;
        else
            other = doubled <= m_maxLag && atD > c[h] ? atD : c[h];
        enhanced[j] = c[j] + 0.5f * other;
        floorValue = j == 0 ? enhanced[j] : std::min(floorValue, enhanced[j]);
    }

    int peak = -1;
    float peakValue = 0.0f;
    // The two ends have only one neighbour and cannot be peaks. Among equally high peaks the
    // shortest lag wins. If none is found, the lag with the largest plain similarity is used at
    // half strength.
    for (int j = 1; j + 1 < lags; ++j) {
        if (enhanced[j] >= enhanced[j - 1] && enhanced[j] >= enhanced[j + 1] &&
            enhanced[j] > peakValue) {
            peak = j;
            peakValue = enhanced[j];
        }
    }

    const int p = std::max(peak, 0);
    const int d = static_cast<int>(2.0f * (p + m_minLag) - m_minLag + 0.5f);
    const int h = static_cast<int>((p + m_minLag) / 2.0f - m_minLag + 0.5f);
    // Pairs the peak with its double, or with its half when the double is out of range or weaker.
    // For lags 23 to 127, a peak at lag 64 (index 41) would double to index 105, beyond 104, so
    // its partner is index 9, lag 32.
    int partner = d > m_maxLag - m_minLag || (h > 0 && enhanced[h] > enhanced[d]) ? h : d;
    partner = std::clamp(partner, 0, lags - 1);
    const int lo = std::min(p, partner);
    const int span = std::max(p, partner) - lo;

    int beatsPerBar = 1;
    float bestScore = 0.0f;
    // Splits the stretch between peak and partner into b equal parts and checks for a local peak
    // at each inner division. With lo = 9, span = 32 and b = 4, the first division is index 17,
    // compared with 15 and 19.
    for (int b = 2; b <= 8 && span >= 1; ++b) {
        const float step = static_cast<float>(span) / b;
        const int r = std::max(2, static_cast<int>(step / 2.0f + 0.5f)) / 2;
        float sum = 0.0f;
        for (int q = 1; q < b; ++q) {
            const int s = static_cast<int>(step * q + 0.5f) + lo;
            const int s2 = static_cast<int>(r + step * q + 0.5f) % span + lo;
            if (s - r < 0 || s >= lags) continue;
            if ((enhanced[s] > enhanced[s - r] && enhanced[s] > enhanced[s2]) ||
                (c[s] > c[s - r] && c[s] > c[s2]))
                sum += enhanced[s] - floorValue + 1.0f;
        }
        // Dividing by b makes different meters comparable, and the strict comparison keeps the
        // smaller one on a tie. Without a single hit the count stays 1.
        const float score = sum / b;
        if (score > bestScore) {
            bestScore = score;
            beatsPerBar = b;
        }
    }

    const int chosen = peak >= 0 ? peak : fallback;
    // Lag 64 with a tatum of 1378.125 gives 88200 samples, 2 seconds at 44100 Hz.
    m_result.iBarLength = static_cast<int>((m_minLag + chosen) * m_tatum + 0.5f);
    m_result.fBarStrength = peak >= 0 ? peakValue : fallbackStrength;
    m_result.iBeatsPerBar = beatsPerBar;

    auto standardise = [](std::vector<float>& x) {
        const int n = static_cast<int>(x.size());
        const float mean = CVectorOps::Mean(x.data(), n);
        const float deviation = CVectorOps::StdDev(x.data(), n);
        for (float& v : x) {
            v -= mean;
            // A flat curve has no deviation and only loses its mean.
            if (deviation > 0.0f) v /= deviation;
        }
        CVectorOps::LowerThreshold(x.data(), 0.0f, 0.0f, n);
    };
    standardise(harmony);
    standardise(bass);
    float harmonyWeight = 0.5f;
    float bassWeight = 0.5f;
    if (harmony[chosen] + bass[chosen] > 0.0f) {
        harmonyWeight = 1.0f - w;
        bassWeight = w;
    }
    for (int t = 0; t < m_tatums; ++t) c[t] = m_harmony[t] * harmonyWeight + m_bass[t] * bassWeight;

    // The comb spans two bars, so its teeth are twice the chosen lag apart.
    const int g = BestMeterMatch(c, 2 * (chosen + m_minLag));
    if (g < 0) return kTactusNoDownbeat;
    m_result.iDownbeatPosition = static_cast<int>(g * m_tatum + 0.5f) + m_marks[m_firstMark];
    m_resultReady = true;
    return kTactusNoError;
}

// Tries each starting offset within one period, sums the kernel response at every further period
// and returns the strongest single position of the best offset. Without a match it returns 0 with
// a confidence of 0; -1 is kept for bad arguments.
int CDownbeat::BestMeterMatch(const float* x, int period) {
    if (!x || period < 1) return -1;
    const int n = m_tatums;
    // Positions in the outer tenths of the window still add to the score but cannot be returned as
    // the downbeat.
    const int low = static_cast<int>(n * 0.1);
    const int high = static_cast<int>(n * 0.9);
    float bestScore = 0.0f;
    int bestCandidate = 0;
    for (int i = 0; i < period && i < n; ++i) {
        float sum = 0.0f;
        float bestResponse = 0.0f;
        int candidate = 0;
        int counted = 0;
        for (int s = i; s < n; s += period) {
            // The kernel reaches two values to either side, and this keeps it inside the feature.
            if (!(s > 2 && s < n - 2)) continue;
            // Zeros before the first counted tooth are passed over; later ones count and lower the
            // score.
            if (x[s] == 0.0f && counted == 0) continue;
            float response = 0.0f;
            for (int k = 0; k < 5; ++k) response += x[s - 2 + k] * kKernel[k];
            sum += response;
            ++counted;
            if (response > bestResponse && s > low && s < high) {
                bestResponse = response;
                candidate = s;
            }
        }
        // The extra 1 in the divisor holds back offsets with few teeth: one response of 2.25
        // scores 0.5, three of them score 0.75.
        const float score = counted > 0 ? sum / ((counted + 1) * 2.25f) : 0.0f;
        if (score > bestScore) {
            bestScore = score;
            bestCandidate = candidate;
        }
    }
    m_result.fDownbeatConfidence = std::min(1.0f, bestScore);
    return bestCandidate;
}

int CDownbeat::GetResults(stDownbeatResult* result) {
    if (!m_resultReady) return kTactusNotReady;
    if (!result) return kTactusInvalidArgument;
    *result = m_result;
    return kTactusNoError;
}
