#pragma once
// A plain FIR filter of the onset tracker: y = sum of history[i] * coefficient[i], newest first.
#include <vector>

namespace zplOnsetTracking {

class CFIRFilter {
public:
    // Copies the coefficients and zeroes the history; 5000003 for no coefficients.
    static int CreateInstance(CFIRFilter*& filter, const float* coefficients, int taps);
    static int DestroyInstance(CFIRFilter* filter);

    void Reset();
    float Filter(float x);

private:
    explicit CFIRFilter(const float* coefficients, int taps);

    std::vector<float> m_coefficients;
    std::vector<float> m_history;
};

}  // namespace zplOnsetTracking
