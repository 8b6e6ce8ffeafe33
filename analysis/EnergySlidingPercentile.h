#pragma once
/*
 * The running percentile of a series over centred windows that never leave it: entry t reads the
 * values t - J to t + J with J = (min(t + 1, maxWidth, count - t) - 1) / 2. The sorted window is
 * kept from entry to entry (one value leaves and one enters, or two enter or leave at the ends),
 * which gives the same result as sorting every window afresh.
 */
#include <algorithm>
#include <vector>

#include "EnergyFeatureExtractor.h"

template <class T>
void EnergySlidingPercentile(const T* values, int count, int maxWidth, double fraction, T* out,
                             std::vector<T>& scratch) {
    // Plain loops over a small array: the window holds at most maxWidth values.
    scratch.resize(std::max(maxWidth, 1));
    T* sorted = scratch.data();
    int held = 0;
    int low = 0;
    int high = -1;  // the window [low, high] is held in `sorted`
    for (int t = 0; t < count; ++t) {
        const int half = (std::min({t + 1, maxWidth, count - t}) - 1) / 2;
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
    }
}
