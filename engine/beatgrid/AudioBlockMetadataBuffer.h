#pragma once
/*
 * HVX::tarvon::AudioBlockMetadataBuffer remembers, for the newest 1024 audio blocks a producer
 * emitted, the sample positions they span and the media times (seconds in the song) of those
 * samples, and maps a sample position to its media time by interpolating inside the right
 * block. Only the newest run of continuous blocks (each starting within 0.01 s of where the one
 * before ended) is searched.
 *
 * One producer thread calls AddBlock, Flush and the plain queries. Readers on other threads call
 * ConcurrentGetMediaTimeFromSample, which works from the published packed range alone and
 * retries when the producer published a new one meanwhile. Lock-free.
 */
#include <atomic>
#include <cstdint>
#include <utility>

#include "CircularBuffer.h"

namespace HVX::tarvon {

struct SamplePointMetadata {
    int64_t sample = 0;
    double mediaTime = 0.0;  // meaningful only with hasMediaTime
    double value = 0.0;
    bool hasMediaTime = false;
};

struct AudioBlockMetadataRange {
    SamplePointMetadata start;
    SamplePointMetadata end;
    int32_t extra = 0;  // not read by the buffer
};

// Range 0 is searched and gives the media times; range 1 is carried along.
struct AudioBlockMetadata {
    AudioBlockMetadataRange range[2];
};

class AudioBlockMetadataBuffer {
public:
    static constexpr int kCapacity = 1024;

    AudioBlockMetadataBuffer();

    void AddBlock(const AudioBlockMetadata& block);
    // Adds the block and drops every older one.
    void Flush(const AudioBlockMetadata& block);

    int GetCount() const { return m_blocks.GetCount(); }
    int64_t GetEndSample() const;
    // Block index from the oldest plus the fraction inside the block; −1 when not found.
    double GetBlockPosFromSample(int64_t sample, bool checkContinuity) const;
    void GetPointFromBlockPos(SamplePointMetadata& point, int range, double position) const;
    static void InterpolatePoint(SamplePointMetadata& point, const SamplePointMetadata& a,
                                 const SamplePointMetadata& b, double x);
    void GetBlock(AudioBlockMetadata& block, int64_t from, int64_t to) const;
    // 0.0 when empty; NaN when the point found has no media time.
    double GetMediaTimeFromSample(int64_t sample) const;
    double ConcurrentGetMediaTimeFromSample(int64_t sample, bool extrapolate) const;

    static uint32_t PackRange(std::pair<int, int> readWrite);
    static std::pair<int, int> UnpackRange(uint32_t packed);

private:
    void Publish(int read, int write);

    CircularBuffer<AudioBlockMetadata> m_blocks;
    std::atomic<uint32_t> m_range{0};
};

}  // namespace HVX::tarvon
