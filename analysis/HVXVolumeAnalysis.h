#pragma once
/*
 * The plain C loudness histogram: `size` buckets of sample magnitudes (bucket i holds i/size up to
 * (i + 1)/size), measured as an RMS level in dB. Levels are negative dB; 1.0 (a positive value)
 * means "no data". Argument checks are always-on assertions naming this source, the function and
 * the expression: they guard the caller's contract, never the samples.
 */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct histogram {
    uint64_t data[1000];
    uint64_t size;
} histogram;

void HVXClearVolume(uint64_t* hist, uint64_t size);
// NaN counts in bucket 0; everything else is limited to -1 to 1 first.
void HVXAddVolumeSample(uint64_t* hist, uint64_t size, float sample);
float HVXRangeVolumeDB(const uint64_t* hist, uint64_t size, int min, int max);
float HVXThresholdVolumeDB(const uint64_t* hist, uint64_t size, float threshold);
float HVXVolumeDB(const uint64_t* hist, uint64_t size);
bool HVXVolumeIsClipped(const uint64_t* hist, uint64_t size, float threshold);
void HVXPrintHistogram(const uint64_t* hist, uint64_t size, int rows);

#ifdef __cplusplus
}
#endif
