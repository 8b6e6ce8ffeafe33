/*
 * Adds up overlapping frames of samples without reading again the samples that frames share. Sum
 * first measures the hops it has not met yet, each giving a sum and a range of exponents, then
 * joins the hops of the wanted frame. If that range shows that rounding was possible, the joined
 * sum is dropped and the frame's samples are added again in order. Hops are counted from the
 * buffer's front, so moving the samples to the front needs a matching Drop.
 */
#include "CFrameSums.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "analysis/InstructionSet.h"

namespace {

template <int kLanes>
struct Lanes {
    typedef int32_t Words __attribute__((vector_size(kLanes * sizeof(int32_t))));
    typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
    typedef double Doubles __attribute__((vector_size(kLanes * sizeof(double))));
};

// Always inlined, so the loop is compiled for the instruction set of the function that calls it.
// The lane count can change hop.sum only where an addition rounds, and ExactSum turns down a frame
// where that could happen.
template <int kLanes>
[[gnu::always_inline]] inline CFrameSums::Hop MeasureBy(const float* x, int n) {
    using Words = typename Lanes<kLanes>::Words;
    using Floats = typename Lanes<kLanes>::Floats;
    using Doubles = typename Lanes<kLanes>::Doubles;
    Words highest{};
    Words lowest = Words{} + 0xff;
    Doubles lanes{};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Words bits;
        std::memcpy(&bits, x + i, sizeof bits);
        const Words magnitude = bits & 0x7fffffff;
        const Words exponent = magnitude >> 23;
        highest = highest > exponent ? highest : exponent;
        // Subnormals share the unit of exponent 1 and count as 1, while zeros become 0xff and so
        // never lower the minimum.
        const Words unit = exponent > 1 ? exponent : Words{} + 1;
        const Words counted = magnitude == 0 ? Words{} + 0xff : unit;
        lowest = lowest < counted ? lowest : counted;
        Floats block;
        std::memcpy(&block, x + i, sizeof block);
        lanes += __builtin_convertvector(block, Doubles);
    }
    CFrameSums::Hop hop{0, 0xff, 0.0};
    for (int l = 0; l < kLanes; ++l) {
        hop.highest = std::max(hop.highest, static_cast<int>(highest[l]));
        hop.lowest = std::min(hop.lowest, static_cast<int>(lowest[l]));
        hop.sum += lanes[l];
    }
    for (; i < n; ++i) {
        const uint32_t magnitude = std::bit_cast<uint32_t>(x[i]) & 0x7fffffffu;
        const int exponent = static_cast<int>(magnitude >> 23);
        hop.highest = std::max(hop.highest, exponent);
        if (magnitude != 0) hop.lowest = std::min(hop.lowest, std::max(exponent, 1));
        hop.sum += x[i];
    }
    return hop;
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] CFrameSums::Hop MeasureAvx512(const float* x, int n) {
    return MeasureBy<8>(x, n);
}

[[gnu::target("avx2")]] CFrameSums::Hop MeasureAvx2(const float* x, int n) {
    return MeasureBy<4>(x, n);
}
#endif

CFrameSums::Hop Measure(const float* x, int n) {
#if defined(__x86_64__)
    switch (CurrentInstructionSet()) {
        case InstructionSet::Avx512:
            return MeasureAvx512(x, n);
        case InstructionSet::Avx2:
            return MeasureAvx2(x, n);
        case InstructionSet::Baseline:
            break;
    }
#endif
    return MeasureBy<4>(x, n);
}

double SumInOrder(const float* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return sum;
}

// No partial sum of n samples rounds when all are multiples of the smallest one's unit in the
// last place u and n times the largest stays below 2^53 u: the biased exponents differ by at
// most 29 - log2(n) (none being infinite or NaN).
double ExactSum(const CFrameSums::Hop* hops, int count, int n, bool& exact) {
    int highest = 0;
    int lowest = 0xff;
    double sum = 0.0;
    for (int h = 0; h < count; ++h) {
        highest = std::max(highest, hops[h].highest);
        lowest = std::min(lowest, hops[h].lowest);
        sum += hops[h].sum;
    }
    // For a frame of 2048, bit_width(2047) is 11 and orders is 18: 24 bits of significand, 18 of
    // spread and 11 of growth make the 53 bits of a double. A silent frame has highest 0 and
    // lowest 0xff, so it passes as well.
    const int orders = 29 - std::bit_width(static_cast<uint32_t>(std::max(n - 1, 1)));
    exact = highest < 0xff && highest - lowest <= orders;
    return sum;
}

}  // namespace

CFrameSums::CFrameSums(int frameSize, int hop, int capacity)
    : m_frameSize(frameSize), m_hop(hop), m_hops(static_cast<size_t>(capacity / hop) + 1) {}

double CFrameSums::Sum(const float* samples, int start) {
    const int first = start / m_hop;
    const int count = m_frameSize / m_hop;
    // Goes on from the last hop measured, so a frame one hop further along costs one new hop.
    for (; m_measured < first + count; ++m_measured)
        m_hops[m_measured] = Measure(samples + static_cast<size_t>(m_measured) * m_hop, m_hop);
    bool exact = false;
    const double sum = ExactSum(m_hops.data() + first, count, m_frameSize, exact);
    return exact ? sum : SumInOrder(samples + start, m_frameSize);
}

void CFrameSums::Drop(int samples) {
    // Samples dropped before they were measured have no entry here, hence the minimum.
    const int dropped = std::min(samples / m_hop, m_measured);
    std::copy(m_hops.begin() + dropped, m_hops.begin() + m_measured, m_hops.begin());
    m_measured -= dropped;
}
