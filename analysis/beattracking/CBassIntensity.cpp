/*
 * Mixes the input to mono, low-pass filters it and keeps a running sum of squares over a sliding
 * window, from which one RMS level is written per mark. FeedInBuffer prepares blocks for FeedMono,
 * which first gathers half a window and then slides one sample at a time, while Output moves
 * through the marks. Ring, sum and counter carry over between calls, so a segment may arrive in
 * blocks of any size. For a new segment call Reset first and InitSegment after it, because Reset
 * sets the current mark to 0.
 */
#include "CBassIntensity.h"

#include <algorithm>
#include <cmath>

#include "CTactusResult.h"

int CBassIntensity::CreateInstance(CBassIntensity*& bass, int sampleRate, int channels,
                                   float frequency, float windowSeconds) {
    bass = nullptr;
    if (sampleRate <= 0) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    // Written as a negation so that NaN is rejected too.
    if (!(windowSeconds > 0.0f)) return kTactusInvalidArgument;
    bass = new CBassIntensity(sampleRate, channels, frequency, windowSeconds);
    return kTactusNoError;
}

int CBassIntensity::DestroyInstance(CBassIntensity*& bass) {
    if (!bass) return kTactusInvalidArgument;
    delete bass;
    bass = nullptr;
    return kTactusNoError;
}

CBassIntensity::CBassIntensity(int sampleRate, int channels, float frequency, float windowSeconds)
    : m_channels(channels),
      m_window(std::max(2, static_cast<int>(sampleRate * windowSeconds + 0.5f))),
      m_work(kWorkSize, 0.0f) {
    if (CLowPass::CreateInstance(m_filter, sampleRate, 1) != kTactusNoError) throw std::bad_alloc();
    m_filter->SetLowPass(frequency, 0.70710677f);
    CRingBuffer<float>::CreateInstance(m_ring, m_window);
}

CBassIntensity::~CBassIntensity() {
    CLowPass::DestroyInstance(m_filter);
    CRingBuffer<float>::DestroyInstance(m_ring);
}

int CBassIntensity::SetPointers(int* markPositions, float* output) {
    if (!markPositions || !output) return kTactusInvalidArgument;
    m_marks = markPositions;
    m_output = output;
    return kTactusNoError;
}

int CBassIntensity::SetLimits(int markCount, int outputCapacity) {
    if (markCount < 0 || outputCapacity < 0) return kTactusInvalidArgument;
    m_markCount = markCount;
    m_outputCapacity = outputCapacity;
    return kTactusNoError;
}

// Sets only the segment's bounds and mark numbers; the sum, ring and filter keep their state until
// Reset.
int CBassIntensity::InitSegment(int segmentLength, int segmentStart, int firstMark) {
    if (segmentLength < 0 || segmentStart < 0) return kTactusInvalidArgument;
    m_segmentLength = segmentLength;
    m_segmentStart = segmentStart;
    m_firstMark = firstMark;
    m_currentMark = firstMark;
    return kTactusNoError;
}

int CBassIntensity::Reset() {
    m_sum = 0.0;
    m_counter = 0;
    m_startFill = 0;
    m_currentMark = 0;
    m_started = false;
    std::fill(m_work.begin(), m_work.end(), 0.0f);
    m_ring->Reset();
    m_filter->Reset();
    return kTactusNoError;
}

// The mark advances even when its level cannot be stored, so later marks keep their own slots.
void CBassIntensity::Output(float level) {
    const int slot = m_currentMark - m_firstMark;
    if (m_output && slot >= 0 && slot < m_outputCapacity) m_output[slot] = level;
    ++m_currentMark;
}

int CBassIntensity::FeedInBuffer(float** channels, int frames) {
    if (!channels || frames < 0) return kTactusInvalidArgument;
    const float scale = 1.0f / static_cast<float>(m_channels);
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kWorkSize);
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c) sum += channels[c][done + i];
            // Averaging before the filter lets a single-channel filter serve any channel count.
            m_work[i] = sum * scale;
        }
        const int filtered = m_filter->Process(m_work.data(), n);
        if (filtered != kTactusNoError) return filtered;
        FeedMono(m_work.data(), n);
        done += n;
    }
    return kTactusNoError;
}

void CBassIntensity::FeedMono(const float* x, int n) {
    const int half = m_window / 2;
    // Past the readable marks nothing more is due.
    auto markDue = [&]() { return m_marks && m_currentMark >= 0 && m_currentMark < m_markCount; };
    int from = 0;
    if (!m_started) {
        const int fill = m_ring->GetFill();
        // Too little for half a window yet: the squares are summed and the samples kept for the
        // next call.
        if (fill + n < half) {
            for (int i = 0; i < n; ++i) m_sum += double{x[i]} * x[i];
            m_ring->Write(x, n);
            return;
        }
        const int rest = half - fill;
        if (rest >= 1) {
            for (int i = 0; i < rest; ++i) m_sum += double{x[i]} * x[i];
            // The audio before the start is taken as a mirror image of the first half window,
            // which doubles the sum. With a window of 8 and four squares adding up to 1, the sum
            // is 2 and the RMS 0.5.
            m_sum *= 2.0;
            m_ring->Write(x, rest);
            from = rest;
        } else {
            m_sum *= 2.0;
        }
        m_startFill = m_ring->GetFill();
        m_ring->SetReadIdx(half);
        // A mark lying exactly the start fill before the segment is due now, before the window
        // slides.
        if (markDue() && int64_t{m_startFill} + m_marks[m_currentMark] == m_segmentStart)
            Output(static_cast<float>(std::sqrt(std::fabs(m_sum / m_window))));
        m_started = true;
    }
    const int halfDown = m_window / 2;
    const int halfUp = (m_window + 1) / 2;
    for (int k = from; k < n; ++k) {
        const int readIndex = m_ring->GetReadIdx();
        // Read before the new sample is stored, because the ring is created at window length and
        // the write could replace the value due to leave.
        const float outgoing = m_ring->Get(readIndex);
        // The mirrored half leaves in reverse order, so reading first runs backwards and then
        // turns forward.
        m_ring->SetReadIdx(halfDown < m_counter ? readIndex + 1 : readIndex - 1);
        float incoming = 0.0f;
        const int writeIndex = m_ring->GetWriteIdx();
        // Once the segment's samples are used up, the ring is read backwards as a mirrored tail
        // and the values in x are ignored, though each one still moves the window. With a window
        // of 8 and a length of 100, input is taken up to counter 95, after the 4 samples gathered
        // first.
        if (int64_t{halfUp} + m_counter < m_segmentLength) {
            incoming = x[k];
            m_ring->Set(writeIndex, incoming);
            m_ring->SetWriteIdx(writeIndex + 1);
        } else {
            incoming = m_ring->Get(writeIndex);
            m_ring->SetWriteIdx(writeIndex - 1);
        }
        m_sum = m_sum - double{outgoing} * outgoing + double{incoming} * incoming;
        // Rounding can leave a tiny or negative remainder in the running sum, which counts as
        // silence.
        const float level =
            m_sum > 1e-35 ? static_cast<float>(std::sqrt(std::fabs(m_sum / m_window))) : 0.0f;
        // With a start fill of 4 and a segment start of 1000, a mark at 1010 is due at counter 14.
        // At most one mark is written per sample; a second at the same position follows on the
        // next, so marks must be in ascending order.
        if (markDue() &&
            int64_t{m_counter} >= int64_t{m_marks[m_currentMark]} + m_startFill - m_segmentStart)
            Output(level);
        ++m_counter;
    }
}
