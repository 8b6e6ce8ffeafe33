/*
 * Checks how WaveformInput mixes a stereo block to mono, and when it replaces the block with
 * silence. MonoOf passes one block through Reset, Add and Consume, and the test compares the
 * outcome with left plus right for sums on both sides of the limit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/waveform/analysis/WaveformInput.h"

namespace {

using HVX::tarvon::WaveformInput;

// The mono samples one stereo block of interleaved (left, right) frames enters as.
std::vector<float> MonoOf(const std::vector<float>& stereo) {
    WaveformInput input;
    input.Reset();
    const int frames = static_cast<int>(stereo.size() / 2);
    EXPECT_TRUE(input.Add(stereo.data(), 2, frames));
    std::vector<float> mono;
    // The samples are copied inside the callback, so nothing here depends on the buffer
    // afterwards.
    input.Consume(frames, frames, INT_MAX,
                  [&](const float* samples) { mono.assign(samples, samples + frames); });
    return mono;
}

TEST(WaveformInput, StereoBlocksBecomeSilentOnlyWhenTheirSumIsNoNumberWithin2To31) {
    constexpr int kFrames = 512;
    // 2^30 / 512: the largest magnitude whose sum needs no adding up.
    constexpr float kQuickBound = 2097152.0f;
    struct Case {
        const char* name;
        float left;
        float right;
        bool alternate;
        bool silent;
    };
    // The limit applies to the sum over all 1024 samples and is inclusive. At 2^21 in both
    // channels the sum is exactly 2^31 and passes, while 512 times 4.2e6 is about 2.1504e9 and
    // does not. In the cancelling case neighbouring frames add up to zero, so loud samples alone
    // do not silence a block.
    const Case cases[] = {
        {"ordinary", 0.25f, -0.5f, false, false},
        {"at the quick bound", kQuickBound, 0.0f, false, false},
        {"loud but cancelling", 1.5e9f, 0.5e9f, true, false},
        {"sum of exactly 2^31", kQuickBound, kQuickBound, false, false},
        {"sum beyond 2^31", 4.2e6f, 0.0f, false, true},
        {"sum beyond -2^31", -4.2e6f, 0.0f, false, true},
        {"one NaN", 0.25f, std::numeric_limits<float>::quiet_NaN(), false, true},
        {"one infinity", std::numeric_limits<float>::infinity(), 0.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> stereo(2 * kFrames, 0.0f);
        for (int i = 0; i < kFrames; ++i) {
            const float sign = c.alternate && i % 2 ? -1.0f : 1.0f;
            stereo[2 * i] = sign * c.left;
            stereo[2 * i + 1] = sign * c.right;
        }
        // The bad sample of the NaN and infinity cases is a single one.
        if (std::isnan(c.right) || std::isinf(c.left)) {
            for (int i = 1; i < kFrames; ++i) stereo[2 * i] = stereo[2 * i + 1] = 0.25f;
        }
        const std::vector<float> mono = MonoOf(stereo);
        ASSERT_EQ(mono.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            // The mix is a plain sum without halving, so the comparison can be exact.
            const float expected = c.silent ? 0.0f : stereo[2 * i] + stereo[2 * i + 1];
            ASSERT_EQ(mono[i], expected) << i;
        }
    }
}

}  // namespace
