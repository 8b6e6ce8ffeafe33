/*
 * Checks the numeric helpers below the analysis and drawing code: an in-place FFT, a Hann-weighted
 * spectrum bin, linear and geometric blurs, and a block copy between bitmaps. Expected values come
 * from FFTW or from sums small enough to work out by hand. The blur tests depend on the weights of
 * taps beyond the border being dropped without rescaling the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/waveform/analysis/WaveformRoutines.h"
#include "platform/fftw/HVXFFT.h"

namespace {

using Complex = std::complex<float>;
using HVX::Bitmap;
using HVX::BitmapData;

TEST(WaveformRoutines, CalcFFTAgreesWithFFTWOnRandomVectors) {
    // The fixed seed repeats the same vectors on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int m = 1; m <= 14; ++m) {
        SCOPED_TRACE(m);
        const int n = 1 << m;
        std::vector<Complex> ours(static_cast<size_t>(n));
        for (Complex& x : ours) x = {value(random), value(random)};
        // Real and imaginary parts alternate, so n complex values take 2n floats.
        HVXAlignedFloats reference = HVXAlignedFloatArray(2 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            reference[2 * i] = ours[static_cast<size_t>(i)].real();
            reference[2 * i + 1] = ours[static_cast<size_t>(i)].imag();
        }
        HVXFFTPlan::get(HVXFFTKind::ComplexForward, n, true)
            .executeComplex(reference.get(), reference.get());
        // This call overwrites its input, which is why the values were copied to `reference`
        // beforehand.
        HVX::CalcFFT(ours.data(), m);

        double error = 0.0;
        double norm = 0.0;
        for (int i = 0; i < n; ++i) {
            const Complex expected(reference[2 * i], reference[2 * i + 1]);
            // std::norm is the squared magnitude, hence the square roots in the final check. The
            // error is measured against the size of the whole spectrum, so one tolerance serves
            // lengths from 2 to 16384.
            error += std::norm(ours[static_cast<size_t>(i)] - expected);
            norm += std::norm(expected);
        }
        EXPECT_LT(std::sqrt(error), 1e-3 * std::sqrt(norm));
    }
}

TEST(WaveformRoutines, CalcFFTSmallAndClosedFormCases) {
    Complex single[1] = {{0.25f, -3.0f}};
    // m is the base-2 logarithm of the length, so 0 means a single value, which is its own
    // transform.
    HVX::CalcFFT(single, 0);
    EXPECT_EQ(single[0], Complex(0.25f, -3.0f));

    Complex pair[2] = {{1.0f, 2.0f}, {3.0f, -5.0f}};
    HVX::CalcFFT(pair, 1);
    // Two points reduce to sum and difference: (1 + 3, 2 - 5) = (4, -3) and (1 - 3, 2 + 5) = (-2,
    // 7).
    EXPECT_EQ(pair[0], Complex(4.0f, -3.0f));
    EXPECT_EQ(pair[1], Complex(-2.0f, 7.0f));

    // An impulse spreads evenly, giving 1 in each bin, while a constant gathers in bin 0 as n.
    // This also fixes the scaling: the forward transform does not divide by n.
    for (int m : {3, 10}) {
        SCOPED_TRACE(m);
        const int n = 1 << m;
        std::vector<Complex> impulse(static_cast<size_t>(n));
        impulse[0] = 1.0f;
        std::vector<Complex> constant(static_cast<size_t>(n), 1.0f);
        HVX::CalcFFT(impulse.data(), m);
        HVX::CalcFFT(constant.data(), m);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(std::abs(impulse[static_cast<size_t>(k)] - Complex(1.0f)), 0.0, 1e-6) << k;
            const float expected = k == 0 ? static_cast<float>(n) : 0.0f;
            EXPECT_NEAR(std::abs(constant[static_cast<size_t>(k)] - expected), 0.0, 1e-3) << k;
        }
    }
}

TEST(WaveformRoutines, HanningBinOfAUnitBin) {
    std::vector<Complex> spectrum(8);
    spectrum[4] = 1.0f;
    // The result is half the bin minus a quarter of each neighbour, which is a Hann window applied
    // in the frequency domain. A unit at 4 therefore gives 0.5 there, -0.25 at 3 and 5, and 0 at
    // 2.
    EXPECT_EQ(HVX::GetHanningBin(spectrum.data(), 4), Complex(0.5f));
    EXPECT_EQ(HVX::GetHanningBin(spectrum.data(), 3), Complex(-0.25f));
    EXPECT_EQ(HVX::GetHanningBin(spectrum.data(), 5), Complex(-0.25f));
    EXPECT_EQ(HVX::GetHanningBin(spectrum.data(), 2), Complex(0.0f));
}

// Writes through Row(y) because a row can be padded beyond its width.
Bitmap<float> Filled(int width, int height, float value) {
    Bitmap<float> image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.Row(y)[x] = value;
    return image;
}

// The value at distance `edge` from a border as a fraction of the interior, for radius 6.
struct Edge {
    int distance;
    double fraction;
};

TEST(WaveformRoutines, BlursAttenuateTheBordersByTheMissingTaps) {
    const float c = 3.0f;
    // Radius 6 has weights 1 to 7 and back to 1, which sum to 49. At the border 7 + 6 + ... + 1 =
    // 28 of them hit the image, one step in 34, and from distance 6 on the full 49.
    const Edge tent[] = {{0, 28.0 / 49.0}, {1, 34.0 / 49.0}, {6, 1.0}, {10, 1.0}};
    const Edge geometric[] = {{0, 28.0 / 49.0}, {1, 34.0 / 49.0}, {6, 1.0}};
    // Width 21 pads the rows, so the column filters must step by the stride.
    for (bool alongX : {true, false}) {
        SCOPED_TRACE(alongX ? "X" : "Y");
        Bitmap<float> image = alongX ? Filled(21, 3, c) : Filled(3, 21, c);
        Bitmap<float> zeros = alongX ? Filled(21, 3, 0.0f) : Filled(3, 21, 0.0f);
        if (alongX) {
            HVX::tarvon::BlurX(image.GetData(), 6);
            HVX::tarvon::GeomBlurX(zeros.GetData(), 6);
        } else {
            HVX::tarvon::BlurY(image.GetData(), 6);
            HVX::tarvon::GeomBlurY(zeros.GetData(), 6);
        }
        // Swaps the indices so that `along` follows the blur direction in both runs.
        auto at = [&](Bitmap<float>& b, int along, int across) {
            return alongX ? b.Row(across)[along] : b.Row(along)[across];
        };
        for (const Edge& edge : tent) {
            SCOPED_TRACE(edge.distance);
            for (int across = 0; across < 3; ++across) {
                EXPECT_NEAR(at(image, edge.distance, across), edge.fraction * c, 1e-5);
                EXPECT_NEAR(at(image, 20 - edge.distance, across), edge.fraction * c, 1e-5);
            }
        }
        for (const Edge& edge : geometric) {
            SCOPED_TRACE(edge.distance);
            // A zero counts as 0.0001, raised to the share of weights present. The border thus
            // rises to about 0.0052 while the interior stays at 0.0001.
            const double expected = std::pow(0.0001, edge.fraction);
            EXPECT_NEAR(at(zeros, edge.distance, 1), expected, 1e-5 * expected);
            EXPECT_NEAR(at(zeros, 20 - edge.distance, 1), expected, 1e-5 * expected);
        }
    }
    EXPECT_NEAR(std::pow(0.0001, 28.0 / 49.0), 0.0052, 0.0001);
}

TEST(WaveformRoutines, LinesShorterThanTheRadiusUseOnlyExistingTaps) {
    Bitmap<float> row = Filled(3, 1, 1.0f);
    HVX::tarvon::BlurX(row.GetData(), 6);
    // With three ones the outer elements collect 7 + 6 + 5 = 18 and the middle one 6 + 7 + 6 = 19;
    // the divisor remains 49.
    EXPECT_FLOAT_EQ(row.Row(0)[0], 18.0f / 49.0f);
    EXPECT_FLOAT_EQ(row.Row(0)[1], 19.0f / 49.0f);
    EXPECT_FLOAT_EQ(row.Row(0)[2], 18.0f / 49.0f);

    Bitmap<float> column = Filled(1, 2, 0.5f);
    HVX::tarvon::GeomBlurY(column.GetData(), 6);
    // Two elements give 7 + 6 = 13 of 49 weights as the exponent.
    EXPECT_NEAR(column.Row(0)[0], std::pow(0.5, 13.0 / 49.0), 1e-6);

    // Empty views are left alone.
    HVX::tarvon::BlurX(BitmapData<float>{}, 6);
    HVX::tarvon::GeomBlurY(BitmapData<float>{}, 6);
}

TEST(WaveformRoutines, CopyElementsCopiesOnlyTheCommonBlock) {
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight, destinationWidth, destinationHeight;
    };
    // Packed rows of equal width could be copied as one block, so the taller source checks that
    // such a copy still stops at the destination's last row.
    const Case cases[] = {
        {"packed, same size", 4, 3, 4, 3},     {"padded, same size", 5, 3, 5, 3},
        {"source smaller", 3, 2, 6, 4},        {"source larger", 9, 5, 4, 3},
        {"packed, taller source", 4, 6, 4, 2}, {"empty source", 0, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap<float> source(c.sourceWidth, c.sourceHeight);
        // Each value encodes its own position, so a misplaced element is noticed, and none is
        // negative, so -1 marks what the copy left alone.
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int x = 0; x < c.sourceWidth; ++x) source.Row(y)[x] = 100.0f * y + x;
        Bitmap<float> destination = Filled(c.destinationWidth, c.destinationHeight, -1.0f);
        HVX::CopyElements(destination.GetData(), source.GetData());
        for (int y = 0; y < c.destinationHeight; ++y) {
            for (int x = 0; x < c.destinationWidth; ++x) {
                const bool common = y < c.sourceHeight && x < c.sourceWidth;
                EXPECT_EQ(destination.Row(y)[x], common ? 100.0f * y + x : -1.0f) << x << "," << y;
            }
        }
    }
}

}  // namespace
