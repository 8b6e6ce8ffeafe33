#pragma once
/*
 * Numeric building blocks of the earlier waveform analyzers (WaveformAnalyzer and
 * WaveformAnalyzerBeta): an in-place radix-2 FFT, the Hann-windowed bin of an unwindowed
 * spectrum, tent and geometric tent blurs that work in place on a float image, and the element
 * copy between two float image views. In the analyzers' images x (columns) is time in spectrum
 * frames and y (rows) is the value index within a frame. A view with a null pointer or no rows
 * or columns leaves every routine without effect.
 */
#include <complex>

#include "engine/waveform/render/Bitmap.h"

namespace HVX {

// Forward transform of the 2^m values at x, in place and unscaled: X[k] = sum x[t] e^(-2 pi i
// kt/n). Twiddles are built by repeated single-precision multiplication within each stage; nothing
// is allocated. Does nothing for m < 0 or m > 30.
void CalcFFT(std::complex<float>* x, int m);

// Bin k of the spectrum as if its frame had been multiplied by the periodic Hann window:
// 0.5 X[k] - 0.25 (X[k-1] + X[k+1]). Bins k - 1 and k + 1 must exist.
std::complex<float> GetHanningBin(const std::complex<float>* spectrum, int k);

// Copies the common top-left block of `source` into `destination` (overlap-safe); the rest of
// the destination is left as it was.
void CopyElements(BitmapData<float> destination, BitmapData<float> source);

namespace tarvon {

// Tent blur of radius r along rows (X) or columns (Y), in place: weights r + 1 - |d| over
// (r + 1)^2, not renormalised at the borders, so edge values come out attenuated.
void BlurX(BitmapData<float> image, int r);
void BlurY(BitmapData<float> image, int r);

// Tent-weighted geometric mean of radius r, in place. Values are floored at 0.0001 before the
// logarithm; taps outside the image count as 1.0. GeomBlurX works in single precision after the
// logarithm, GeomBlurY in double precision.
void GeomBlurX(BitmapData<float> image, int r);
void GeomBlurY(BitmapData<float> image, int r);

}  // namespace tarvon
}  // namespace HVX
