#pragma once
/*
 * The project's one FFTW wrapper (single precision; standard library and FFTW only).
 *
 * Plans are made once per kind, size and placement, under one lock, and kept for the life of the
 * process; FFTW's planner is made thread-safe once, so engines in several libraries may plan
 * from any thread while others execute. Plans run through FFTW's new-array execute calls, so the
 * arrays must come from HVXFFTAllocate (256-byte aligned) and match the plan's placement.
 * Transforms are unscaled; the forward sign is FFTW's (-1).
 */
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>

enum class HVXFFTKind {
    ComplexForward,   // n complex -> n complex
    ComplexBackward,  // n complex -> n complex
    RealForward,      // n real -> n/2+1 complex
    RealBackward,     // n/2+1 complex -> n real
};

// 256-byte aligned, zero-filled storage for `count` floats; nullptr when out of memory.
float* HVXFFTAllocate(size_t count);
void HVXFFTFree(void* memory);

struct HVXFFTDeleter {
    void operator()(void* memory) const { HVXFFTFree(memory); }
};
using HVXAlignedFloats = std::unique_ptr<float[], HVXFFTDeleter>;
inline HVXAlignedFloats HVXAlignedFloatArray(size_t count) {
    return HVXAlignedFloats(HVXFFTAllocate(count));
}

// |z| of a finite spectrum bin, bit for bit what std::abs (hypotf) gives: the root taken in double
// precision and rounded once. Unlike the library call it inlines, so loops over bins vectorise.
inline float HVXComplexMagnitude(std::complex<float> z) {
    const double re = z.real();
    const double im = z.imag();
    return static_cast<float>(std::sqrt(re * re + im * im));
}

class HVXFFTPlan {
public:
    // The shared plan; never null for size >= 1 (aborts if FFTW cannot plan at all).
    static const HVXFFTPlan& get(HVXFFTKind kind, int size, bool inPlace);

    HVXFFTKind kind() const { return m_kind; }
    int size() const { return m_size; }
    bool isInPlace() const { return m_inPlace; }

    // Complex kinds. `in` and `out` are interleaved (re, im) pairs; the same pointer when in place.
    void executeComplex(float* in, float* out) const;
    // RealForward: n reals in, n/2+1 complex pairs out.
    void executeRealForward(float* in, float* out) const;
    // RealBackward: n/2+1 complex pairs in (overwritten), n reals out.
    void executeRealBackward(float* in, float* out) const;

    HVXFFTPlan(HVXFFTKind kind, int size, bool inPlace, fftwf_plan plan)
        : m_kind(kind), m_size(size), m_inPlace(inPlace), m_plan(plan) {}
    ~HVXFFTPlan() { fftwf_destroy_plan(m_plan); }
    HVXFFTPlan(const HVXFFTPlan&) = delete;
    HVXFFTPlan& operator=(const HVXFFTPlan&) = delete;

private:
    HVXFFTKind m_kind;
    int m_size;
    bool m_inPlace;
    fftwf_plan m_plan;
};
