/*
 * Runs a direct-form FIR filter one sample at a time over its own history, so one instance serves
 * one signal and Reset separates it from the next.
 */
#include "CFIRFilter.h"

#include <algorithm>
#include <new>

#include "CTactusResult.h"

namespace zplOnsetTracking {

CFIRFilter::CFIRFilter(const float* coefficients, int taps)
    : m_coefficients(coefficients, coefficients + taps), m_history(taps, 0.0f) {}

int CFIRFilter::CreateInstance(CFIRFilter*& filter, const float* coefficients, int taps) {
    filter = nullptr;
    if (!coefficients || taps < 1) return kTactusInvalidArgument;
    filter = new (std::nothrow) CFIRFilter(coefficients, taps);
    return filter ? kTactusNoError : kTactusAllocationFailed;
}

int CFIRFilter::DestroyInstance(CFIRFilter* filter) {
    delete filter;
    return kTactusNoError;
}

void CFIRFilter::Reset() { std::fill(m_history.begin(), m_history.end(), 0.0f); }

float CFIRFilter::Filter(float x) {
    // Copies from the back so that no sample is overwritten before it has moved; the oldest one
    // drops out.
    std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
    m_history[0] = x;
    float sum = 0.0f;
    for (size_t i = 0; i < m_history.size(); ++i) sum += m_history[i] * m_coefficients[i];
    return sum;
}

}  // namespace zplOnsetTracking
