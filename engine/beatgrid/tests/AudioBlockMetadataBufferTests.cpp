/*
 * Tests the ring of block metadata that maps sample positions to media times. The single-threaded
 * cases build small buffers from block() and check lookups, interpolation, flushing and the limit
 * of 1024 blocks. The last case runs one producer against three readers. Times grow linearly
 * within a block, so expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/beatgrid/AudioBlockMetadataBuffer.h"

using HVX::tarvon::AudioBlockMetadata;
using HVX::tarvon::AudioBlockMetadataBuffer;
using HVX::tarvon::SamplePointMetadata;

namespace {

// Range 1 covers the same media time as range 0 with sample numbers and end value doubled, so a
// mix-up of the two ranges shows. Only range 0 gets a nonzero extra.
AudioBlockMetadata block(int64_t from, int64_t to, double start, double end, bool timed = true) {
    AudioBlockMetadata b;
    b.range[0].start = {from, start, 0.0, timed};
    b.range[0].end = {to, end, 1.0, timed};
    b.range[1].start = {2 * from, start, 0.0, timed};
    b.range[1].end = {2 * to, end, 2.0, timed};
    b.range[0].extra = 7;
    return b;
}

}  // namespace

TEST(AudioBlockMetadataBufferTest, EmptyBuffer) {
    AudioBlockMetadataBuffer buffer;
    EXPECT_EQ(buffer.GetMediaTimeFromSample(100), 0.0);
    EXPECT_EQ(buffer.ConcurrentGetMediaTimeFromSample(100, true), 0.0);
    EXPECT_EQ(buffer.GetEndSample(), 0);
    EXPECT_EQ(buffer.GetBlockPosFromSample(0, true), -1.0);
    // Filled with nonzero values beforehand, so the zeros below prove that GetBlock overwrites its
    // output even when the buffer is empty.
    AudioBlockMetadata out = block(1, 2, 3, 4);
    buffer.GetBlock(out, 0, 10);
    EXPECT_EQ(out.range[0].end.sample, 0);
    EXPECT_EQ(out.range[0].extra, 0);
}

TEST(AudioBlockMetadataBufferTest, MapsSamplesToMediaTimes) {
    const struct {
        const char* name;
        double secondStart;  // media time where the second block starts
        int64_t sample;
        double position;
        double mediaTime;
        double extrapolated;  // ConcurrentGetMediaTimeFromSample with extrapolate
    } rows[] = {
        {"inside the second block", 10.0232, 1536, 1.5, 10.0348, 10.0348},
        {"continuous, first block", 10.0232, 512, 0.5, 10.0116, 10.0116},
        {"outside the newest run", 20.0, 512, 1.0, 20.0, 20.0},
        {"beyond the newest block", 10.0232, 3072, -1.0, 10.0464, 10.0696},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AudioBlockMetadataBuffer buffer;
        buffer.AddBlock(block(0, 1024, 10.0, 10.0232));
        buffer.AddBlock(block(1024, 2048, row.secondStart, row.secondStart + 0.0232));
        EXPECT_EQ(buffer.GetEndSample(), 2048);
        EXPECT_DOUBLE_EQ(buffer.GetBlockPosFromSample(row.sample, true), row.position);
        EXPECT_NEAR(buffer.GetMediaTimeFromSample(row.sample), row.mediaTime, 1e-12);
        EXPECT_NEAR(buffer.ConcurrentGetMediaTimeFromSample(row.sample, false), row.mediaTime,
                    1e-12);
        EXPECT_NEAR(buffer.ConcurrentGetMediaTimeFromSample(row.sample, true), row.extrapolated,
                    1e-12);
    }
}

TEST(AudioBlockMetadataBufferTest, PointsWithoutMediaTimeAndGetBlock) {
    AudioBlockMetadataBuffer buffer;
    buffer.AddBlock(block(0, 1024, 0.0, 0.0, false));
    EXPECT_TRUE(std::isnan(buffer.GetMediaTimeFromSample(512)));
    EXPECT_TRUE(std::isnan(buffer.ConcurrentGetMediaTimeFromSample(512, false)));

    buffer.Flush(block(0, 1000, 5.0, 6.0));
    AudioBlockMetadata out;
    // A quarter to a half of the block: media time 5.25 to 5.5, range 1 samples 500 to 1000 and an
    // end value of 2 * 0.5 = 1. The extra field is not carried over.
    buffer.GetBlock(out, 250, 500);
    EXPECT_EQ(out.range[0].start.sample, 250);
    EXPECT_DOUBLE_EQ(out.range[0].start.mediaTime, 5.25);
    EXPECT_DOUBLE_EQ(out.range[0].end.mediaTime, 5.5);
    EXPECT_EQ(out.range[1].start.sample, 500);
    EXPECT_EQ(out.range[1].end.sample, 1000);
    EXPECT_DOUBLE_EQ(out.range[1].end.value, 1.0);
    EXPECT_EQ(out.range[0].extra, 0);
    buffer.GetBlock(out, -5, 500);  // before the first block: nothing
    EXPECT_FALSE(out.range[0].end.hasMediaTime);

    // A fraction above 1 extrapolates: 1.5 gives sample 150, time 1 + 1.5 = 2.5 and value 4 * 1.5
    // = 6.
    SamplePointMetadata point;
    AudioBlockMetadataBuffer::InterpolatePoint(point, {0, 1.0, 0.0, true}, {100, 2.0, 4.0, true},
                                               1.5);
    EXPECT_EQ(point.sample, 150);
    EXPECT_DOUBLE_EQ(point.mediaTime, 2.5);
    EXPECT_DOUBLE_EQ(point.value, 6.0);
}

TEST(AudioBlockMetadataBufferTest, KeepsTheNewest1024Blocks) {
    AudioBlockMetadataBuffer buffer;
    for (int i = 0; i < 1025; ++i) {
        buffer.AddBlock(block(i * 100, (i + 1) * 100, i * 0.1, (i + 1) * 0.1));
    }
    EXPECT_EQ(buffer.GetCount(), 1024);
    EXPECT_EQ(buffer.GetBlockPosFromSample(50, false), -1.0);  // the oldest is gone
    // Block 1 is now the oldest, and positions count from it, so its middle is 0.5.
    EXPECT_DOUBLE_EQ(buffer.GetBlockPosFromSample(150, false), 0.5);
    EXPECT_NEAR(buffer.ConcurrentGetMediaTimeFromSample(150, false), 0.15, 1e-12);
    buffer.Flush(block(102500, 102600, 1025.0, 1025.1));
    EXPECT_EQ(buffer.GetCount(), 1);
    EXPECT_EQ(buffer.GetEndSample(), 102600);
    EXPECT_EQ(AudioBlockMetadataBuffer::UnpackRange(AudioBlockMetadataBuffer::PackRange({3, 1024})),
              std::make_pair(3, 1024));
}

// Readers on other threads always see a consistent block while the producer wraps the ring.
TEST(AudioBlockMetadataBufferTest, ConcurrentReadersSeeConsistentBlocks) {
    AudioBlockMetadataBuffer buffer;
    constexpr int kBlocks = 20000;
    constexpr int64_t kFrames = 512;
    std::atomic<int64_t> published{0};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const int64_t end = published.load();
                // Ensures that the sample chosen below belongs to a block already added.
                if (end < 4 * kFrames) continue;
                // The remainder stays below 97, so the sample falls in the third newest block at a
                // varying offset.
                const int64_t sample = end - 3 * kFrames + (end % 97);
                // The published end is read again after this lookup, because the producer may have
                // gone on meanwhile. The limit of 1000 blocks is 24 short of the capacity, so a
                // sample on the boundary of being overwritten is not judged.
                const double time = buffer.ConcurrentGetMediaTimeFromSample(sample, false);
                // A reader left behind may find its sample already dropped.
                const bool dropped = sample < published.load() - 1000 * kFrames;
                if (!dropped && std::fabs(time - sample / 44100.0) > 1e-9) ++wrong;
            }
        });
    }
    // 20000 blocks wrap the ring of 1024 about nineteen times.
    for (int i = 0; i < kBlocks; ++i) {
        buffer.AddBlock(block(i * kFrames, (i + 1) * kFrames, i * kFrames / 44100.0,
                              (i + 1) * kFrames / 44100.0));
        // Stored only after AddBlock has returned, so that readers never ask for a block still to
        // come.
        published.store((i + 1) * kFrames);
    }
    // Must precede the joins, since the readers loop until they see it.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
