#pragma once
/*
 * The running percentile of a series over centred windows that never leave it: entry t reads the
 * values t - J to t + J with J = (min(t + 1, maxWidth, count - t) - 1) / 2, and gives what
 * LookupValue reads from them sorted. The values must be finite.
 *
 * Where windows have their full width, several neighbouring entries are worked out side by side:
 * each keeps the few smallest values of its window that the lookup reads, in order, by
 * compare-exchange (branch-free loops the compiler vectorises). Near the ends the sorted window is
 * kept from entry to entry (one value leaves and one enters, or two enter or leave). Both give
 * the same values as sorting every window afresh.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "EnergyFeatureExtractor.h"

namespace EnergySlidingPercentileDetail {

// The most values an entry keeps; lookups reading further take the entry-by-entry path.
inline constexpr int kMaxKept = 16;

// Entries t, t + 1, ... below end, all with windows of 2 × half + 1 values, several at a time;
// returns the first entry not worked out (t itself where there is no faster way).
template <class T>
int FullWindows(const T*, int t, int, int, double, T*) {
    return t;
}

#if defined(__SSE__)
inline int FullWindows(const float* values, int t, int end, int half, double fraction, float* out) {
    constexpr int kLanes = 8;  // two registers of four, for independent instruction chains
    const int width = 2 * half + 1;
    if (width < 2 || !(fraction > 0.0)) return t;
    const LookupPlace place = LookupPlaceOf(width, fraction);
    const int keep = place.index + 2;
    if (keep > kMaxKept) return t;
    for (; t + kLanes <= end; t += kLanes) {
        // kept[k] holds the (k + 1)th smallest value so far of each lane's window.
        __m128 kept[kMaxKept][2];
        for (int k = 0; k < keep; ++k) {
            kept[k][0] = kept[k][1] = _mm_set1_ps(std::numeric_limits<float>::infinity());
        }
        for (int j = -half; j <= half; ++j) {
            __m128 entering[2] = {_mm_loadu_ps(values + t + j), _mm_loadu_ps(values + t + j + 4)};
            for (int k = 0; k < keep; ++k) {
                for (int h = 0; h < 2; ++h) {
                    // Exact for finite values: min and max pick one of the two.
                    const __m128 low = _mm_min_ps(entering[h], kept[k][h]);
                    entering[h] = _mm_max_ps(kept[k][h], entering[h]);
                    kept[k][h] = low;
                }
            }
        }
        alignas(16) float atIndex[kLanes];
        alignas(16) float afterIndex[kLanes];
        _mm_store_ps(atIndex, kept[place.index][0]);
        _mm_store_ps(atIndex + 4, kept[place.index][1]);
        _mm_store_ps(afterIndex, kept[place.index + 1][0]);
        _mm_store_ps(afterIndex + 4, kept[place.index + 1][1]);
        for (int l = 0; l < kLanes; ++l) {
            out[t + l] = static_cast<float>(LookupValueAt(atIndex[l], afterIndex[l], place));
        }
    }
    return t;
}
#endif

}  // namespace EnergySlidingPercentileDetail

template <class T>
void EnergySlidingPercentile(const T* values, int count, int maxWidth, double fraction, T* out,
                             std::vector<T>& scratch) {
    scratch.resize(std::max(maxWidth, 1));
    T* sorted = scratch.data();
    int held = 0;
    int low = 0;
    int high = -1;  // the window [low, high] is held in `sorted`
    const auto halfAt = [&](int t) { return (std::min({t + 1, maxWidth, count - t}) - 1) / 2; };
    const auto slide = [&](int t) {
        const int half = halfAt(t);
        for (; low < t - half; ++low) {
            const T leaving = values[low];
            int j = 0;
            while (j < held - 1 && !(sorted[j] == leaving)) ++j;
            for (; j < held - 1; ++j) sorted[j] = sorted[j + 1];
            --held;
        }
        for (; high < t + half; ++high) {
            const T entering = values[high + 1];
            int j = held;
            while (j > 0 && entering < sorted[j - 1]) {
                sorted[j] = sorted[j - 1];
                --j;
            }
            sorted[j] = entering;
            ++held;
        }
        out[t] = static_cast<T>(LookupValue(sorted, held, fraction));
    };
    // Windows have their full width from entry maxWidth - 1 to entry count - maxWidth.
    const int fullBegin = std::max(maxWidth - 1, 0);
    int t = 0;
    for (; t < count && t < fullBegin; ++t) slide(t);
    const int resumed = EnergySlidingPercentileDetail::FullWindows(
        values, t, count - maxWidth + 1, (std::max(maxWidth, 1) - 1) / 2, fraction, out);
    if (resumed != t) {
        // The held window is stale: start the next one afresh.
        t = resumed;
        held = 0;
        low = t - halfAt(t);
        high = low - 1;
    }
    for (; t < count; ++t) slide(t);
}
