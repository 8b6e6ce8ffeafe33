/*
 * Counts sample magnitudes in a caller-owned array of buckets and derives RMS levels and clipping
 * from the counts. HVXClearVolume must run before the first sample is added unless the array is
 * already zero. The level functions all end in HVXRangeVolumeDB.
 */
#include "HVXVolumeAnalysis.h"

#include <math.h>
#include <stdio.h>

#include "platform/assert/HVXAssert.h"

void HVXClearVolume(uint64_t* hist, uint64_t size) {
    HVX_ASSERT(hist != NULL);
    HVX_ASSERT(0 < size);
    for (uint64_t i = 0; i < size; ++i) hist[i] = 0;
}

void HVXAddVolumeSample(uint64_t* hist, uint64_t size, float sample) {
    HVX_ASSERT(hist != NULL);
    HVX_ASSERT(0 < size);
    /* NaN fails both comparisons below and would reach the integer conversion, which is undefined
       for it. */
    if (isnan(sample)) sample = 0.0f;
    if (sample < -1.0f) sample = -1.0f;
    if (sample > 1.0f) sample = 1.0f;
    /* With 1000 buckets, -0.5 goes to bucket 500; full scale gives 1000 and is put into the last
       bucket, 999. */
    const uint64_t bucket = (uint64_t)(int)fabsf(sample * (float)size);
    ++hist[bucket < size - 1 ? bucket : size - 1];
}

float HVXRangeVolumeDB(const uint64_t* hist, uint64_t size, int min, int max) {
    HVX_ASSERT(hist != NULL);
    HVX_ASSERT(0 < size);
    HVX_ASSERT(0 <= min && min <= max);
    float squares = 0.0f;
    uint64_t total = 0;
    for (uint64_t i = (uint64_t)min; i <= (uint64_t)max && i < size; ++i) {
        /* Each sample counts with the middle of its bucket, so bucket 0 gives 0.0005 for 1000
           buckets and the logarithm never sees zero. */
        const float level = (float)((i + 0.5) / size);
        squares += level * level * (float)hist[i];
        total += hist[i];
    }
    if (total == 0) return 1.0f;
    return 20.0f * log10f(sqrtf(squares / (float)total));
}

float HVXThresholdVolumeDB(const uint64_t* hist, uint64_t size, float threshold) {
    HVX_ASSERT(hist != NULL);
    HVX_ASSERT(0 < size);
    HVX_ASSERT(threshold <= 0.0);
    uint64_t top = 0;
    for (uint64_t i = size; i > 0; --i) {
        if (hist[i - 1] != 0) {
            top = i - 1;
            break;
        }
    }
    /* The threshold is relative to the loudest filled bucket. With top 999 of 1000 and -20 dB, x
       is about 0.09995 and low is 99. A threshold of at most 0 keeps low from passing top, as the
       range check requires. */
    const float x = powf(10.0f, threshold / 20.0f + log10f((float)((top + 0.5) / size)));
    int low = (int)((float)size * x);
    if (low < 0) low = 0;
    return HVXRangeVolumeDB(hist, size, low, (int)top);
}

float HVXVolumeDB(const uint64_t* hist, uint64_t size) {
    return HVXRangeVolumeDB(hist, size, 0, (int)(size - 1));
}

bool HVXVolumeIsClipped(const uint64_t* hist, uint64_t size, float threshold) {
    HVX_ASSERT(hist != NULL);
    HVX_ASSERT(0 < size);
    HVX_ASSERT(0.0f <= threshold && threshold <= 1.0f);
    /* 0.997 of 1000 buckets starts at 997, so three samples in buckets 997 to 999 count as
       clipped. A threshold of 1 starts past the end and gives false. */
    const int start = (int)((float)size * threshold);
    if ((uint64_t)start >= size) return false;
    uint64_t count = 0;
    for (uint64_t i = (uint64_t)start; i < size; ++i) count += hist[i];
    return count >= 3;
}

void HVXPrintHistogram(const uint64_t* hist, uint64_t size, int rows) {
    HVX_ASSERT(hist != NULL);
    for (int row = 0; row < rows; ++row) {
        unsigned long long sum = 0;
        for (uint64_t i = 0; i < size; ++i) {
            /* Maps buckets to rows in integers: with 1000 buckets and 10 rows, bucket 250 falls in
               row 2, printed as 0.20 to 0.30. */
            if ((i * (uint64_t)rows) / size == (uint64_t)row) sum += hist[i];
        }
        printf("[%3.2f - %3.2f] : %llu\n", (double)row / rows, (double)(row + 1) / rows, sum);
    }
}
