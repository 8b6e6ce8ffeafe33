/*
 * Allocates, copies, resizes and beat-warps a two-channel spectrum record. Every new record comes
 * from HVXAudioSpectrumCreate, so both arrays always start out owned by the record and are
 * released together by HVXAudioSpectrumDispose. The warping works on a full copy and falls back to
 * returning that copy unchanged whenever the beats cannot be used.
 */
#include "HVXAudioSpectrum.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/assert/HVXAssert.h"

static const char kCreateSignature[] = "HVXAudioSpectrum *HVXAudioSpectrumCreate(long long)";
static const char kExpandSignature[] = "int HVXAudioSpectrumExpand(HVXAudioSpectrum *, long long)";

// Bytes for n floats, at least one so that a size of 0 is a valid allocation; 0 when n floats
// cannot be addressed.
static size_t arrayBytes(long long n) {
    // The negative test comes first because the cast would turn a negative n into a huge unsigned
    // value.
    if (n < 0 || (unsigned long long)n > SIZE_MAX / sizeof(float)) return 0;
    return n == 0 ? sizeof(float) : (size_t)n * sizeof(float);
}

HVXAudioSpectrum* HVXAudioSpectrumCreate(long long n) {
    if (n < 0) return NULL;
    HVXAudioSpectrum* spectrum = malloc(sizeof(HVXAudioSpectrum));
    if (spectrum == NULL) {
        printf("%s: malloc failed to allocate audio spectrum\n", kCreateSignature);
        return NULL;
    }
    const size_t bytes = arrayBytes(n);
    spectrum->size = n;
    spectrum->adjustedForBeats = false;
    spectrum->right = NULL;
    // A size that cannot be addressed skips malloc and takes the same failure path as running out
    // of memory.
    spectrum->left = bytes ? malloc(bytes) : NULL;
    if (spectrum->left == NULL) {
        printf("%s: malloc failed to allocate left channel data\n", kCreateSignature);
        free(spectrum);
        return NULL;
    }
    spectrum->right = malloc(bytes);
    if (spectrum->right == NULL) {
        printf("%s: malloc failed to allocate right channel data\n", kCreateSignature);
        free(spectrum->left);
        free(spectrum);
        return NULL;
    }
    return spectrum;
}

void HVXAudioSpectrumDispose(HVXAudioSpectrum* spectrum) {
    if (spectrum == NULL) return;
    free(spectrum->left);
    free(spectrum->right);
    free(spectrum);
}

HVXAudioSpectrum* HVXAudioSpectrumCopy(const HVXAudioSpectrum* spectrum) {
    if (spectrum == NULL) return NULL;
    HVXAudioSpectrum* copy = HVXAudioSpectrumCreate(spectrum->size);
    if (copy == NULL) return NULL;
    if (spectrum->size > 0) {
        memcpy(copy->left, spectrum->left, (size_t)spectrum->size * sizeof(float));
        memcpy(copy->right, spectrum->right, (size_t)spectrum->size * sizeof(float));
    }
    copy->adjustedForBeats = spectrum->adjustedForBeats;
    return copy;
}

int HVXAudioSpectrumExpand(HVXAudioSpectrum* spectrum, long long sizeChange) {
    HVX_ASSERT(spectrum);
    HVX_ASSERT(spectrum->size + sizeChange >= 0);
    const long long size = spectrum->size + sizeChange;
    const size_t bytes = arrayBytes(size);
    float* left = bytes ? realloc(spectrum->left, bytes) : NULL;
    if (left == NULL) {
        printf("%s: realloc failed to expand left channel data allocation", kExpandSignature);
        return 1;
    }
    // Stored at once, because realloc may already have released the old block. If the right
    // channel then fails, the record must not still point to it.
    spectrum->left = left;
    float* right = realloc(spectrum->right, bytes);
    if (right == NULL) {
        printf("%s: realloc failed to expand right channel data allocation", kExpandSignature);
        return 1;
    }
    spectrum->right = right;
    // The size changes only after both arrays have been resized. Buckets gained by growing are
    // uninitialised.
    spectrum->size = size;
    return 0;
}

HVXAudioSpectrum* HVXAudioSpectrumCopyAdjustedForBeats(const HVXAudioSpectrum* spectrum,
                                                       const double* beats, uint32_t count) {
    if (spectrum == NULL) return NULL;
    HVXAudioSpectrum* copy = HVXAudioSpectrumCopy(spectrum);
    // Fewer than two beats enclose no stretch to warp, and a count of 1 would make the step below
    // divide by zero.
    if (copy == NULL || beats == NULL || count < 2) return copy;

    const long long size = spectrum->size;
    long long* positions = malloc(count * sizeof(long long));
    if (positions == NULL) return copy;
    // Every beat must land inside the spectrum, or the resampling would read outside it.
    for (uint32_t i = 0; i < count; ++i) {
        const double position = beats[i] * (double)size;
        // The bound keeps llround within the range of long long. With 100 buckets, a beat at 0.25
        // lands in bucket 25, while 0.996 rounds to 100, is out of range and cancels the warp.
        const long long bucket =
            isfinite(position) && fabs(position) < 4e18 ? llround(position) : -1;
        if (bucket < 0 || bucket >= size) {
            free(positions);
            return copy;
        }
        positions[i] = bucket;
    }
    const long long first = positions[0];
    const long long last = positions[count - 1];
    if (last <= first) {
        free(positions);
        return copy;
    }

    // Buckets per beat after warping. Beats at buckets 10, 14 and 30 give a step of 10, which
    // moves the middle beat to bucket 20.
    const double step = (double)(last - first) / (count - 1);
    // Continuing that example, k = 5 is beat 0.5, whose source is 10 + 4 × 0.5 = 12, so bucket 15
    // takes the level of bucket 12. The loop stops short of the last beat, whose bucket already
    // holds its own level from the copy.
    for (long long k = 0; k < last - first; ++k) {
        const double beat = k / step;
        const int32_t j = (int32_t)floor(beat);
        const uint32_t next = (uint32_t)j + 1 < count - 1 ? (uint32_t)j + 1 : count - 1;
        const double source = (double)(positions[next] - positions[j]) * (beat - j) + positions[j];
        const long long i = (long long)floor(source);
        // Capping the right-hand neighbour at the last beat keeps the read inside the arrays.
        const long long i1 = i + 1 < last ? i + 1 : last;
        const double f = source - i;
        // Reads come from the untouched original and writes go to the copy; working in place would
        // read buckets that were already warped.
        copy->left[first + k] = (float)(spectrum->left[i1] * f + spectrum->left[i] * (1.0 - f));
        copy->right[first + k] = (float)(spectrum->right[i1] * f + spectrum->right[i] * (1.0 - f));
    }
    copy->adjustedForBeats = true;
    free(positions);
    return copy;
}
