/*
 * Creates FFTW plans on demand, caches them by kind, size and placement, and runs them on arrays
 * the caller supplies. get() holds one lock for both the lookup and the planning, so simultaneous
 * requests for the same key share one plan. The execute methods take no lock and only check that
 * the call fits the plan.
 */
#include "HVXFFT.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/assert/HVXAssert.h"

namespace {

constexpr size_t kAlignment = 256;

std::mutex& planLock() {
    static std::mutex lock;
    return lock;
}

// The scratch arrays are freed on return; the plan stays usable because execution passes its own
// arrays with the same alignment and placement.
fftwf_plan makePlan(HVXFFTKind kind, int n, bool inPlace) {
    // Scratch arrays of the plan's placement and alignment; FFTW_ESTIMATE leaves them untouched.
    const size_t complexFloats = 2 * static_cast<size_t>(n) + 2;
    HVXAlignedFloats a = HVXAlignedFloatArray(complexFloats);
    HVXAlignedFloats b = HVXAlignedFloatArray(complexFloats);
    HVX_ASSERT(a && b);
    float* in = a.get();
    float* out = inPlace ? a.get() : b.get();
    const unsigned flags = FFTW_ESTIMATE;
    switch (kind) {
        case HVXFFTKind::ComplexForward:
        case HVXFFTKind::ComplexBackward:
            return fftwf_plan_dft_1d(
                n, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(out),
                kind == HVXFFTKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
        case HVXFFTKind::RealForward:
            return fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), flags);
        case HVXFFTKind::RealBackward:
            return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(in), out, flags);
    }
    return nullptr;
}

}  // namespace

float* HVXFFTAllocate(size_t count) {
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 1000 floats are 4000
    // bytes and become 4096. A count of zero still gets one block of 256 bytes.
    const size_t bytes = ((count * sizeof(float) + kAlignment - 1) / kAlignment) * kAlignment;
    void* memory = std::aligned_alloc(kAlignment, bytes == 0 ? kAlignment : bytes);
    if (memory) std::memset(memory, 0, bytes == 0 ? kAlignment : bytes);
    return static_cast<float*>(memory);
}

void HVXFFTFree(void* memory) { std::free(memory); }

const HVXFFTPlan& HVXFFTPlan::get(HVXFFTKind kind, int size, bool inPlace) {
    HVX_ASSERT(size >= 1);
    static std::once_flag threadSafePlanner;
    std::call_once(threadSafePlanner, [] { fftwf_make_planner_thread_safe(); });

    using Key = std::tuple<int, int, bool>;
    static std::map<Key, HVXFFTPlan> plans;
    std::lock_guard<std::mutex> guard(planLock());
    const Key key{static_cast<int>(kind), size, inPlace};
    auto found = plans.find(key);
    if (found == plans.end()) {
        fftwf_plan plan = makePlan(kind, size, inPlace);
        HVX_ASSERT(plan != nullptr);
        // Built inside the map because a plan cannot be copied. Map nodes do not move, so returned
        // references stay valid when later sizes are added.
        found = plans.try_emplace(key, kind, size, inPlace, plan).first;
    }
    return found->second;
}

void HVXFFTPlan::executeComplex(float* in, float* out) const {
    HVX_ASSERT(m_kind == HVXFFTKind::ComplexForward || m_kind == HVXFFTKind::ComplexBackward);
    // FFTW requires the new arrays to be in place exactly when the planned ones were.
    HVX_ASSERT((in == out) == m_inPlace);
    fftwf_execute_dft(m_plan, reinterpret_cast<fftwf_complex*>(in),
                      reinterpret_cast<fftwf_complex*>(out));
}

void HVXFFTPlan::executeRealForward(float* in, float* out) const {
    HVX_ASSERT(m_kind == HVXFFTKind::RealForward);
    HVX_ASSERT((in == out) == m_inPlace);
    fftwf_execute_dft_r2c(m_plan, in, reinterpret_cast<fftwf_complex*>(out));
}

void HVXFFTPlan::executeRealBackward(float* in, float* out) const {
    HVX_ASSERT(m_kind == HVXFFTKind::RealBackward);
    // Equal pointers need a plan made with inPlace true, and different ones a plan made with
    // false.
    HVX_ASSERT((in == out) == m_inPlace);
    fftwf_execute_dft_c2r(m_plan, reinterpret_cast<fftwf_complex*>(in), out);
}
