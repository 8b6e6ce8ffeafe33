#include "EnergySlidingPercentile.h"

#include <cstring>
#include <limits>

#include "InstructionSet.h"

namespace EnergySlidingPercentileDetail {
namespace {

// Lanes of entries worked out side by side, one register wide: 16 with AVX-512, 8 with AVX2,
// else 4; the 4-lane form takes what is left over.
typedef float Lanes16 __attribute__((vector_size(64)));
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Narrow __attribute__((vector_size(16)));

// Neighbouring entries share most of their windows: a group of kGroup entries keeps the smallest
// values of the values all of them read once, and each entry then adds its own kGroup - 1.
constexpr int kGroup = 4;
constexpr int kNarrowStep = kGroup * static_cast<int>(sizeof(Narrow) / sizeof(float));

// kept[k] holds the (k + 1)th smallest value so far of each lane's window; a value entering
// moves down the list by compare-exchange, which is exact (each side picks one of the two), so
// the order in which values enter changes nothing.
// The value at index of every lane's group, index + kGroup × lane.
template <class V, int kKeep>
[[gnu::always_inline]] inline void Enter(V (&kept)[kKeep], const float* const* phases, int index) {
    V entering;
    std::memcpy(&entering, phases[index % kGroup] + index / kGroup, sizeof(V));
    for (int k = 0; k < kKeep; ++k) {
        const V low = entering < kept[k] ? entering : kept[k];
        entering = kept[k] > entering ? kept[k] : entering;
        kept[k] = low;
    }
}

// Entries [t, t + kGroup × lanes), repeated while they end at or before `end`: for each, the
// (place + 1)th and (place + 2)th smallest values of its window into atIndex and afterIndex.
// Lane l of a group works out the entries t + kGroup × l + g; phases[r][i] is value kGroup × i + r.
template <class V, int kKeep>
[[gnu::always_inline]] inline int KeepSmallest(const float* const* phases, int t, int end, int half,
                                               int place, float* atIndex, float* afterIndex) {
    constexpr int kLanes = sizeof(V) / sizeof(float);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (; t + kGroup * kLanes <= end; t += kGroup * kLanes) {
        V shared[kKeep];
        for (V& value : shared) value = V{} + kInfinity;
        for (int offset = kGroup - 1 - half; offset <= half; ++offset)
            Enter(shared, phases, t + offset);
        for (int g = 0; g < kGroup; ++g) {
            V kept[kKeep];
            for (int k = 0; k < kKeep; ++k) kept[k] = shared[k];
            for (int offset = g - half; offset < kGroup - 1 - half; ++offset) {
                Enter(kept, phases, t + offset);
            }
            for (int offset = half + 1; offset <= half + g; ++offset)
                Enter(kept, phases, t + offset);
            alignas(64) float lanesAt[kLanes];
            alignas(64) float lanesAfter[kLanes];
            std::memcpy(lanesAt, &kept[place], sizeof(V));
            std::memcpy(lanesAfter, &kept[place + 1], sizeof(V));
            for (int l = 0; l < kLanes; ++l) {
                atIndex[t + kGroup * l + g] = lanesAt[l];
                afterIndex[t + kGroup * l + g] = lanesAfter[l];
            }
        }
    }
    return t;
}

template <class Wide, int kKeep>
[[gnu::always_inline]] inline int KeepSmallestAnyWidth(const float* const* phases, int t, int end,
                                                       int half, float* atIndex,
                                                       float* afterIndex) {
    t = KeepSmallest<Wide, kKeep>(phases, t, end, half, kKeep - 2, atIndex, afterIndex);
    return KeepSmallest<Narrow, kKeep>(phases, t, end, half, kKeep - 2, atIndex, afterIndex);
}

template <class Wide>
[[gnu::always_inline]] inline int KeepSmallestOf(const float* const* phases, int t, int end,
                                                 int half, int keep, float* atIndex,
                                                 float* afterIndex) {
    switch (keep) {
#define HVX_KEEP_CASE(n) \
    case n:              \
        return KeepSmallestAnyWidth<Wide, n>(phases, t, end, half, atIndex, afterIndex);
        HVX_KEEP_CASE(2)
        HVX_KEEP_CASE(3)
        HVX_KEEP_CASE(4)
        HVX_KEEP_CASE(5)
        HVX_KEEP_CASE(6)
        HVX_KEEP_CASE(7)
        HVX_KEEP_CASE(8)
        HVX_KEEP_CASE(9)
        HVX_KEEP_CASE(10)
        HVX_KEEP_CASE(11)
        HVX_KEEP_CASE(12)
        HVX_KEEP_CASE(13)
        HVX_KEEP_CASE(14)
        HVX_KEEP_CASE(15)
        HVX_KEEP_CASE(16)
#undef HVX_KEEP_CASE
        default:
            return t;
    }
}

[[gnu::target("avx512f")]] int KeepSmallestAvx512(const float* const* phases, int t, int end,
                                                  int half, int keep, float* atIndex,
                                                  float* afterIndex) {
    return KeepSmallestOf<Lanes16>(phases, t, end, half, keep, atIndex, afterIndex);
}

[[gnu::target("avx2")]] int KeepSmallestAvx2(const float* const* phases, int t, int end, int half,
                                             int keep, float* atIndex, float* afterIndex) {
    return KeepSmallestOf<Lanes8>(phases, t, end, half, keep, atIndex, afterIndex);
}

int KeepSmallestAnySet(const float* const* phases, int t, int end, int half, int keep,
                       float* atIndex, float* afterIndex) {
    switch (CurrentInstructionSet()) {
        case InstructionSet::Avx512:
            return KeepSmallestAvx512(phases, t, end, half, keep, atIndex, afterIndex);
        case InstructionSet::Avx2:
            return KeepSmallestAvx2(phases, t, end, half, keep, atIndex, afterIndex);
        case InstructionSet::Baseline:
            break;
    }
    return KeepSmallestOf<Narrow>(phases, t, end, half, keep, atIndex, afterIndex);
}

}  // namespace

int FullWindows(const float* values, int count, int t, int end, int half, double fraction,
                float* out, float* work) {
    const int width = 2 * half + 1;
    if (width < 2 || !(fraction > 0.0) || t >= end) return t;
    const LookupPlace place = LookupPlaceOf(width, fraction);
    const int keep = place.index + 2;
    if (keep > kMaxKept) return t;
    const int perPhase = count / kGroup + 1;
    const float* phases[kGroup];
    for (int r = 0; r < kGroup; ++r) phases[r] = work + r * perPhase;
    for (int r = 0; r < kGroup; ++r) {
        float* phase = work + r * perPhase;
        for (int i = 0; kGroup * i + r < count; ++i) phase[i] = values[kGroup * i + r];
    }
    float* atIndex = work + kGroup * perPhase;
    float* afterIndex = atIndex + count;
    const int first = t;
    t = KeepSmallestAnySet(phases, t, end, half, keep, atIndex, afterIndex);
    // What is left takes one more narrow step ending at `end`, repeating entries already done.
    if (t < end && end - first >= kNarrowStep) {
        t = KeepSmallestAnySet(phases, end - kNarrowStep, end, half, keep, atIndex, afterIndex);
    }
    for (int e = first; e < t; ++e) {
        out[e] = static_cast<float>(LookupValueAt(atIndex[e], afterIndex[e], place));
    }
    return t;
}

}  // namespace EnergySlidingPercentileDetail
