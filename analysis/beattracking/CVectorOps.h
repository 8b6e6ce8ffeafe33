#pragma once
/*
 * The beat kit's vector operations on float arrays: plain loops the compiler vectorises.
 * Counts of 0 or less do nothing (Mean and StdDev give 0, MaxIndex gives -1).
 */
#include <cmath>

namespace CVectorOps {

inline void SetZero(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = 0.0f;
}

// x[i] += y[i]
inline void Add(float* x, const float* y, int n) {
    for (int i = 0; i < n; ++i) x[i] += y[i];
}

inline void Scale(float* x, float factor, int n) {
    for (int i = 0; i < n; ++i) x[i] *= factor;
}

inline void AddConstant(float* x, float constant, int n) {
    for (int i = 0; i < n; ++i) x[i] += constant;
}

inline void Square(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] *= x[i];
}

inline float Mean(const float* x, int n) {
    if (n <= 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return static_cast<float>(sum / n);
}

// Sample standard deviation: the squared deviations divided by n - 1 (0 for fewer than 2).
inline float StdDev(const float* x, int n) {
    if (n < 2) return 0.0f;
    const double mean = Mean(x, n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
    return static_cast<float>(std::sqrt(sum / (n - 1)));
}

// Index of the largest value, the first of equal values; -1 for an empty array.
inline int MaxIndex(const float* x, int n) {
    int best = n > 0 ? 0 : -1;
    for (int i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}

// Replaces every value below `limit` by `replacement`.
inline void LowerThreshold(float* x, float limit, float replacement, int n) {
    for (int i = 0; i < n; ++i)
        if (x[i] < limit) x[i] = replacement;
}

}  // namespace CVectorOps
