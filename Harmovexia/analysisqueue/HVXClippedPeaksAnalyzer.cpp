#include "HVXClippedPeaksAnalyzer.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "LQClipRepair.h"

namespace {

int32_t framesHeld(UInt32 frames, UInt32 byteSize, UInt32 channels) {
    const uint64_t held = byteSize / (uint64_t(sizeof(float)) * channels);
    const uint64_t limit = uint64_t(std::numeric_limits<int32_t>::max());
    return int32_t(std::min({uint64_t(frames), held, limit}));
}

// Whether any sample may reach the threshold in magnitude. Compares the bits without the sign,
// which order like the magnitudes (NaN counts as reaching it, for the exact search to decide), in
// a loop without branches that the compiler vectorises: most blocks hold no loud sample and need
// no search for runs.
bool mayReachThreshold(const float* samples, size_t count) {
    constexpr uint32_t kThresholdBits =
        std::bit_cast<uint32_t>(HVXClippedPeaksAnalyzer::kClipThreshold);
    uint32_t reaches = 0;
    for (size_t i = 0; i < count; ++i) {
        reaches |= (std::bit_cast<uint32_t>(samples[i]) & 0x7fffffffu) >= kThresholdBits;
    }
    return reaches != 0;
}

}  // namespace

uint64_t HVXClippedPeaksAnalyzer::countClips(const float* samples, int32_t size) {
    if (size <= 0 || !mayReachThreshold(samples, size_t(size))) return 0;
    uint64_t count = 0;
    LQClip clip = LQNextClip(samples, size, 0, kMinimumRunLength, kClipThreshold);
    while (clip.length != 0) {
        ++count;
        // A found run leaves at least two samples after it, so the offset stays inside.
        clip = LQNextClip(samples, size, clip.start + int32_t(clip.length), kMinimumRunLength,
                          kClipThreshold);
    }
    return count;
}

int HVXClippedPeaksAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) {
    if (frames == 0 || !bufferList || bufferList->mNumberBuffers == 0) return 0;
    const AudioBuffer& first = bufferList->mBuffers[0];
    if (!first.mData || first.mDataByteSize == 0) return 0;

    if (bufferList->mNumberBuffers == 1) {
        const UInt32 channels = first.mNumberChannels;
        if (channels == 0) return 0;
        const int32_t n = framesHeld(frames, first.mDataByteSize, channels);
        if (n == 0) return 0;
        if (m_channel.size() < size_t(n)) m_channel.resize(size_t(n));
        const auto* samples = static_cast<const float*>(first.mData);
        if (!mayReachThreshold(samples, size_t(n) * channels)) return 0;
        for (UInt32 k = 0; k < channels; ++k) {
            for (int32_t i = 0; i < n; ++i)
                m_channel[size_t(i)] = samples[size_t(i) * channels + k];
            m_numberOfClippedPeaks += countClips(m_channel.data(), n);
        }
        return 0;
    }

    for (UInt32 b = 0; b < bufferList->mNumberBuffers; ++b) {
        const AudioBuffer& buffer = bufferList->mBuffers[b];
        if (!buffer.mData) continue;
        const int32_t n = framesHeld(frames, buffer.mDataByteSize, 1);
        m_numberOfClippedPeaks += countClips(static_cast<const float*>(buffer.mData), n);
    }
    return 0;
}
