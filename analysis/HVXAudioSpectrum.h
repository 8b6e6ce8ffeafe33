#pragma once
/*
 * HVXAudioSpectrum: the level overview of a song, one bucket of a left and a right level per
 * block, in a plain C record that owns both arrays (C allocator). Allocation failures are printed
 * and reported as null or 1; HVXAudioSpectrumExpand asserts (always on) a non-null record and a
 * size that stays non-negative.
 */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HVXAudioSpectrum {
    long long size;
    float* left;
    float* right;
    bool adjustedForBeats;  // the buckets were warped to an even beat spacing
} HVXAudioSpectrum;

// Size n with both arrays uninitialised; null when n is negative or an allocation fails.
HVXAudioSpectrum* HVXAudioSpectrumCreate(long long n);
void HVXAudioSpectrumDispose(HVXAudioSpectrum* spectrum);
HVXAudioSpectrum* HVXAudioSpectrumCopy(const HVXAudioSpectrum* spectrum);
// Grows (or shrinks) both arrays by sizeChange buckets, keeping their contents: 0, or 1 when
// reallocation fails (the size is then unchanged).
int HVXAudioSpectrumExpand(HVXAudioSpectrum* spectrum, long long sizeChange);
// A copy whose buckets between the first and last beat are resampled so that the beats, given
// as fractions of the song, fall at even spacing. Beats that cannot be placed (fewer than two,
// outside the spectrum, not finite, or the last not after the first) give a plain copy.
HVXAudioSpectrum* HVXAudioSpectrumCopyAdjustedForBeats(const HVXAudioSpectrum* spectrum,
                                                       const double* beats, uint32_t count);

#ifdef __cplusplus
}
#endif
