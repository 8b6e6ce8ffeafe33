/*
 * Holds a complex FFT, a Hann window applied to a finished spectrum, an image copy and four
 * one-directional blurs. Each blur hands a line kernel to ForEachRow or ForEachColumn, which
 * describes each row or column as a Line and lends one scratch buffer to them all. The kernel
 * computes a whole line into the scratch and then copies it back, so the image changes in place.
 * No state is kept between calls.
 */
#include "WaveformRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace HVX {

namespace {

constexpr double kPi = 3.141592653589793;
// Keeps the logarithm finite: zero and negative values count as 0.0001, whose logarithm is about
// -9.21.
constexpr double kGeometricFloor = 0.0001;

// Written out so that the compiler's NaN-recovering complex multiply is not used.
std::complex<float> Multiply(std::complex<float> a, std::complex<float> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

bool IsEmpty(const BitmapData<float>& image) {
    return image.pixels == nullptr || image.width <= 0 || image.height <= 0;
}

// One line of `count` values `step` bytes apart, starting at `first`.
struct Line {
    float* first;
    int count;
    intptr_t step;

    // The step is in bytes because a column advances by the image stride. The same kernel can thus
    // walk rows, with a step of 4, and columns.
    float& operator[](int i) const {
        return *reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(first) + i * step);
    }
};

template <class Kernel>
void ForEachRow(BitmapData<float> image, Kernel kernel) {
    if (IsEmpty(image)) return;
    std::vector<float> scratch(static_cast<size_t>(image.width));
    for (int y = 0; y < image.height; ++y)
        kernel(Line{image.Row(y), image.width, static_cast<intptr_t>(sizeof(float))}, scratch);
}

template <class Kernel>
void ForEachColumn(BitmapData<float> image, Kernel kernel) {
    if (IsEmpty(image)) return;
    // Sized for one full line, as the kernels index it by position in the line without a check.
    std::vector<float> scratch(static_cast<size_t>(image.height));
    for (int x = 0; x < image.width; ++x)
        kernel(Line{image.pixels + x, image.height, static_cast<intptr_t>(image.stride)}, scratch);
}

void TentLine(const Line& line, std::vector<float>& out, int r) {
    // The sum of the full set of tent weights: for r = 2, 1 + 2 + 3 + 2 + 1 = 9. It is not reduced
    // at the ends, where missing neighbours count as 0: with r = 1, a line of ones becomes 3/4 at
    // both ends.
    const float norm = static_cast<float>((r + 1) * (r + 1));
    for (int x = 0; x < line.count; ++x) {
        float sum = 0.0f;
        const int last = std::min(line.count - 1, x + r);
        for (int k = std::max(0, x - r); k <= last; ++k)
            sum += static_cast<float>(r + 1 - std::abs(k - x)) * line[k];
        out[static_cast<size_t>(x)] = sum / norm;
    }
    // Copied back only now, since later positions still needed the old values of earlier ones.
    for (int x = 0; x < line.count; ++x) line[x] = out[static_cast<size_t>(x)];
}

double FlooredLog(float value) {
    return std::log(std::max(static_cast<double>(value), kGeometricFloor));
}

void GeometricLineSingle(const Line& line, std::vector<float>& out, int r) {
    const float norm = static_cast<float>((r + 1) * (r + 1));
    for (int x = 0; x < line.count; ++x) {
        float sum = 0.0f;
        const int last = std::min(line.count - 1, x + r);
        for (int k = std::max(0, x - r); k <= last; ++k)
            sum += static_cast<float>((r + 1 - std::abs(k - x)) * FlooredLog(line[k]));
        out[static_cast<size_t>(x)] = std::exp(sum / norm);
    }
    for (int x = 0; x < line.count; ++x) line[x] = out[static_cast<size_t>(x)];
}

// Sums and divides in double and rounds once, when the result is stored.
void GeometricLineDouble(const Line& line, std::vector<float>& out, int r) {
    const double norm = static_cast<double>((r + 1) * (r + 1));
    for (int x = 0; x < line.count; ++x) {
        double sum = 0.0;
        const int last = std::min(line.count - 1, x + r);
        for (int k = std::max(0, x - r); k <= last; ++k)
            sum += (r + 1 - std::abs(k - x)) * FlooredLog(line[k]);
        out[static_cast<size_t>(x)] = static_cast<float>(std::exp(sum / norm));
    }
    for (int x = 0; x < line.count; ++x) line[x] = out[static_cast<size_t>(x)];
}

}  // namespace

// Transforms 2^m values in place, with a negative exponent and no scaling. The limit of 30 keeps 1
// << m within int.
void CalcFFT(std::complex<float>* x, int m) {
    if (x == nullptr || m < 0 || m > 30) return;
    const int n = 1 << m;
    // Puts the input in bit-reversed order; the first and last index map to themselves. For m = 3,
    // index 1 (001) trades with 4 (100). Testing i < j swaps each pair once, where a second swap
    // would undo it.
    for (int i = 1; i < n - 1; ++i) {
        int j = 0;
        for (int bit = 0; bit < m; ++bit) j |= ((i >> bit) & 1) << (m - 1 - bit);
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int s = 0; s < m; ++s) {
        const int h = 1 << s;
        // Stage s joins pairs of transforms of length h into ones of length 2h. Its factors are
        // the powers of e^(-i pi / h), built up in `w` by repeated multiplication.
        const std::complex<float> step(static_cast<float>(std::cos(kPi / h)),
                                       -static_cast<float>(std::sin(kPi / h)));
        std::complex<float> w(1.0f, 0.0f);
        for (int j = 0; j < h; ++j) {
            for (int k = j; k < n; k += 2 * h) {
                const std::complex<float> t = Multiply(w, x[k + h]);
                // Written before x[k], whose old value both results need.
                x[k + h] = {x[k].real() - t.real(), x[k].imag() - t.imag()};
                x[k] = {x[k].real() + t.real(), x[k].imag() + t.imag()};
            }
            w = Multiply(w, step);
        }
    }
}

// Equals 0.5 X[k] - 0.25 (X[k - 1] + X[k + 1]), the same as multiplying the samples by a Hann
// window before the transform. Both neighbours are read, so k must be at least 1 and k + 1 must
// lie inside the array.
std::complex<float> GetHanningBin(const std::complex<float>* spectrum, int k) {
    const std::complex<float> a(0.5f, 0.0f);
    const std::complex<float> sides(spectrum[k - 1].real() + spectrum[k + 1].real(),
                                    spectrum[k - 1].imag() + spectrum[k + 1].imag());
    const std::complex<float> inner = Multiply(a, sides);
    return Multiply(a, {spectrum[k].real() - inner.real(), spectrum[k].imag() - inner.imag()});
}

void CopyElements(BitmapData<float> destination, BitmapData<float> source) {
    if (destination.pixels == nullptr || source.pixels == nullptr) return;
    const int rows = std::min(destination.height, source.height);
    const int columns = std::min(destination.width, source.width);
    if (rows <= 0 || columns <= 0) return;
    // With equal widths and no padding between rows, the shared rows form one block and a single
    // move is enough. Otherwise just the common top left area is copied, row by row.
    if (destination.stride == source.stride && destination.width == source.width &&
        static_cast<int64_t>(source.stride) == static_cast<int64_t>(source.width) * 4) {
        std::memmove(destination.pixels, source.pixels,
                     static_cast<size_t>(rows) * static_cast<size_t>(source.stride));
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memmove(destination.Row(y), source.Row(y),
                     static_cast<size_t>(columns) * sizeof(float));
}

namespace tarvon {

// A negative radius leaves the image alone, and 0 writes the same values back. BlurX followed by
// BlurY spreads values in both directions.
void BlurX(BitmapData<float> image, int r) {
    if (r < 0) return;
    ForEachRow(image, [r](const Line& line, std::vector<float>& out) { TentLine(line, out, r); });
}

void BlurY(BitmapData<float> image, int r) {
    if (r < 0) return;
    ForEachColumn(image,
                  [r](const Line& line, std::vector<float>& out) { TentLine(line, out, r); });
}

// Radius 0 is not a plain copy here: values below 0.0001 are still raised to that floor.
void GeomBlurX(BitmapData<float> image, int r) {
    if (r < 0) return;
    ForEachRow(image, [r](const Line& line, std::vector<float>& out) {
        GeometricLineSingle(line, out, r);
    });
}

// Works down the columns in double, while GeomBlurX sums in float, so an image and its transpose
// need not give identical bits.
void GeomBlurY(BitmapData<float> image, int r) {
    if (r < 0) return;
    ForEachColumn(image, [r](const Line& line, std::vector<float>& out) {
        GeometricLineDouble(line, out, r);
    });
}

}  // namespace tarvon
}  // namespace HVX
