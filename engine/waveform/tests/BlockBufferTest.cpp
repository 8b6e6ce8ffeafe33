/*
 * Checks that BlockBuffer keeps items in fixed-size blocks behind a growing index, and that
 * aligned_allocator hands out aligned memory. The single-threaded cases follow size, block count
 * and index capacity through SetSize, Reserve, Add and assignment, and read the items back with
 * Get. One case lets several readers run against a single writer, relying on the size being
 * published after the items it covers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"
#include "engine/waveform/analysis/BlockBuffer.h"

namespace {

using HVX::BlockBuffer;

TEST(BlockBuffer, SetSizeGrowsByBlocksAndNeverShrinks) {
    BlockBuffer<int> buffer(512);
    EXPECT_EQ(buffer.GetBlockCount(), 0);
    // A new buffer has index room for one block before any block exists.
    EXPECT_EQ(buffer.GetIndexCapacity(), 1);
    // 600 items need two blocks of 512.
    buffer.SetSize(600);
    EXPECT_EQ(buffer.GetSize(), 600);
    EXPECT_EQ(buffer.GetBlockCount(), 2);
    buffer.SetSize(100);
    EXPECT_EQ(buffer.GetSize(), 600);
    // Filled with -1 so that the zeros checked below must come from the buffer.
    std::vector<int> items(600, -1);
    ASSERT_EQ(buffer.Get(items.data(), 0, 600), 600);
    for (int item : items) EXPECT_EQ(item, 0);
}

TEST(BlockBuffer, IndexCapacityRunsOneTenTwentyEight) {
    BlockBuffer<int> buffer(4);
    std::vector<int> capacities{buffer.GetIndexCapacity()};
    // Eleven blocks are needed to see the last growth, because ten still fit in an index of 10.
    for (int block = 1; block <= 11; ++block) {
        buffer.CreateNewBlock();
        if (capacities.back() != buffer.GetIndexCapacity())
            capacities.push_back(buffer.GetIndexCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 10, 28}));
}

TEST(BlockBuffer, ReservedRoomIsUsedUnpublished) {
    BlockBuffer<int> buffer(4);
    buffer.SetSize(3);
    // 41 items in blocks of 4 take 11 blocks, the last holding one item.
    buffer.Reserve(41);
    // Nothing new is published: same items, same blocks; the index already holds 11 blocks.
    EXPECT_EQ(buffer.GetSize(), 3);
    EXPECT_EQ(buffer.GetBlockCount(), 1);
    EXPECT_EQ(buffer.GetIndexCapacity(), 11);
    std::vector<int> items(41);
    std::iota(items.begin(), items.end(), 0);
    // 3 + 38 items use up the reservation exactly, so the index must not grow.
    buffer.Add(items.data(), 38);
    EXPECT_EQ(buffer.GetBlockCount(), 11);
    EXPECT_EQ(buffer.GetIndexCapacity(), 11);
    std::vector<int> out(41, -1);
    ASSERT_EQ(buffer.Get(out.data(), 3, 38), 38);
    EXPECT_TRUE(std::equal(items.begin(), items.begin() + 38, out.begin()));
    // Past the reservation the buffer grows as before.
    buffer.Add(items.data(), 3);
    EXPECT_EQ(buffer.GetBlockCount(), 11);
    // The three items before this one filled block 11 at 44 items, so this one opens block 12 and
    // forces a larger index.
    buffer.Add(items.data() + 7, 1);
    EXPECT_EQ(buffer.GetBlockCount(), 12);
    EXPECT_EQ(buffer.GetIndexCapacity(), 30);
    EXPECT_EQ(buffer[43], 2);
    EXPECT_EQ(buffer[44], 7);
}

TEST(BlockBuffer, AddGetAndAssignAcrossBlocks) {
    BlockBuffer<int> buffer(8);
    std::vector<int> source(29);
    std::iota(source.begin(), source.end(), 100);
    buffer.Add(source.data(), 5);
    // Starts in the middle of a block: 3 items fill the first block, 16 fill two more and 5 begin
    // a fourth.
    buffer.Add(source.data() + 5, 24);
    ASSERT_EQ(buffer.GetSize(), 29);
    std::vector<int> out(29);
    ASSERT_EQ(buffer.Get(out.data(), 0, 29), 29);
    EXPECT_EQ(out, source);
    // Items 7 to 9 straddle the first block boundary.
    ASSERT_EQ(buffer.Get(out.data(), 7, 3), 3);
    EXPECT_EQ(out[0], 107);
    EXPECT_EQ(out[2], 109);

    struct Case {
        const char* name;
        int start;
        int count;
    };
    // A range that is partly outside gives nothing at all: 28 + 2 passes the size of 29, so even
    // item 28 is not copied.
    for (const Case& c : {Case{"negative start", -1, 2}, Case{"zero count", 0, 0},
                          Case{"past the end", 28, 2}, Case{"start beyond", 40, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buffer.Get(out.data(), c.start, c.count), 0);
    }

    BlockBuffer<int> longer(3);
    std::vector<int> nines(40, 9);
    longer.Add(nines.data(), 40);
    // Source and target have block sizes 8 and 3, so the copy cannot go block by block.
    longer = buffer;
    EXPECT_EQ(longer.GetSize(), 40);  // keeps the items beyond the source's size
    EXPECT_EQ(longer[28], 128);
    EXPECT_EQ(longer[29], 9);
    BlockBuffer<int> copy(buffer);
    EXPECT_EQ(copy.GetSize(), 29);
    EXPECT_EQ(copy[0], 100);
}

// One thread appends while four read. Item i holds i * 3, so a reader can check any position by
// itself, without sharing state with the writer.
TEST(BlockBuffer, ReadersSeeOnlyWhatWasWritten) {
    constexpr int kItems = 1000000;
    BlockBuffer<int> buffer(512);
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    auto reader = [&] {
        std::vector<int> chunk(256);
        unsigned step = 0;
        while (!done.load()) {
            const int size = buffer.GetSize();
            // Also keeps the modulo below from dividing by zero.
            if (size == 0) continue;
            // The stride spreads the reads over old and new blocks, and the unsigned product may
            // wrap without harm.
            const int start = static_cast<int>((step++ * 7919u) % static_cast<unsigned>(size));
            const int count = std::min(256, size - start);
            const int got = buffer.Get(chunk.data(), start, count);
            if (got != count) mismatches.fetch_add(1);
            for (int i = 0; i < got; ++i)
                if (chunk[static_cast<size_t>(i)] != (start + i) * 3) mismatches.fetch_add(1);
            // The newest item is the one most likely to be seen too early if the size were
            // published before the write.
            if (buffer[size - 1] != (size - 1) * 3) mismatches.fetch_add(1);
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) readers.emplace_back(reader);
    for (int i = 0; i < kItems; ++i) {
        const int item = i * 3;
        buffer.Add(&item, 1);
    }
    done.store(true);
    // Joining first makes the final counts stable before they are compared.
    for (std::thread& thread : readers) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(buffer.GetSize(), kItems);
}

TEST(AlignedAllocator, BlocksStartOn256Bytes) {
    HVX::aligned_allocator<float> allocator;
    for (size_t n : {1u, 3u, 1000u}) {
        SCOPED_TRACE(n);
        float* block = allocator.allocate(n);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
        // Writing the last element shows that the whole length is usable, not just the start.
        block[n - 1] = 1.0f;
        allocator.deallocate(block, n);
    }
    // The byte count for this many floats overflows size_t. The allocator is expected to answer
    // with null here, not with an exception.
    EXPECT_EQ(allocator.allocate(static_cast<size_t>(-1) / 2), nullptr);
}

}  // namespace
