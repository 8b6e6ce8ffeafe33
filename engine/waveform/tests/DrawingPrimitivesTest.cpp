/*
 * Checks the small building blocks that drawing rests on: colour conversion and blending, bitmap
 * row layout, the resolution levels of WaveformShape, and the lock and thread wrappers. Most cases
 * are tables of inputs with exact expected bytes or sizes, so a change in rounding or padding
 * shows up at once. The last case depends on the order in which locks are released and the thread
 * is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"
#include "engine/waveform/render/CriticalSection.h"
#include "engine/waveform/render/Thread.h"
#include "engine/waveform/render/WaveformShape.h"

namespace {

using HVX::ARGB;
using HVX::ARGBf;
using HVX::tarvon::WaveformShape;

TEST(DrawingPrimitives, ColourFromFloats) {
    struct Case {
        ARGBf colour;
        uint32_t expected;
    };
    // Channels are rounded to the nearest step: 0.5 * 255 = 127.5 becomes 0x80 and 0.15 * 255 =
    // 38.25 becomes 0x26. Values outside 0..1 are clamped, and NaN counts as 0.
    for (const Case& c : {Case{{1.0f, 0.5f, 0.0f, 0.8f}, 0xccff8000u},
                          Case{{0.15f, 0.15f, 0.15f, 0.15f}, 0x26262626u},
                          Case{{0.5f, 0.5f, 0.5f, 1.0f}, 0xff808080u},
                          Case{{2.0f, -1.0f, NAN, 1.0f}, 0xffff0000u}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ARGB(c.colour).value(), c.expected);
    }
    const ARGB stored = 0x11223344u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&stored);
    EXPECT_EQ(bytes[0], 0x44);  // blue first in memory
    EXPECT_EQ(bytes[3], 0x11);
}

TEST(DrawingPrimitives, Blend) {
    struct Case {
        uint32_t destination;
        uint32_t source;
        uint32_t expected;
    };
    // The destination is scaled by (255 - source alpha) / 256 and the source added as it stands.
    // In the first case 255 * 127 / 256 gives 0x7e, and alpha becomes 0x80 + 0x7e = 0xfe. In the
    // third, 0xef + 0x20 would overflow a byte and stops at 0xff.
    for (const Case& c :
         {Case{0xffffffffu, 0x80000000u, 0xfe7e7e7eu}, Case{0x12345678u, 0xff0a0b0cu, 0xff0a0b0cu},
          Case{0x80f0f0f0u, 0x00202020u, 0x7fffffffu}}) {
        SCOPED_TRACE(c.expected);
        ARGB destination = c.destination;
        destination.Blend(c.source);
        EXPECT_EQ(destination.value(), c.expected);
    }
}

TEST(DrawingPrimitives, BitmapRowsArePaddedTo16Bytes) {
    HVX::Bitmap<float> floats(5, 3);
    // Five floats take 20 bytes, padded to 32, and three such rows make 96.
    EXPECT_EQ(floats.stride(), 32);
    EXPECT_EQ(floats.byteCount(), 96u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats.Row(0)) % 256, 0u);
    floats.Row(2)[4] = 7.0f;
    // The width and so the stride stay the same, which is why row 2 is found where it was.
    floats.Create(5, 4);  // existing bytes keep their values, added ones are zero
    EXPECT_EQ(floats.Row(2)[4], 7.0f);
    EXPECT_EQ(floats.Row(3)[4], 0.0f);
    HVX::Bitmap<uint8_t> bytes(5, 3);
    EXPECT_EQ(bytes.stride(), 16);
    // A negative width is treated as 0.
    HVX::Bitmap<ARGB> pixels(-3, 2);
    EXPECT_EQ(pixels.width(), 0);
    EXPECT_EQ(pixels.GetData().stride, 0);
}

TEST(DrawingPrimitives, ShapeMipMaps) {
    struct Case {
        size_t pairs;
        std::vector<size_t> levels;
    };
    for (const Case& c :
         {Case{1000, {1000, 500, 250, 125, 63, 32}}, Case{62, {62}}, Case{63, {63, 32}}}) {
        SCOPED_TRACE(c.pairs);
        std::vector<WaveformShape::Pair> pairs(c.pairs);
        for (size_t i = 0; i < c.pairs; ++i)
            pairs[i] = {static_cast<int16_t>(-static_cast<int>(i)), static_cast<int16_t>(i)};
        const WaveformShape shape(pairs, 100.0, true);
        std::vector<size_t> sizes;
        for (const auto& level : shape.levels()) sizes.push_back(level.size());
        EXPECT_EQ(sizes, c.levels);
        if (shape.levels().size() > 1) {
            const auto& second = shape.levels()[1];
            // Pair i is (-i, i), so merging pairs 0 and 1 gives (-1, 1).
            EXPECT_EQ(second[0].first, -1);
            EXPECT_EQ(second[0].second, 1);
            // An odd level's last pair is copied.
            if (c.pairs == 63) {
                EXPECT_EQ(second.back().first, -62);
            }
        }
    }
}

TEST(DrawingPrimitives, ShapeRefusesABadRate) {
    for (double rate : {0.0, -1.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(WaveformShape::TryCreate({{0, 1}}, rate, true), nullptr);
        try {
            WaveformShape shape({{0, 1}}, rate, false);
            // Reached when the constructor fails to throw.
            ADD_FAILURE() << "built";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "WaveformShape: Invalid sample rate");
        }
    }
    EXPECT_NE(WaveformShape::TryCreate({{0, 1}}, 1.0, true), nullptr);
}

TEST(DrawingPrimitives, RecursiveLockAndThread) {
    HVX::CriticalSection section;
    std::atomic<int> counter{0};
    {
        HVX::LockObject outer(section);
        // The same thread locks twice, which would hang on a lock that is not recursive.
        HVX::LockObject inner(section);
        HVX::Thread thread([&] {
            HVX::LockObject lock(section);
            counter = 1;
        });
        EXPECT_EQ(counter.load(), 0);  // the thread waits for both locks to go
        inner.Unlock();
        EXPECT_EQ(counter.load(), 0);
        // Must come before the block ends: the thread was declared last and is destroyed first, so
        // its join would otherwise wait for a lock that outer still holds.
        outer.Unlock();
    }  // Thread joins here
    EXPECT_EQ(counter.load(), 1);
}

}  // namespace
