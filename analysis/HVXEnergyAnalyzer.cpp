/*
 * Passes PCM blocks to an energy feature extractor and turns its results into segment objects. The
 * constructor makes the extractor, analyzeFrames brings each block into one interleaved layout and
 * adds it, and finishAnalysis closes the song and collects the segments. Running out of memory at
 * any of these steps drops the extractor; later blocks are then ignored, and only finishAnalysis
 * reports the failure.
 */
#include "HVXEnergyAnalyzer.h"

#include <algorithm>
#include <new>

#include "platform/assert/HVXAssert.h"

namespace {

// Buffer lists carry no sample rate, so blocks must already be at this one.
constexpr int kSampleRate = 44100;

// The comparison the assertion names: NaN in either argument gives NaN, which fails the check.
double MAX(double a, double b) { return a > b ? a : b; }

}  // namespace

HVXEnergyAnalyzer::HVXEnergyAnalyzer(double duration, double startFraction, double endFraction) {
    HVX_ASSERT(MAX(0.0, startFraction) + MAX(0.0, endFraction) < 1.0);
    // NaN fails the comparison and so becomes 0 too.
    const double songDuration = duration > 0.0 ? duration : 0.0;
    try {
        m_extractor = std::make_unique<EnergyFeatureExtractor>(
            kSampleRate, songDuration, std::max(0.0, startFraction), std::max(0.0, endFraction),
            EnergyFeatureExtractor::GetMaximumSupportedVersion());
    } catch (const std::bad_alloc&) {
        m_extractor.reset();
    }
}

int HVXEnergyAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) {
    if (frames == 0 || bufferList == nullptr || bufferList->mNumberBuffers == 0) return 0;
    const AudioBuffer& first = bufferList->mBuffers[0];
    if (first.mData == nullptr || first.mDataByteSize == 0 || !m_extractor) return 0;
    try {
        const UInt32 buffers = bufferList->mNumberBuffers;
        if (buffers == 1) {
            const UInt32 channels = std::max<UInt32>(1, first.mNumberChannels);
            // The integer division drops a partial last frame: 8192 bytes of stereo floats hold
            // 8192 / 4 / 2 = 1024 frames.
            frames = std::min<UInt32>(frames, first.mDataByteSize / sizeof(float) / channels);
            m_extractor->AddAudio(static_cast<const float*>(first.mData),
                                  static_cast<int>(channels), static_cast<int>(frames));
            return 0;
        }
        // One buffer per channel: interleave as far as every buffer holds, one sample per buffer
        // and frame.
        for (UInt32 i = 0; i < buffers; ++i) {
            const AudioBuffer& buffer = bufferList->mBuffers[i];
            // A buffer without data counts as holding nothing, which brings frames to 0 and keeps
            // the copy loops below from reading its null pointer.
            const UInt32 held = buffer.mData ? buffer.mDataByteSize / sizeof(float) : 0;
            frames = std::min(frames, held);
        }
        // The product is taken in size_t so that it cannot wrap at 32 bits. The vector is a
        // member, so its storage is reused from block to block.
        m_interleaved.resize(static_cast<size_t>(frames) * buffers);
        for (UInt32 i = 0; i < buffers; ++i) {
            const float* samples = static_cast<const float*>(bufferList->mBuffers[i].mData);
            for (UInt32 j = 0; j < frames; ++j)
                m_interleaved[static_cast<size_t>(j) * buffers + i] = samples[j];
        }
        m_extractor->AddAudio(m_interleaved.data(), static_cast<int>(buffers),
                              static_cast<int>(frames));
    } catch (const std::bad_alloc&) {
        m_extractor.reset();
    }
    return 0;
}

bool HVXEnergyAnalyzer::finishAnalysis() {
    if (!m_extractor) return false;
    try {
        m_extractor->Finished();
        QList<std::shared_ptr<HVXEnergySegment>> segments;
        EnergyFeatureExtractor::SegmentFeatures features;
        for (int i = 0; i < m_extractor->GetSegmentCount(); ++i) {
            if (m_extractor->GetSegmentResults(i, features) && !features.skipped) {
                segments.append(HVXEnergySegment::segmentWithSegmentFeatures(&features));
            }
        }
        // Replaced only once the whole list is built, so running out of memory midway leaves the
        // earlier segments in place.
        m_segments = std::move(segments);
    } catch (const std::bad_alloc&) {
        m_extractor.reset();
        return false;
    }
    return true;
}
