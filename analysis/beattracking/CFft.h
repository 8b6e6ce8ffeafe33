#pragma once
/*
 * The beat kit's real FFT: forward and inverse transforms of any power-of-two size over the
 * project's FFTW wrapper, with the kit's windows. The forward sign is e^-i and transforms are
 * unscaled. A spectrum is size/2 + 1 complex values stored as (re, im) pairs, so a spectrum buffer
 * holds size + 2 floats. Every buffer is allocated at creation; transforms allocate nothing.
 */
#include "platform/fftw/HVXFFT.h"

class CFft {
public:
    enum eWindow_t {
        kWindowRectangular,  // no weighting
        kWindowHann,         // (1 - cos(2 pi (j + 1) / (N + 1))) / 2
        kWindowBlackman,     // 0.42 - 0.5 cos(2 pi j / (N - 1)) + 0.08 cos(4 pi j / (N - 1))
        kWindowCustom,       // the caller's N weights
    };

    // 5000003 when size is not a power of two of at least 2; 1000001 when allocation fails.
    static int CreateInstance(CFft*& fft, int size);
    // 5000003 for null; otherwise destroys the transform and clears the pointer.
    static int DestroyInstance(CFft*& fft);

    // 5000003 for a custom window without weights.
    int SetWindow(eWindow_t window, const float* weights = nullptr);

    // Weights `size` samples of `input` by the window and transforms them into `spectrum`.
    void DoFft(float* spectrum, const float* input) { DoFft(spectrum, input, 0.0f); }
    // The same for the samples less `offset` (float subtraction; an offset of 0 changes none).
    void DoFft(float* spectrum, const float* input, float offset);
    // The same spectrum, left in the transform's own buffer until its next use.
    const float* Transform(const float* input, float offset);
    // Transforms `spectrum` (size/2 + 1 pairs, unchanged) back into `size` samples, unscaled.
    void DoInvFft(float* output, const float* spectrum);

    // Magnitude and phase (atan2, in (-pi, pi]) of the first `bins` complex values.
    static void GetMagnitude(float* magnitude, const float* spectrum, int bins);
    static void GetPhase(float* phase, const float* spectrum, int bins);
    // spectrum[k] *= conj(spectrum[k]) for the first `bins` values: the power spectrum.
    static void MultiplyConjugate(float* spectrum, int bins);

    ~CFft() = default;

private:
    CFft(int size, HVXAlignedFloats window, HVXAlignedFloats real, HVXAlignedFloats complex);

    int m_size;
    const HVXFFTPlan& m_forward;
    const HVXFFTPlan& m_backward;
    HVXAlignedFloats m_window;
    HVXAlignedFloats m_real;     // size floats
    HVXAlignedFloats m_complex;  // size + 2 floats
};
