#pragma once
/*
 * The working vectors of the beat-grid correction, on the engine's 256-byte aligned allocator.
 */
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"

namespace HVX::tarvon {

template <class T>
using AlignedVector = std::vector<T, HVX::aligned_allocator<T>>;

}  // namespace HVX::tarvon
