/*
 * Checks the FFT wrapper on signals whose spectrum is known in advance, and the inline magnitude
 * against the standard library. The transform tests take their arrays from the wrapper's
 * allocator, which supplies the alignment the plans rely on. The magnitude test compares raw bits,
 * first on chosen extremes and then on random values.
 */
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "platform/fftw/HVXFFT.h"
#include "tests/support/HVXTestSupport.h"

TEST(HVXFFT, AllocationIsAlignedAndZeroed) {
    HVXAlignedFloats floats = HVXAlignedFloatArray(1000);
    ASSERT_TRUE(floats);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats.get()) % 256, 0u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(floats[i], 0.0f);
}

TEST(HVXFFT, RealForwardThenBackwardGivesTheInputTimesN) {
    const int n = 1024;
    HVXAlignedFloats signal = HVXAlignedFloatArray(n);
    // The spectrum has n/2+1 = 513 complex pairs, which is 1026 floats.
    HVXAlignedFloats spectrum = HVXAlignedFloatArray(n + 2);
    HVXAlignedFloats back = HVXAlignedFloatArray(n);
    for (int i = 0; i < n; ++i) signal[i] = std::sin(2 * M_PI * 8 * i / n);
    HVXFFTPlan::get(HVXFFTKind::RealForward, n, false)
        .executeRealForward(signal.get(), spectrum.get());
    // A sine of 8 cycles has all its energy in bin 8, imaginary part -n/2.
    EXPECT_NEAR(spectrum[2 * 8 + 1], -n / 2.0f, 1e-2);
    // The neighbouring bin stays empty because the sine completes whole cycles within the 1024
    // samples.
    EXPECT_NEAR(spectrum[2 * 7 + 1], 0.0f, 1e-2);
    // The backward transform overwrites the spectrum, so the bin checks have to come before it.
    HVXFFTPlan::get(HVXFFTKind::RealBackward, n, false)
        .executeRealBackward(spectrum.get(), back.get());
    // Neither direction scales, so the round trip multiplies each sample by 1024 and the test
    // divides that out.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i] / n, signal[i], 1e-4);
}

TEST(HVXFFT, ComplexPlansAreSharedAndSafeAcrossThreads) {
    const int n = 512;
    // Equal addresses show that the second request returned the cached plan.
    EXPECT_EQ(&HVXFFTPlan::get(HVXFFTKind::ComplexForward, n, true),
              &HVXFFTPlan::get(HVXFFTKind::ComplexForward, n, true));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates.
    std::vector<float> peaks(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            HVXAlignedFloats data = HVXAlignedFloatArray(2 * n);
            // Only real parts are set; the imaginary ones are already zero from the allocation.
            // Thread t uses t+1 cycles, so its peak of n/2 = 256 lies in bin t+1.
            for (int i = 0; i < n; ++i) data[2 * i] = std::cos(2 * M_PI * (t + 1) * i / n);
            HVXFFTPlan::get(HVXFFTKind::ComplexForward, n, true)
                .executeComplex(data.get(), data.get());
            peaks[t] = data[2 * (t + 1)];
        });
    }
    for (auto& thread : threads) thread.join();
    for (float peak : peaks) EXPECT_NEAR(peak, n / 2.0f, 1e-2);
}

TEST(HVXComplexMagnitude, MatchesTheLibraryBitForBit) {
    const float largest = std::numeric_limits<float>::max();
    const float tiniest = std::numeric_limits<float>::denorm_min();
    // Includes values whose squares would overflow or vanish in float but fit in double, and one
    // pair whose magnitude, about 4.8e38, exceeds the float range.
    const std::complex<float> bins[] = {
        {0.0f, 0.0f},       {-0.0f, 0.0f},      {3.0f, 4.0f},        {-1e-20f, 2e-20f},
        {tiniest, tiniest}, {largest, largest}, {largest, 1.0f},     {1e19f, -1e19f},
        {0.1f, 0.2f},       {1.0f, 1e-8f},      {-12345.678f, 0.5f}, {2147483648.0f, 7.0f}};
    for (const std::complex<float>& bin : bins) {
        SCOPED_TRACE(::testing::Message() << bin.real() << " " << bin.imag());
        const float expected = std::abs(bin);
        const float magnitude = HVXComplexMagnitude(bin);
        // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&expected, &magnitude, sizeof(float)), 0)
            << magnitude << " instead of " << expected;
    }
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> part(-1e6f, 1e6f);
    for (int i = 0; i < 100000; ++i) {
        const std::complex<float> bin(part(random), part(random));
        const float expected = std::abs(bin);
        const float magnitude = HVXComplexMagnitude(bin);
        // Stops at the first mismatch instead of reporting up to 100000 of them.
        ASSERT_EQ(std::memcmp(&expected, &magnitude, sizeof(float)), 0) << bin;
    }
}
