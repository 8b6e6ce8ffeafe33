#pragma once
/*
 * HVX::tarvon::WaveformShape: the (min, max) outline of a signal at several resolutions. Level 0
 * is the outline given; level k + 1 halves level k, down to at most 62 pairs. The constructor
 * throws std::logic_error for a sample rate that is not above 0; code of this library builds
 * shapes through TryCreate, which catches it, so no exception leaves the library.
 */
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"

namespace HVX::tarvon {

class WaveformShape {
public:
    using Pair = std::pair<int16_t, int16_t>;
    using Level = std::vector<Pair, aligned_allocator<Pair>>;

    WaveformShape(const std::vector<Pair>& pairs, double sampleRate, bool createMipMaps);
    // Null where the constructor would throw.
    static std::unique_ptr<WaveformShape> TryCreate(const std::vector<Pair>& pairs,
                                                    double sampleRate, bool createMipMaps);

    void CreateMipMaps();

    const std::vector<Level>& levels() const { return m_levels; }
    double sampleRate() const { return m_sampleRate; }

private:
    std::vector<Level> m_levels;
    double m_sampleRate;
};

}  // namespace HVX::tarvon
