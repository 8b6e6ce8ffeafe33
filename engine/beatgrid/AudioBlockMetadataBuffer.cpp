/*
 * Maps sample positions to media times by finding the block that spans a sample and interpolating
 * between the block's two ends. The step between the two is a block position: 5.25 means a quarter
 * of the way into block 5, and the point lookup can apply it to either range. Producer-side calls
 * use the ring's own indices, while the concurrent query takes its indices from m_range. The order
 * of Publish matters: before slots are given up, and after a block is stored.
 */
#include "AudioBlockMetadataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace HVX::tarvon {
namespace {

constexpr double kContinuity = 0.01;  // seconds between one block's end and the next's start
constexpr double kExtrapolationRate = 2.5 * 44100.0;

double MediaTimeOf(const SamplePointMetadata& point) {
    return point.hasMediaTime ? point.mediaTime : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

AudioBlockMetadataBuffer::AudioBlockMetadataBuffer() : m_blocks(kCapacity) {
    Publish(m_blocks.GetReadIndex(), m_blocks.GetWriteIndex());
}

// Both indices share one word so that a single atomic load gets a matching pair: read 3 and write
// 5 pack to 5 * 65536 + 3 = 327683. Each must fit in 16 bits; with kCapacity 1024 the largest is
// 1024.
uint32_t AudioBlockMetadataBuffer::PackRange(std::pair<int, int> readWrite) {
    return static_cast<uint32_t>(readWrite.second) << 16 |
           (static_cast<uint32_t>(readWrite.first) & 0xFFFF);
}

std::pair<int, int> AudioBlockMetadataBuffer::UnpackRange(uint32_t packed) {
    return {static_cast<int>(packed & 0xFFFF), static_cast<int>(packed >> 16)};
}

// Release order pairs with the acquire load in ConcurrentGetMediaTimeFromSample: a reader that
// sees this range also sees the slots written before it.
void AudioBlockMetadataBuffer::Publish(int read, int write) {
    m_range.store(PackRange({read, write}), std::memory_order_release);
}

void AudioBlockMetadataBuffer::AddBlock(const AudioBlockMetadata& block) {
    const int slotCount = m_blocks.GetSlotCount();
    const int count = m_blocks.GetCount();
    // The 1025 slots hold 1024 blocks, so at count 1024 drop is 1. PushBack makes no room itself;
    // without this the write index would reach the read index and the full ring would count as
    // empty.
    if (count >= slotCount - 1) {
        // Published before the slot is reused, so no reader takes the slot being overwritten.
        const int drop = count + 1 - (slotCount - 1);
        Publish((m_blocks.GetReadIndex() + drop) % slotCount, m_blocks.GetWriteIndex());
        m_blocks.PopFront(drop);
    }
    m_blocks.PushBack(block);
    Publish(m_blocks.GetReadIndex(), m_blocks.GetWriteIndex());
}

void AudioBlockMetadataBuffer::Flush(const AudioBlockMetadata& block) {
    AddBlock(block);
    const int count = m_blocks.GetCount();
    // Readers are moved to the newest block before PopFront gives up the others. AddBlock has just
    // stored one, so count is at least 1.
    Publish((m_blocks.GetReadIndex() + count - 1) % m_blocks.GetSlotCount(),
            m_blocks.GetWriteIndex());
    m_blocks.PopFront(count - 1);
}

int64_t AudioBlockMetadataBuffer::GetEndSample() const {
    const int count = m_blocks.GetCount();
    return count == 0 ? 0 : m_blocks.Get(count - 1).range[0].end.sample;
}

double AudioBlockMetadataBuffer::GetBlockPosFromSample(int64_t sample, bool checkContinuity) const {
    const int count = m_blocks.GetCount();
    if (count == 0) return -1.0;
    // Newest first, so a sample that ends one block and starts the next resolves to the later
    // block.
    for (int k = count; k >= 1; --k) {
        const AudioBlockMetadataRange entry = m_blocks.Get(k - 1).range[0];
        const int64_t start = entry.start.sample;
        const int64_t end = entry.end.sample;
        if (start <= sample && sample <= end) {
            if (end > start) {
                return (k - 1) +
                       static_cast<double>(sample - start) / static_cast<double>(end - start);
            }
            // A block without length has no fraction to compute; dividing would be by zero.
            return k;
        }
        // The sample is outside this block and media time jumps between the previous block and
        // this one, so the search stops at this block's start. With a jump between blocks 4 and 5
        // the result is 5.0.
        if (checkContinuity && k - 1 > 0) {
            const AudioBlockMetadataRange before = m_blocks.Get(k - 2).range[0];
            if (std::fabs(before.end.mediaTime - entry.start.mediaTime) > kContinuity) return k - 1;
        }
    }
    return -1.0;
}

// x is not clamped: above 1 it extends the line through a and b, which the concurrent query uses
// when extrapolating.
void AudioBlockMetadataBuffer::InterpolatePoint(SamplePointMetadata& point,
                                                const SamplePointMetadata& a,
                                                const SamplePointMetadata& b, double x) {
    point.sample = static_cast<int64_t>(static_cast<double>(b.sample) * x +
                                        static_cast<double>(a.sample) * (1 - x));
    point.value = b.value * x + a.value * (1 - x);
    point.hasMediaTime = a.hasMediaTime && b.hasMediaTime;
    point.mediaTime = point.hasMediaTime ? (1 - x) * a.mediaTime + x * b.mediaTime : 0.0;
}

void AudioBlockMetadataBuffer::GetPointFromBlockPos(SamplePointMetadata& point, int range,
                                                    double position) const {
    const int count = m_blocks.GetCount();
    if (count == 0 || range < 0 || range > 1) {
        point = {};
        return;
    }
    // Position count means the end of the newest block: with 3 blocks, 3.0 becomes block 2 at
    // fraction 1.
    const int l = std::clamp(static_cast<int>(std::floor(position)), 0, count - 1);
    const double fraction = std::clamp(position - l, 0.0, 1.0);
    const AudioBlockMetadataRange entry = m_blocks.Get(l).range[range];
    InterpolatePoint(point, entry.start, entry.end, fraction);
}

void AudioBlockMetadataBuffer::GetBlock(AudioBlockMetadata& block, int64_t from, int64_t to) const {
    block = {};
    if (m_blocks.GetCount() == 0) return;
    const double fromPosition = GetBlockPosFromSample(from, true);
    const double toPosition = GetBlockPosFromSample(to, true);
    if (fromPosition < 0 || toPosition < 0) return;
    for (int r = 0; r < 2; ++r) {
        GetPointFromBlockPos(block.range[r].start, r, fromPosition);
        GetPointFromBlockPos(block.range[r].end, r, toPosition);
    }
}

double AudioBlockMetadataBuffer::GetMediaTimeFromSample(int64_t sample) const {
    if (m_blocks.GetCount() == 0) return 0.0;
    // A sample past the newest block is treated as that block's end; a position of -1 is raised to
    // 0, the start of the oldest block.
    sample = std::min(sample, GetEndSample());
    const double position = std::max(GetBlockPosFromSample(sample, true), 0.0);
    SamplePointMetadata point;
    GetPointFromBlockPos(point, 0, position);
    return MediaTimeOf(point);
}

double AudioBlockMetadataBuffer::ConcurrentGetMediaTimeFromSample(int64_t sample,
                                                                  bool extrapolate) const {
    const int slotCount = m_blocks.GetSlotCount();
    for (;;) {
        // Every slot index below comes from this one snapshot, not from the ring's live indices.
        const uint32_t packed = m_range.load(std::memory_order_acquire);
        const auto [read, write] = UnpackRange(packed);
        const int count = slotCount == 0 ? 0 : (write + slotCount - read) % slotCount;
        if (count == 0) return 0.0;
        auto entry = [&](int k) { return m_blocks.ReadSlot((read + k) % slotCount).range[0]; };

        int64_t wanted = sample;
        if (!extrapolate) wanted = std::min(wanted, entry(count - 1).end.sample);
        double position = -1.0;
        for (int k = count - 1; k >= 0; --k) {
            const AudioBlockMetadataRange e = entry(k);
            const int64_t start = e.start.sample;
            const int64_t end = e.end.sample;
            if (wanted >= start && (wanted <= end || extrapolate)) {
                if (end <= start) {
                    position = k + 1;
                } else {
                    position =
                        k + static_cast<double>(wanted - start) / static_cast<double>(end - start);
                    // A block of 44100 samples qualifies for extrapolation if its media time
                    // advances by at least 44100 / 110250 = 0.4 s.
                    const double v = e.start.mediaTime;
                    const double w = e.end.mediaTime;
                    // Beyond the block only where the block advances media time at a sane rate.
                    if (position > k + 1 && !(w > v && (w - v) * kExtrapolationRate >=
                                                           static_cast<double>(end - start))) {
                        position = k + 1;
                    }
                }
                break;
            }
            if (k > 0) {
                if (std::fabs(entry(k - 1).end.mediaTime - e.start.mediaTime) > kContinuity) {
                    position = k;
                    break;
                }
            } else {
                position = -1.0;
            }
        }
        // For the newest block l stays at count - 1 while fraction may exceed 1, which carries the
        // line past the block's end.
        const int l = std::clamp(static_cast<int>(std::floor(position)), 0, count - 1);
        double fraction = position - l;
        if (!extrapolate) fraction = std::clamp(fraction, 0.0, 1.0);
        const AudioBlockMetadataRange e = entry(l);
        SamplePointMetadata point;
        InterpolatePoint(point, e.start, e.end, fraction);
        // A changed range means that a slot read above may have been reused, so the result is
        // dropped and the search starts over.
        if (m_range.load(std::memory_order_acquire) != packed) continue;
        return MediaTimeOf(point);
    }
}

}  // namespace HVX::tarvon
