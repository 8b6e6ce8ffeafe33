/*
 * Builds spectra from plain vectors and copies their levels back into vectors for comparison. The
 * smart pointer hands each spectrum to the library's dispose function when it goes out of scope.
 */
#pragma once
// Level records built in tests, released by their unique_ptr.
#include <memory>
#include <vector>

#include "analysis/HVXAudioSpectrum.h"

struct HVXSpectrumDeleter {
    void operator()(HVXAudioSpectrum* spectrum) const { HVXAudioSpectrumDispose(spectrum); }
};
using HVXSpectrumPointer = std::unique_ptr<HVXAudioSpectrum, HVXSpectrumDeleter>;

// The left vector sets the size, so the right one needs at least as many values.
inline HVXSpectrumPointer HVXMakeSpectrum(const std::vector<float>& left,
                                          const std::vector<float>& right) {
    HVXSpectrumPointer spectrum(HVXAudioSpectrumCreate(static_cast<long long>(left.size())));
    for (size_t i = 0; i < left.size(); ++i) {
        spectrum->left[i] = left[i];
        spectrum->right[i] = right[i];
    }
    return spectrum;
}

// n levels, all 0 except a 1 at the given bucket (left) and a 0.5 there (right).
inline HVXSpectrumPointer HVXMakeSpike(size_t n, size_t bucket) {
    std::vector<float> left(n, 0.0f);
    std::vector<float> right(n, 0.0f);
    // The bucket must be below n, as indexing is unchecked. With n = 4 and bucket 2, left becomes
    // 0, 0, 1, 0.
    left[bucket] = 1.0f;
    right[bucket] = 0.5f;
    return HVXMakeSpectrum(left, right);
}

inline std::vector<float> HVXLeftLevels(const HVXAudioSpectrum& spectrum) {
    return std::vector<float>(spectrum.left, spectrum.left + spectrum.size);
}

inline std::vector<float> HVXRightLevels(const HVXAudioSpectrum& spectrum) {
    return std::vector<float>(spectrum.right, spectrum.right + spectrum.size);
}
