/*
 * These tests pin down how clipped runs in a float buffer are found, printed and repaired, and how
 * a gain is applied. LQNextClip returns a start index and a length, and the printing and repair
 * calls take that value together with the buffer it refers to. A start of -1 with length 0 means
 * that no run was found. The death tests match the text of the failed condition, so rewording a
 * check in the library breaks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Harmovexia/analysisqueue/LQClipRepair.h"

TEST(LQClipRepairTest, NextClipFindsEachRunOnceAndStopsAtTheEnd) {
    std::vector<float> data(40, 0.1f);
    for (int i = 5; i < 8; ++i) data[size_t(i)] = 0.999f;
    // The sign does not matter: the threshold is held against the magnitude, so -1.0 forms a run
    // as well.
    for (int i = 20; i < 26; ++i) data[size_t(i)] = -1.0f;
    for (int i = 36; i < 40; ++i) data[size_t(i)] = 1.0f;  // open at the end

    LQClip clip = LQNextClip(data.data(), 40, 0, 3, 0.997f);
    EXPECT_EQ(clip.start, 5);
    EXPECT_EQ(clip.length, 3u);
    // Resuming at start plus length, here 5 + 3 = 8, continues the scan just past the run already
    // found.
    clip = LQNextClip(data.data(), 40, clip.start + int32_t(clip.length), 3, 0.997f);
    EXPECT_EQ(clip.start, 20);
    EXPECT_EQ(clip.length, 6u);
    // Starting inside a run skips its tail.
    clip = LQNextClip(data.data(), 40, 22, 3, 0.997f);
    // The run at 36 to 39 has four samples, enough for the minimum of 3, yet it is not reported
    // because it reaches the end of the buffer without closing.
    EXPECT_EQ(clip.start, -1);
    EXPECT_EQ(clip.length, 0u);
    // A longer minimum drops the short run.
    clip = LQNextClip(data.data(), 40, 0, 4, 0.997f);
    EXPECT_EQ(clip.start, 20);
}

TEST(LQClipRepairTest, NoClipTravelsAsOneValueWithStartInTheLowHalf) {
    static_assert(sizeof(LQClip) == 8);
    const LQClip clip = {-1, 0};
    uint64_t packed = 0;
    std::memcpy(&packed, &clip, sizeof packed);
    // The start of -1 is FFFFFFFF in 32 bits and, as the first member, fills the low half on a
    // little-endian machine; the length of 0 fills the high half.
    EXPECT_EQ(packed, 0x00000000FFFFFFFFull);
}

TEST(LQClipRepairTest, AdjustVolumeScalesWithinGain) {
    // The input acts as if limited to plus or minus 1 before the gain: 3.0 at gain 0.5 gives 0.5,
    // not 1.5.
    const struct {
        float in, gain, out;
    } rows[] = {{0.5f, 0.5f, 0.25f},
                {3.0f, 0.5f, 0.5f},
                {-3.0f, 0.5f, -0.5f},
                {-0.4f, 1.0f, -0.4f},
                {0.0f, 0.0f, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.in) + " x " + std::to_string(row.gain));
        // Starting from 99 exposes a missing write, even in the row that expects 0.
        float out = 99.0f;
        LQAdjustVolume(&row.in, &out, 0, row.gain);
        EXPECT_FLOAT_EQ(out, row.out);
    }
}

TEST(LQClipRepairTest, PrintClipWritesTheRunBetweenBraces) {
    const float data[] = {0.0f, 0.5f, 1.0f, 1.0f, 0.25f};
    testing::internal::CaptureStdout();
    LQPrintClip(LQClip{-1, 0}, data);
    LQPrintClip(LQClip{2, 2}, data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "LQClip {\n}\nLQClip {\n    2:  1.000000\n    3:  1.000000\n}\n");
}

TEST(LQClipRepairTest, RepairDrawsASmoothPeakOverTheRun) {
    // A sine peak cut at 0.8: the repaired samples rise above the cut and stay within full scale.
    std::vector<float> data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = std::min(0.8f, float(std::sin(double(i) * M_PI / 63.0)));
    }
    // The flattened samples equal the threshold exactly, so they are found only because a sample
    // at the threshold counts as clipped.
    LQClip clip = LQNextClip(data.data(), 64, 0, 3, 0.8f);
    ASSERT_GT(clip.length, 3u);
    const std::vector<float> before = data;
    LQRepairClip(clip, data.data());
    const int32_t end = clip.start + int32_t(clip.length);
    for (int32_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        if (i < clip.start || i >= end) {
            EXPECT_EQ(data[size_t(i)], before[size_t(i)]);
        } else {
            EXPECT_GE(data[size_t(i)], 0.8f);
            EXPECT_LE(data[size_t(i)], 1.0f);
            EXPECT_TRUE(std::isfinite(data[size_t(i)]));
        }
    }
    // A run of length 0 changes nothing.
    const std::vector<float> repaired = data;
    LQRepairClip(LQClip{10, 0}, data.data());
    EXPECT_EQ(data, repaired);
}

TEST(LQClipRepairDeathTest, PreconditionsStopTheProgramNamingTheModule) {
    const float data[4] = {};
    EXPECT_DEATH(LQNextClip(data, 0, 0, 3, 0.5f), "LQClipRepair.*LQNextClip.*size > 0");
    // Offset 4 is one past the last index of four samples, so the offset has to name an existing
    // sample.
    EXPECT_DEATH(LQNextClip(data, 4, 4, 3, 0.5f), "0 <= offset && offset < size");
    EXPECT_DEATH(LQNextClip(data, 4, 0, 3, 1.5f), "threshold");
    EXPECT_DEATH(LQNextClip(nullptr, 4, 0, 3, 0.5f), "data != NULL");
    float out = 0;
    EXPECT_DEATH(LQAdjustVolume(data, &out, 0, 2.0f), "LQAdjustVolume.*gain <= 1.0");
    // The pointer is checked even for an empty clip, which has no samples to print.
    EXPECT_DEATH(LQPrintClip(LQClip{-1, 0}, nullptr), "LQPrintClip.*data != NULL");
}
