/*
 * Runs forward and inverse real transforms of one power-of-two size with a window and work buffers
 * of its own. Transform subtracts an offset, applies the window and returns the internal spectrum
 * of size / 2 + 1 interleaved real and imaginary pairs; DoFft copies it out, and DoInvFft goes
 * back without undoing the window. Both directions share the buffers, so a pointer from Transform
 * holds its values only until the next transform, and one instance must not be used by two threads
 * at once.
 */
#include "CFft.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kInvalidArgument = 5000003;
constexpr int kAllocationFailed = 1000001;

// Subtracting 1 flips the lowest set bit and those below it, so only a single-bit number gives 0:
// 16 & 15 is 0, but 12 & 11 is 8.
bool isPowerOfTwo(int size) { return size >= 2 && (size & (size - 1)) == 0; }

}  // namespace

CFft::CFft(int size, HVXAlignedFloats window, HVXAlignedFloats real, HVXAlignedFloats complex)
    : m_size(size),
      m_forward(HVXFFTPlan::get(HVXFFTKind::RealForward, size, false)),
      m_backward(HVXFFTPlan::get(HVXFFTKind::RealBackward, size, false)),
      m_window(std::move(window)),
      m_real(std::move(real)),
      m_complex(std::move(complex)) {
    SetWindow(kWindowRectangular);
}

int CFft::CreateInstance(CFft*& fft, int size) {
    fft = nullptr;
    if (!isPowerOfTwo(size)) return kInvalidArgument;
    HVXAlignedFloats window = HVXAlignedFloatArray(size);
    HVXAlignedFloats real = HVXAlignedFloatArray(size);
    // A real transform of 1024 samples has 513 complex bins, which take 1026 floats.
    HVXAlignedFloats complex = HVXAlignedFloatArray(size + 2);
    if (!window || !real || !complex) return kAllocationFailed;
    fft = new (std::nothrow) CFft(size, std::move(window), std::move(real), std::move(complex));
    return fft ? 0 : kAllocationFailed;
}

int CFft::DestroyInstance(CFft*& fft) {
    if (!fft) return kInvalidArgument;
    delete fft;
    fft = nullptr;
    return 0;
}

int CFft::SetWindow(eWindow_t window, const float* weights) {
    const int n = m_size;
    float* w = m_window.get();
    switch (window) {
        case kWindowRectangular:
            for (int j = 0; j < n; ++j) w[j] = 1.0f;
            break;
        case kWindowHann:
            // Dividing by n + 1 and starting at 1 keeps the end weights above 0: size 4 gives
            // about 0.35, 0.90, 0.90, 0.35.
            for (int j = 0; j < n; ++j)
                w[j] = static_cast<float>((1.0 - std::cos(2.0 * M_PI * (j + 1) / (n + 1))) / 2.0);
            break;
        case kWindowBlackman:
            for (int j = 0; j < n; ++j)
                w[j] = static_cast<float>(0.42 - 0.5 * std::cos(2.0 * M_PI * j / (n - 1)) +
                                          0.08 * std::cos(4.0 * M_PI * j / (n - 1)));
            break;
        case kWindowCustom:
            // A refusal leaves the previous window in force.
            if (!weights) return kInvalidArgument;
            std::memcpy(w, weights, sizeof(float) * n);
            break;
    }
    return 0;
}

// The loops over samples and bins are built per instruction set (the same arithmetic, wider).
[[gnu::target_clones("avx512f", "avx2", "default")]] const float* CFft::Transform(
    const float* input, float offset) {
    float* real = m_real.get();
    const float* w = m_window.get();
    const int n = m_size;
    for (int j = 0; j < n; ++j) real[j] = (input[j] - offset) * w[j];
    m_forward.executeRealForward(real, m_complex.get());
    return m_complex.get();
}

void CFft::DoFft(float* spectrum, const float* input, float offset) {
    // The target needs room for size + 2 floats.
    std::memcpy(spectrum, Transform(input, offset), sizeof(float) * (m_size + 2));
}

void CFft::DoInvFft(float* output, const float* spectrum) {
    // FFTW's inverse real transform overwrites its input, so it works on a copy.
    std::memcpy(m_complex.get(), spectrum, sizeof(float) * (m_size + 2));
    m_backward.executeRealBackward(m_complex.get(), m_real.get());
    std::memcpy(output, m_real.get(), sizeof(float) * m_size);
}

[[gnu::target_clones("avx512f", "avx2", "default")]] void CFft::GetMagnitude(float* magnitude,
                                                                             const float* spectrum,
                                                                             int bins) {
    for (int k = 0; k < bins; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
    }
}

void CFft::GetPhase(float* phase, const float* spectrum, int bins) {
    // Phases lie between -pi and pi.
    for (int k = 0; k < bins; ++k) phase[k] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
}

// Multiplies each bin by its own conjugate in place, so 3 + 4i becomes 25 + 0i. An inverse
// transform of the result gives the circular autocorrelation, up to scale.
void CFft::MultiplyConjugate(float* spectrum, int bins) {
    for (int k = 0; k < bins; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        spectrum[2 * k] = re * re + im * im;
        spectrum[2 * k + 1] = 0.0f;
    }
}
