#pragma once
/*
 * The lag products of the onset autocorrelation, a block of lags at a time.
 */
#include <cstdint>

#include "AlignedVector.h"

namespace HVX::tarvon {

inline constexpr int kLagBlock = 8;

// For each lag of first .. first + kLagBlock - 1, the sum of curve[start + i] *
// curve[start + i + lag] over the i < length that stay inside the curve (0 when none do), the
// products added one by one in order: the lags' sums advance side by side, so their additions do
// not wait on each other, and each gives the bits of its own sum.
void LagProducts(const AlignedVector<float>& curve, int64_t start, int64_t length, int64_t first,
                 double* sums);

}  // namespace HVX::tarvon
