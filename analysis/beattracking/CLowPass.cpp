/*
 * Filters samples in place with one second-order section per channel. SetLowPass sets the
 * coefficients all channels share, and until then the defaults let samples through at their own
 * value. Each channel's state carries over from one Process call to the next.
 */
#include "CLowPass.h"

#include <cmath>
#include <new>

#include "CTactusResult.h"

int CLowPass::CreateInstance(CLowPass*& filter, int sampleRate, int channels) {
    filter = nullptr;
    if (sampleRate <= 0) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    filter = new (std::nothrow) CLowPass(sampleRate, channels);
    return filter ? kTactusNoError : kTactusAllocationFailed;
}

int CLowPass::DestroyInstance(CLowPass*& filter) {
    if (!filter) return kTactusInvalidArgument;
    delete filter;
    filter = nullptr;
    return kTactusNoError;
}

CLowPass::CLowPass(int sampleRate, int channels) : m_sampleRate(sampleRate), m_states(channels) {}

int CLowPass::SetLowPass(float frequency, float quality) {
    // The negated test also rejects NaN, for which each comparison is false.
    if (!(frequency > 0.0f && frequency < m_sampleRate / 2 && quality > 0.0f))
        return kTactusInvalidArgument;
    const double w = 2.0 * M_PI * frequency / m_sampleRate;
    const double alpha = std::sin(w) / (2.0 * quality);
    const double a0 = 1.0 + alpha;
    // At a quarter of the rate and quality 0.5, w is pi / 2, alpha 1 and a0 2, so b0 is 0.25, b1
    // 0.5 and both a1 and a2 come to about 0.
    m_b0 = (1.0 - std::cos(w)) / 2.0 / a0;
    m_b1 = (1.0 - std::cos(w)) / a0;
    m_b2 = m_b0;
    m_a1 = -2.0 * std::cos(w) / a0;
    m_a2 = (1.0 - alpha) / a0;
    return kTactusNoError;
}

int CLowPass::Process(float* samples, int count, int channel) {
    if (!samples || count < 0 || channel < 0 || channel >= static_cast<int>(m_states.size()))
        return kTactusInvalidArgument;
    State& s = m_states[channel];
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = m_b0 * x + m_b1 * s.x1 + m_b2 * s.x2 - m_a1 * s.y1 - m_a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        samples[i] = static_cast<float>(y);
    }
    return kTactusNoError;
}

void CLowPass::Reset() {
    for (State& s : m_states) s = State{};
}
