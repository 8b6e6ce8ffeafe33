/*
 * Checks the Fourier transform against signals whose spectrum is known in closed form, and the
 * small vector helpers against hand-computed values. Instances come from CreateInstance, which
 * takes powers of two from 2 upwards, and go back through DestroyInstance, which clears the
 * caller's pointer. The forward and inverse transforms are unscaled, so a round trip multiplies
 * the signal by its size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/beattracking/CFft.h"
#include "analysis/beattracking/CTactusResult.h"
#include "analysis/beattracking/CVectorOps.h"

namespace {

TEST(CFft, RefusesSizesThatAreNotPowersOfTwo) {
    for (int size : {0, 1, 3, 1000, -8}) {
        SCOPED_TRACE(size);
        // A non-null start value shows that a failed creation itself sets the pointer to null. It
        // is compared but never dereferenced.
        CFft* fft = reinterpret_cast<CFft*>(1);
        EXPECT_EQ(CFft::CreateInstance(fft, size), kTactusInvalidArgument);
        EXPECT_EQ(fft, nullptr);
    }
    CFft* none = nullptr;
    EXPECT_EQ(CFft::DestroyInstance(none), kTactusInvalidArgument);
}

TEST(CFft, ForwardSignAndRoundTrip) {
    for (int size : {2, 16, 1024}) {
        SCOPED_TRACE(size);
        CFft* fft = nullptr;
        ASSERT_EQ(CFft::CreateInstance(fft, size), 0);
        // A real signal of this size has size / 2 + 1 complex bins from DC to Nyquist, two floats
        // each, hence size + 2.
        std::vector<float> x(size), spectrum(size + 2), back(size);
        // A cosine at bin 1 shifted by a quarter period is sin: the forward sign e^-i gives
        // bin 1 the phase -pi/2.
        for (int j = 0; j < size; ++j) x[j] = std::sin(2.0 * M_PI * j / size);
        fft->DoFft(spectrum.data(), x.data());
        std::vector<float> magnitude(size / 2), phase(size / 2);
        CFft::GetMagnitude(magnitude.data(), spectrum.data(), size / 2);
        CFft::GetPhase(phase.data(), spectrum.data(), size / 2);
        // At size 2, bin 1 is the Nyquist bin, the sampled sine is zero, and the magnitude array
        // has a single element.
        if (size > 2) {
            // A sine of amplitude 1 puts size / 2 into its bin, 8 for a size of 16, so the
            // tolerance grows with the size too.
            EXPECT_NEAR(magnitude[1], size / 2.0f, 1e-3f * size);
            EXPECT_NEAR(phase[1], -M_PI / 2, 1e-4);
        }
        fft->DoInvFft(back.data(), spectrum.data());
        for (int j = 0; j < size; ++j) EXPECT_NEAR(back[j] / size, x[j], 1e-5f);
        CFft::DestroyInstance(fft);
        EXPECT_EQ(fft, nullptr);
    }
}

TEST(CFft, WindowsFollowTheirFormulas) {
    const int n = 8;
    CFft* fft = nullptr;
    ASSERT_EQ(CFft::CreateInstance(fft, n), 0);
    std::vector<float> impulse(n), spectrum(n + 2);
    struct Row {
        CFft::eWindow_t window;
        double (*weight)(int j);
    } rows[] = {
        {CFft::kWindowRectangular, [](int) { return 1.0; }},
        {CFft::kWindowHann, [](int j) { return (1 - std::cos(2 * M_PI * (j + 1) / (n + 1))) / 2; }},
        {CFft::kWindowBlackman,
         [](int j) {
             // Dividing by n - 1 puts the ends at 0.42 - 0.5 + 0.08 = 0, whereas the Hann row
             // divides by n + 1 and starts at j + 1, so its end weights stay above zero, about
             // 0.117 for n = 8.
             return 0.42 - 0.5 * std::cos(2 * M_PI * j / (n - 1)) +
                    0.08 * std::cos(4 * M_PI * j / (n - 1));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window);
        ASSERT_EQ(fft->SetWindow(row.window), 0);
        for (int j = 0; j < n; ++j) {
            std::fill(impulse.begin(), impulse.end(), 0.0f);
            impulse[j] = 1.0f;
            fft->DoFft(spectrum.data(), impulse.data());
            // The DC bin of a windowed impulse is the window's weight at that place.
            EXPECT_NEAR(spectrum[0], row.weight(j), 1e-6);
        }
    }
    // A custom window needs its weights from the caller, so null is refused.
    EXPECT_EQ(fft->SetWindow(CFft::kWindowCustom, nullptr), kTactusInvalidArgument);
    CFft::DestroyInstance(fft);
}

TEST(CVectorOps, Helpers) {
    std::vector<float> x = {1, 5, 3, 5};
    // The value 5 occurs twice and the first index wins; an empty range gives -1.
    EXPECT_EQ(CVectorOps::MaxIndex(x.data(), 4), 1);
    EXPECT_EQ(CVectorOps::MaxIndex(x.data(), 0), -1);
    EXPECT_FLOAT_EQ(CVectorOps::Mean(x.data(), 4), 3.5f);
    // The squared deviations from 3.5 add up to 11 and are divided by n - 1 = 3.
    EXPECT_NEAR(CVectorOps::StdDev(x.data(), 4), std::sqrt(11.0 / 3.0), 1e-6);
    // This changes x in place, so it has to follow the checks that read the original values.
    CVectorOps::LowerThreshold(x.data(), 4.0f, 0.0f, 4);
    EXPECT_EQ(x, (std::vector<float>{0, 5, 0, 5}));
}

}  // namespace
