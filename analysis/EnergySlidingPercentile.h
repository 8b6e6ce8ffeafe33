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
#include <vector>

#include "EnergyFeatureExtractor.h"

namespace EnergySlidingPercentileDetail {

// The most values an entry keeps; lookups reading further take the entry-by-entry path.
inline constexpr int kMaxKept = 16;

// Entries t, t + 1, ... below end, all with windows of 2 × half + 1 values, several at a time;
// returns the first entry not worked out (t itself where there is no faster way). `work` has room
// for WorkSize(count) values.
inline size_t WorkSize(int count) { return 3 * static_cast<size_t>(std::max(count, 0)) + 8; }

template <class T>
int FullWindows(const T*, int, int t, int, int, double, T*, T*) {
    return t;
}

int FullWindows(const float* values, int count, int t, int end, int half, double fraction,
                float* out, float* work);

}  // namespace EnergySlidingPercentileDetail

template <class T>
void EnergySlidingPercentile(const T* values, int count, int maxWidth, double fraction, T* out,
                             std::vector<T>& scratch) {
    const size_t sortedSize = static_cast<size_t>(std::max(maxWidth, 1));
    scratch.resize(sortedSize + EnergySlidingPercentileDetail::WorkSize(count));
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
        values, count, t, count - maxWidth + 1, (std::max(maxWidth, 1) - 1) / 2, fraction, out,
        sorted + sortedSize);
    if (resumed != t) {
        // The held window is stale: start the next one afresh.
        t = resumed;
        held = 0;
        low = t - halfAt(t);
        high = low - 1;
    }
    for (; t < count; ++t) slide(t);
}
