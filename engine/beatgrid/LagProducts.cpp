/*
 * Walks the curve once for eight neighbouring lags, keeping one running sum per lag in a vector,
 * then finishes each lag by itself where the end of the curve cuts it short.
 */
#include "LagProducts.h"

#include <algorithm>
#include <cstring>

namespace HVX::tarvon {

// A product of two floats is exact in double; only the additions round.
[[gnu::target_clones("avx512f", "avx2", "default")]] void LagProducts(
    const AlignedVector<float>& curve, int64_t start, int64_t length, int64_t first, double* sums) {
    typedef float Floats __attribute__((vector_size(kLagBlock * sizeof(float))));
    typedef double Doubles __attribute__((vector_size(kLagBlock * sizeof(double))));
    const int64_t remaining = static_cast<int64_t>(curve.size()) - start;
    int64_t counts[kLagBlock];
    int64_t common = length;
    // Each higher lag runs out one sample sooner: with remaining 100, first 90 and length 50 the
    // counts fall from 10 to 3. Stopping the vector loop at 3 keeps its eight-float load inside
    // the curve.
    for (int l = 0; l < kLagBlock; ++l) {
        counts[l] = std::min(length, remaining - first - l);
        common = std::min(common, counts[l]);
    }
    const float* x = curve.data() + start;
    Doubles lanes{};
    for (int64_t i = 0; i < common; ++i) {
        Floats y;
        std::memcpy(&y, x + first + i, sizeof y);
        lanes += static_cast<double>(x[i]) * __builtin_convertvector(y, Doubles);
    }
    for (int l = 0; l < kLagBlock; ++l) {
        double sum = lanes[l];
        // common goes negative when the highest lag starts past the end, hence the clamp to 0.
        for (int64_t i = std::max<int64_t>(common, 0); i < counts[l]; ++i)
            sum += static_cast<double>(x[i]) * x[i + first + l];
        sums[l] = counts[l] < 1 ? 0.0 : sum;
    }
}

}  // namespace HVX::tarvon
