/*
 * Builds the level list by halving the last level again and again, merging neighbours by minimum
 * and maximum so that a coarse pair still encloses every pair beneath it.
 */
#include "WaveformShape.h"

#include <algorithm>
#include <stdexcept>

namespace HVX::tarvon {

WaveformShape::WaveformShape(const std::vector<Pair>& pairs, double sampleRate, bool createMipMaps)
    : m_sampleRate(sampleRate) {
    // The negated test also refuses NaN.
    if (!(sampleRate > 0.0)) throw std::logic_error("WaveformShape: Invalid sample rate");
    m_levels.emplace_back(pairs.begin(), pairs.end());
    if (createMipMaps) CreateMipMaps();
}

std::unique_ptr<WaveformShape> WaveformShape::TryCreate(const std::vector<Pair>& pairs,
                                                        double sampleRate, bool createMipMaps) {
    try {
        return std::make_unique<WaveformShape>(pairs, sampleRate, createMipMaps);
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

void WaveformShape::CreateMipMaps() {
    // 63 pairs are still halved, to 32, while 62 or an empty level end the loop.
    while (m_levels.back().size() + 1 >= 64) {
        // This reference is finished with before push_back, which may move the levels.
        const Level& last = m_levels.back();
        const size_t n = last.size();
        Level next((n + 1) / 2);
        for (size_t k = 0; k < n / 2; ++k) {
            next[k] = {std::min(last[2 * k].first, last[2 * k + 1].first),
                       std::max(last[2 * k].second, last[2 * k + 1].second)};
        }
        if (n % 2 == 1) next.back() = last.back();
        m_levels.push_back(std::move(next));
    }
}

}  // namespace HVX::tarvon
